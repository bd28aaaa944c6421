// The widget base of the GUI: what every widget shares (rectangle, colour, the visible/enabled/
// capturing/dead flags), its virtual input and drawing slots, and the observer interfaces through
// which widgets report to the code that built them. Owners (the application's top-level list, a
// dialog's tab) walk their widgets from the top down for mouse input and from the bottom up for
// drawing.
#pragma once

#include "render/RendererTypes.h"

class Renderer;

// Mouse buttons as the window procedure reports them.
enum MouseButton {
    MOUSE_LEFT = 0,
    MOUSE_RIGHT = 2,
};

class Slider;
class CheckBox;
class DropDownList;
class PushButton;

class SliderObserver {
public:
    virtual ~SliderObserver() {}
    virtual void sliderMoved(Slider* slider) = 0;
};

class CheckBoxObserver {
public:
    virtual ~CheckBoxObserver() {}
    virtual void checkBoxToggled(CheckBox* checkBox) = 0;
};

class DropDownObserver {
public:
    virtual ~DropDownObserver() {}
    virtual void selectionChanged(DropDownList* list) = 0;
};

class ButtonObserver {
public:
    virtual ~ButtonObserver() {}
    virtual void buttonPressed(PushButton* button) = 0;
};

class Widget {
public:
    Widget(float x, float y, float width, float height);
    virtual ~Widget() {}

    // Edges included, compared in float.
    virtual bool hitTest(int x, int y);
    // The input slots return whether the event was consumed; the base consumes nothing.
    virtual bool onMouseMove(int x, int y);
    virtual bool onMouseButton(int x, int y, MouseButton button, bool pressed);
    virtual bool onMouseWheel(int x, int y, int scroll);
    virtual bool onKey(unsigned int key, bool pressed);
    virtual void onFocus(bool focused);
    virtual void draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
                      DepthStateHandle depth) = 0;

    void setPosition(float newX, float newY) { x = newX; y = newY; }
    void setSize(float newWidth, float newHeight) { width = newWidth; height = newHeight; }
    void setColor(float r, float g, float b, float a) { color[0] = r; color[1] = g; color[2] = b; color[3] = a; }

    // Plain fields, read and written directly by owners and dialogs.
    float color[4] = {1, 1, 1, 1};
    float x, y, width, height;
    bool visible = true;
    bool capturing = false;
    bool dead = false;
    bool enabled = true;
};

// The two textures the widgets make on first draw with the renderer they draw with (the check
// mark of check boxes, the soft panel edge of dialogs); -1 until made. Whoever destroys the
// renderer calls forgetCachedGuiTextures, so the next renderer makes them again.
extern TextureHandle checkMarkTexture;
extern TextureHandle panelTexture;
void forgetCachedGuiTextures();

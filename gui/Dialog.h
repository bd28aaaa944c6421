// The top-level widget of the GUI: a translucent panel with soft edges that can be dragged about,
// a row of tab headers, one page of child widgets per tab, a close button "x", and keyboard focus
// moved with Tab. Children are placed relative to the content origin, (x + 2 border,
// y + 2 border + tabHeight), and follow the dialog when it moves.
#pragma once

#include "gui/PushButton.h"
#include "gui/Widget.h"
#include "math/Vector.h"

class Dialog : public Widget, public ButtonObserver {
public:
    Dialog(float x, float y, float width, float height, bool modal, bool hideOnClose);
    ~Dialog() override;

    // A new empty tab named by a copy of name; returns its index.
    int addTab(const char* name);
    // The widget's x, y are taken relative to the content origin; it goes on top of the tab's
    // list and the dialog owns it from then on.
    void addWidget(int tab, Widget* widget);
    // Hides the dialog (hideOnClose) or marks it dead for its owner to delete.
    void close();
    void buttonPressed(PushButton* button) override;

    bool onMouseMove(int x, int y) override;
    bool onMouseButton(int x, int y, MouseButton button, bool pressed) override;
    bool onMouseWheel(int x, int y, int scroll) override;
    bool onKey(unsigned int key, bool pressed) override;
    void draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
              DepthStateHandle depth) override;

    struct Child {
        Widget* widget;
        float relX, relY;  // position relative to the content origin
    };
    struct Tab {
        char* name;
        // Bottom first, top last; the top child has the keyboard focus.
        Child* children;
        int childCapacity, childCount;
        float headerRight;  // right edge of the header at the last draw
    };

    int getTabCount() const { return tabCount; }
    const Tab& getTab(int index) const { return tabs[index]; }
    // The current tab's top child (the one with keyboard focus), or null.
    Widget* focusedChild() const;
    PushButton* getCloseButton() { return closeButton; }

    float tabHeight = 32.0f;
    float border = 8.0f;
    int currentTab = 0;
    bool dragging = false;
    bool hideOnClose;
    bool keyboardFocus = false;
    bool modal;

private:
    bool validTab() const { return currentTab >= 0 && currentTab < tabCount; }
    float contentX() const { return x + 2 * border; }
    float contentY() const { return y + 2 * border + tabHeight; }
    // Children at the content origin plus their positions, the close button at the top right.
    void placeChildren();
    // The current tab's child dispatch for mouse events: from the top, the first enabled, visible
    // child under the pointer or capturing whose handler consumes the event is raised to the top.
    template <typename Handler>
    bool dispatchToChild(int px, int py, Handler handler);
    void raiseChild(Tab& tab, int index);

    Tab* tabs = nullptr;
    int tabCapacity = 0, tabCount = 0;
    PushButton* closeButton;
    int lastMouseX = 0, lastMouseY = 0;
};

// Draws the soft panel: a border of radius r fading from colour to transparent (the 32 x 32
// panel texture on a 24-vertex strip) around the inner rectangle (L+r, T+r) to (R-r, B-r) filled
// with colour.
void drawPanel(Renderer* renderer, SamplerHandle sampler, BlendStateHandle blend, DepthStateHandle depth, float left,
               float top, float right, float bottom, float radius, const vec4& colour);

/*
 * Turns mouse and key events into clicks for two kinds of button and draws both. A left press sets
 * pressed and capturing, and the release that follows decides by hitTest whether the listener
 * hears of a click; Enter and Space go through pressed alone. The key button adds a further stage,
 * waiting, during which the next key event goes to its binding. Both kinds share one drawing
 * routine and differ there only in the text they hand over.
 */
#include "gui/PushButton.h"

#include "gui/WidgetDrawing.h"

PushButton::PushButton(float x, float y, float width, float height, const char* text)
    : Widget(x, y, width, height), text(copyGuiText(text)) {
    setColor(0.5f, 0.75f, 1.0f, 1.0f);
}

PushButton::~PushButton() { delete[] text; }

bool PushButton::onMouseButton(int px, int py, MouseButton button, bool isPress) {
    // An event that repeats the held state is passed on unconsumed. A release without a press here
    // is therefore no click, such as a drag that began elsewhere and ends over the button.
    if (isPress == pressed) return false;
    if (button != MOUSE_LEFT) return true;
    if (isPress) {
        pressed = true;
        capturing = true;
    } else {
        // The click: a release back over the button. Read the hit before the listener runs, which
        // may move or close the button's dialog.
        const bool over = hitTest(px, py);
        // Both flags are cleared before the callback, so the listener finds the button up and no
        // member is touched after it returns.
        pressed = false;
        capturing = false;
        if (listener && over) listener->buttonPressed(this);
    }
    return true;
}

bool PushButton::onKey(unsigned int key, bool isPress) {
    if (key != GUI_KEY_ENTER && key != GUI_KEY_SPACE) return false;
    // Has to be worked out before pressed is overwritten. Enter down gives false and sets pressed;
    // Enter up then finds pressed true and clicks. Repeated downs while the key is held change
    // nothing.
    const bool clicks = listener && pressed && !isPress;
    pressed = isPress;
    if (clicks) listener->buttonPressed(this);
    return true;
}

void PushButton::drawWithText(Renderer* renderer, const char* shownText, FontHandle font, SamplerHandle sampler,
                              BlendStateHandle blend, DepthStateHandle depth) {
    vec4 face = toVec4(color);
    if (pressed) {
        face.x *= 0.5f;
        face.y *= 0.5f;
        face.z *= 0.5f;
    }
    drawGuiFace(renderer, x, y, width, height, face, blend, depth);
    drawGuiFrame(renderer, x, y, x + width, y + height, 2, depth);
    if (font < 0) return;
    const float charWidth = fittedCharWidth(renderer, font, shownText, height, width);
    const float textWidth = renderer->getTextWidth(font, shownText) * charWidth;
    renderer->drawText(shownText, x + (width - textWidth) / 2, y, charWidth, height, font, sampler, blend, depth);
}

void PushButton::draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
                      DepthStateHandle depth) {
    if (!renderer) return;
    drawWithText(renderer, text, font, sampler, blend, depth);
}

KeyButton::KeyButton(float x, float y, float width, float height, const char* text, int* target)
    : PushButton(x, y, width, height, text), target(target) {}

bool KeyButton::onMouseButton(int px, int py, MouseButton button, bool isPress) {
    if (isPress == pressed) return false;
    if (button != MOUSE_LEFT) return true;
    if (isPress) {
        pressed = true;
        capturing = true;
        return true;
    }
    pressed = false;
    if (hitTest(px, py)) {
        // Keeps capturing until the key arrives.
        waiting = true;
        if (listener) listener->buttonPressed(this);
    } else {
        // Released off the button: no click, and it stops taking the dialog's mouse events.
        capturing = false;
    }
    return true;
}

bool KeyButton::onKey(unsigned int key, bool isPress) {
    if (waiting) {
        // Whatever the key, pressed or released: Escape cancels, anything else is the new binding.
        if (key != GUI_KEY_ESCAPE) {
            if (accepts && !accepts(*this, key)) return true;  // refused: still waiting
            // The binding is written long after construction, so the int behind target must
            // outlive the button; a null target only changes the colour.
            if (target) *target = int(key);
            setColor(0.5f, 0.1f, 1.0f, 1.0f);
        }
        waiting = false;
        capturing = false;
        return true;
    }
    if (key != GUI_KEY_ENTER && key != GUI_KEY_SPACE) return false;
    // No listener is needed here, unlike in PushButton::onKey, because waiting has to start even
    // when nobody is told.
    const bool clicks = pressed && !isPress;
    pressed = isPress;
    if (clicks) {
        waiting = true;
        if (listener) listener->buttonPressed(this);
    }
    return true;
}

void KeyButton::draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
                     DepthStateHandle depth) {
    if (!renderer) return;
    drawWithText(renderer, waiting ? "<Press key>" : text, font, sampler, blend, depth);
}

// Push buttons and key buttons. A push button clicks on the release over it (a press can be
// dragged off to cancel) or on the release of Enter or Space; a key button, once clicked, waits
// for the next key event and stores that key in the binding it edits.
#pragma once

#include "gui/Widget.h"

#include <functional>

class PushButton : public Widget {
public:
    PushButton(float x, float y, float width, float height, const char* text);
    ~PushButton() override;

    bool onMouseButton(int x, int y, MouseButton button, bool pressed) override;
    bool onKey(unsigned int key, bool pressed) override;
    void draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
              DepthStateHandle depth) override;

    const char* getText() const { return text; }

    ButtonObserver* listener = nullptr;
    bool pressed = false;

protected:
    // Face (darkened while pressed), frame and the given text centred.
    void drawWithText(Renderer* renderer, const char* shownText, FontHandle font, SamplerHandle sampler,
                      BlendStateHandle blend, DepthStateHandle depth);

    char* text;
};

class KeyButton : public PushButton {
public:
    KeyButton(float x, float y, float width, float height, const char* text, int* target);

    bool onMouseButton(int x, int y, MouseButton button, bool pressed) override;
    bool onKey(unsigned int key, bool pressed) override;
    void draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
              DepthStateHandle depth) override;

    int* target;
    bool waiting = false;
    // Asked before a key is stored in the binding: false keeps the button waiting for another key
    // (the owner says why, the key is taken by another action, say). Unset: every key is taken.
    std::function<bool(KeyButton& button, unsigned key)> accepts;
};

// Key codes the widgets react to.
constexpr unsigned GUI_KEY_TAB = 9;
constexpr unsigned GUI_KEY_ENTER = 13;
constexpr unsigned GUI_KEY_ESCAPE = 27;
constexpr unsigned GUI_KEY_SPACE = 32;
constexpr unsigned GUI_KEY_UP = 38;
constexpr unsigned GUI_KEY_DOWN = 40;

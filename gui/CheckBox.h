// A check box: toggles on a left press (not on the release) or on an Enter or Space press, and
// draws a 3-pixel framed box (the check-mark picture when checked, white when not) with its text.
#pragma once

#include "gui/Widget.h"

#include <cstdint>

class CheckBox : public Widget {
public:
    CheckBox(float x, float y, float width, float height, const char* text, bool checked);
    ~CheckBox() override;

    bool onMouseButton(int x, int y, MouseButton button, bool pressed) override;
    bool onKey(unsigned int key, bool pressed) override;
    void draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
              DepthStateHandle depth) override;

    bool isChecked() const { return checked; }
    const char* getText() const { return text; }

    CheckBoxObserver* listener = nullptr;
    bool checked;

private:
    void toggle();

    char* text;
};

// The 16 x 16 grey levels of the check mark, row 0 at the top (0xFF white, 0x00 black).
extern const std::uint8_t CHECK_MARK_PIXELS[16][16];

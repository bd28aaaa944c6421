// A horizontal slider between two limits. It follows the mouse from a left press to the release,
// also outside its rectangle; the usable track starts and ends half a height from the ends.
#pragma once

#include "gui/Widget.h"

class Slider : public Widget {
public:
    Slider(float x, float y, float width, float height, float minValue, float maxValue, float value);

    bool onMouseMove(int x, int y) override;
    bool onMouseButton(int x, int y, MouseButton button, bool pressed) override;
    void draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
              DepthStateHandle depth) override;

    // Clamped to [minValue, maxValue]; no notification.
    void setValue(float v);
    float getValue() const { return value; }

    float minValue, maxValue, value = 0;
    SliderObserver* listener = nullptr;

private:
    // The value under pointer x, reported to the listener.
    void setValueFromX(int px);
};

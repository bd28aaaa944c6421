/*
 * Maps a pointer position on a horizontal track to a value between two limits, and the value back
 * to a knob position for drawing. A left press sets the value at once and starts capturing, and
 * moves keep changing it until the release. These changes go through setValueFromX, which tells
 * the listener, while setValue stays silent.
 */
#include "gui/Slider.h"

#include "gui/WidgetDrawing.h"

Slider::Slider(float x, float y, float width, float height, float minValue, float maxValue, float initialValue)
    : Widget(x, y, width, height), minValue(minValue), maxValue(maxValue) {
    setColor(1.0f, 0.2f, 0.2f, 0.65f);
    setValue(initialValue);
}

void Slider::setValue(float v) {
    if (v < minValue) v = minValue;
    if (v > maxValue) v = maxValue;
    value = v;
}

void Slider::setValueFromX(int px) {
    // With x 0, width 220 and height 20 the track runs from 10 to 210, so pointer 60 gives 50 /
    // 200 = 0.25.
    float t = (float(px) - (x + height / 2)) / (width - height);
    // A slider no wider than it is high has no track: treat every point as the start. (NaN fails
    // both comparisons below and would pass through otherwise.)
    if (!(t > 0)) t = 0;
    if (t > 1) t = 1;
    value = minValue + (maxValue - minValue) * t;
    if (listener) listener->sliderMoved(this);
}

bool Slider::onMouseMove(int px, int) {
    if (!capturing) return false;
    setValueFromX(px);
    return true;
}

bool Slider::onMouseButton(int px, int, MouseButton button, bool pressed) {
    if (button != MOUSE_LEFT) return true;
    if (pressed) setValueFromX(px);
    capturing = pressed;
    return true;
}

void Slider::draw(Renderer* renderer, FontHandle, SamplerHandle, BlendStateHandle blend, DepthStateHandle depth) {
    if (!renderer) return;
    const float h = height;
    drawGuiFace(renderer, x, y, width, height, toVec4(color), blend, depth);
    drawGuiFrame(renderer, x, y, x + width, y + height, 2, depth);
    const float trackLeft = x + h / 2, trackRight = x + width - h / 2;
    drawGuiRect(renderer, trackLeft, y + h / 2 - 1, trackRight, y + h / 2 + 1, &GUI_BLACK, -1, depth);
    const float range = maxValue - minValue;
    // Equal limits would divide by zero; the knob then rests at the left end.
    const float cx = trackLeft + (trackRight - trackLeft) * (range != 0 ? (value - minValue) / range : 0.0f);
    drawGuiRect(renderer, cx - 0.2f * h, y + 0.2f * h, cx + 0.2f * h, y + 0.8f * h, &GUI_BLACK, -1, depth);
}

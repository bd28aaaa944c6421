/*
 * Turns the common look of the widgets into renderer calls: bars, faces and frames become triangle
 * strips, and text gets a character width that fits its area. It also makes the text copies that
 * widgets own.
 */
#include "gui/WidgetDrawing.h"

#include <cstring>

const vec4 GUI_BLACK(0, 0, 0, 1);

void drawGuiRect(Renderer* renderer, float left, float top, float right, float bottom, const vec4* colour,
                 BlendStateHandle blend, DepthStateHandle depth) {
    // The corners zigzag because each strip triangle reuses the two vertices before it; going
    // round the edge would leave part of the rectangle uncovered.
    const vec2 quad[4] = {vec2(left, top), vec2(right, top), vec2(left, bottom), vec2(right, bottom)};
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, blend, depth, colour);
}

void drawGuiFace(Renderer* renderer, float x, float y, float width, float height, const vec4& colour,
                 BlendStateHandle blend, DepthStateHandle depth) {
    drawGuiRect(renderer, x + 2, y + 2, x + width - 2, y + height - 2, &colour, blend, depth);
}

void drawGuiFrame(Renderer* renderer, float left, float top, float right, float bottom, float thickness,
                  DepthStateHandle depth) {
    const float t = thickness;
    // Ten vertices make eight triangles, two for each side. The last pair repeats the first to
    // close the left side.
    const vec2 strip[10] = {
        vec2(left, top),     vec2(left + t, top + t),     vec2(right, top),    vec2(right - t, top + t),
        vec2(right, bottom), vec2(right - t, bottom - t), vec2(left, bottom),  vec2(left + t, bottom - t),
        vec2(left, top),     vec2(left + t, top + t),
    };
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, strip, 10, -1, depth, &GUI_BLACK);
}

float fittedCharWidth(Renderer* renderer, FontHandle font, const char* text, float charHeight, float availableWidth) {
    // At height 20 the width starts at 15; a text of width 10 in 100 pixels lowers it to 10.
    float charWidth = 0.75f * charHeight;
    const float textWidth = font >= 0 ? renderer->getTextWidth(font, text) : 0.0f;
    // An empty text (or one of zero-width glyphs) fits at any width.
    if (textWidth > 0 && availableWidth / textWidth < charWidth) charWidth = availableWidth / textWidth;
    return charWidth;
}

char* copyGuiText(const char* text) {
    if (!text) text = "";
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

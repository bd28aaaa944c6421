/*
 * Shows an owned copy of a text, narrowed where needed to fit the label's width.
 */
#include "gui/Label.h"

#include "gui/WidgetDrawing.h"

Label::Label(float x, float y, float width, float height, const char* text)
    : Widget(x, y, width, height), text(copyGuiText(text)) {
    // Makes the dialog pass over labels for mouse events and Tab focus.
    enabled = false;
}

Label::~Label() { delete[] text; }

void Label::setText(const char* newText) {
    // Copied before the old text is deleted, so newText may point into it.
    char* copy = copyGuiText(newText);
    delete[] text;
    text = copy;
}

void Label::draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
                 DepthStateHandle depth) {
    if (!renderer || font < 0) return;
    const float charWidth = fittedCharWidth(renderer, font, text, height, width);
    renderer->drawText(text, x, y, charWidth, height, font, sampler, blend, depth);
}

// A text on a dialog: drawn left-aligned and fitted into its rectangle. Constructed disabled, so
// it never takes mouse input or keyboard focus.
#pragma once

#include "gui/Widget.h"

class Label : public Widget {
public:
    Label(float x, float y, float width, float height, const char* text);
    ~Label() override;

    void draw(Renderer* renderer, FontHandle font, SamplerHandle sampler, BlendStateHandle blend,
              DepthStateHandle depth) override;

    const char* getText() const { return text; }
    // Replaces the text (copied).
    void setText(const char* newText);

private:
    char* text;
};

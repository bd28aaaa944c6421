// Drawing conventions every widget kind follows, through the renderer's 2D operations: the face
// (a rectangle inset 2 pixels), the black frame (a 10-vertex strip alternating outer and inner
// corners), filled bars, and text fitted into its area (squeezed horizontally, never cut).
#pragma once

#include "render/Renderer.h"

// Opaque black, the colour of every frame, bar and arrow.
extern const vec4 GUI_BLACK;

// A filled rectangle (left, top) to (right, bottom) as one 4-vertex strip; a null colour is white.
void drawGuiRect(Renderer* renderer, float left, float top, float right, float bottom, const vec4* colour,
                 BlendStateHandle blend, DepthStateHandle depth);

// The widget face: (x+2, y+2) to (x+width-2, y+height-2) in colour, with the given blend and depth.
void drawGuiFace(Renderer* renderer, float x, float y, float width, float height, const vec4& colour,
                 BlendStateHandle blend, DepthStateHandle depth);

// A black frame `thickness` pixels wide inside the outer rectangle, as the 10-vertex strip
// (L,T) (L+t,T+t) (R,T) (R-t,T+t) (R,B) (R-t,B-t) (L,B) (L+t,B-t) (L,T) (L+t,T+t), no blend state.
void drawGuiFrame(Renderer* renderer, float left, float top, float right, float bottom, float thickness,
                  DepthStateHandle depth);

// The character width that fits text into availableWidth at height charHeight: 0.75 x charHeight,
// or availableWidth / (the text's width at character width 1) when that is smaller.
float fittedCharWidth(Renderer* renderer, FontHandle font, const char* text, float charHeight, float availableWidth);

// Owned copy of a widget text (null becomes the empty text); free with delete[].
char* copyGuiText(const char* text);

// A colour as the renderer takes it.
inline vec4 toVec4(const float colour[4]) { return vec4(colour[0], colour[1], colour[2], colour[3]); }

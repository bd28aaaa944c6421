// Pixel-format choice as pure functions over a list of candidate formats, so the rules are tested
// with tables of fake formats and no display. Indices are 1-based, as the interface hands them out.
#pragma once

#include "platform/emulation/Backend.h"

#include <vector>

// The standard choice for a descriptor: formats that draw to a window with OpenGL and have the
// same pixel type and buffering; among them the one whose colour, depth and stencil sizes come
// closest (at least the requested size preferred over less), then without multisampling, then
// accelerated, then the earlier. 0 if no format qualifies.
int chooseFormatForDescriptor(const std::vector<PixelFormatInfo>& formats, const PixelFormatDescriptor& wanted);

// Reads one attribute (PIXEL_ATTR_*) of a format; false for an attribute we don't know.
bool formatAttribute(const PixelFormatInfo& format, int attribute, int& value);

// The extended choice: every format meeting the (attribute, value) pairs (exact for booleans,
// pixel type and acceleration; at least the value for sizes and samples), best first: fewest
// samples, then least excess in colour, depth and stencil, then enumeration order. ok = false for
// an unknown attribute or a list without its ending 0 within 256 pairs.
std::vector<int> chooseFormatsForAttributes(const std::vector<PixelFormatInfo>& formats, const int* intAttribs,
                                            const float* floatAttribs, bool& ok);

// A format's descriptor as describePixelFormat reports it (colour bits = red+green+blue).
PixelFormatDescriptor makeDescriptor(int red, int green, int blue, int alpha, int depth, int stencil, bool doubleBuffer);

/*
 * Matches modes in two strengths, an equal rate or a rate that one side leaves unknown, and the
 * search tries the strong one over the whole list before the weak one.
 */
#include "platform/DisplayModeMatch.h"

bool isUnknownRefresh(int frequency) { return frequency == 0 || frequency == 1; }

namespace {

// The fields of the request other than the rate.
bool sizeAndDepthFit(const DisplayMode& mode, const DisplayMode& wanted) {
    return (!(wanted.fields & DISPLAY_MODE_BITSPERPEL) || mode.bitsPerPixel == wanted.bitsPerPixel) &&
           (!(wanted.fields & DISPLAY_MODE_PELSWIDTH) || mode.width == wanted.width) &&
           (!(wanted.fields & DISPLAY_MODE_PELSHEIGHT) || mode.height == wanted.height);
}

bool rateIsExact(const DisplayMode& mode, const DisplayMode& wanted) {
    // A request that doesn't flag the rate counts as exact, so the first mode of fitting size and
    // depth wins.
    return !(wanted.fields & DISPLAY_MODE_DISPLAYFREQUENCY) || mode.frequency == wanted.frequency;
}

}  // namespace

bool displayModeFits(const DisplayMode& mode, const DisplayMode& wanted) {
    if (!sizeAndDepthFit(mode, wanted)) return false;
    return rateIsExact(mode, wanted) || isUnknownRefresh(mode.frequency) || isUnknownRefresh(wanted.frequency);
}

int findDisplayMode(const std::vector<DisplayMode>& modes, const DisplayMode& wanted) {
    // A mode that really has the requested rate beats one that merely doesn't say.
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (sizeAndDepthFit(modes[i], wanted) && rateIsExact(modes[i], wanted)) return int(i);
    // Reached with no exact match: for 75 Hz, fitting modes with rates 60 and 0 give index 1.
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (displayModeFits(modes[i], wanted)) return int(i);
    return -1;
}

bool sameDisplayMode(const DisplayMode& a, const DisplayMode& b) {
    // Not transitive: 60 matches 0 and 0 matches 75, yet 60 doesn't match 75. The fields masks
    // play no part.
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           (a.frequency == b.frequency || isUnknownRefresh(a.frequency) || isUnknownRefresh(b.frequency));
}

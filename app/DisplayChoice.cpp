/*
 * Picks from candidates the caller has already gathered: a display mode, a sample count, a window
 * rectangle. No state is kept between calls and no platform function is called, so results depend
 * on the arguments alone. When nothing matches, the mode choice still holds a usable 60 Hz
 * request, while the indexes report -1.
 */
#include "app/DisplayChoice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

ModeChoice chooseDisplayMode(const std::vector<DisplayMode>& modes, int colorBits, int fullscreenWidth,
                             int fullscreenHeight) {
    ModeChoice choice;
    choice.wanted = {DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT |
                         DISPLAY_MODE_DISPLAYFREQUENCY,
                     colorBits, fullscreenWidth, fullscreenHeight, 60};
    for (const DisplayMode& mode : modes) {
        if (mode.bitsPerPixel != colorBits || mode.width < 640 || mode.height < 480) continue;
        auto found = std::find_if(choice.resolutions.begin(), choice.resolutions.end(), [&](const DisplayMode& m) {
            return m.width == mode.width && m.height == mode.height;
        });
        // Taken before push_back, which may invalidate the iterator; for a new size it equals the
        // old length, the slot the mode is about to fill.
        int entry = int(found - choice.resolutions.begin());
        if (found == choice.resolutions.end()) choice.resolutions.push_back(mode);
        if (mode.width == fullscreenWidth && mode.height == fullscreenHeight) {
            // From 60 Hz (25 away), 75 Hz (10) takes over; a later 95 Hz only ties and loses.
            if (std::abs(mode.frequency - 85) < std::abs(choice.wanted.frequency - 85))
                choice.wanted.frequency = mode.frequency;
            choice.selected = entry;
        }
    }
    return choice;
}

std::string resolutionText(const DisplayMode& mode) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", mode.width, mode.height);
    return text;
}

int chooseBySampleCount(const std::vector<int>& sampleCounts, int wantedSamples) {
    int best = -1;
    for (std::size_t i = 0; i < sampleCounts.size(); ++i) {
        // The test for best < 0 comes first, as it keeps -1 from being used as an index.
        if (best < 0 || std::abs(sampleCounts[i] - wantedSamples) < std::abs(sampleCounts[std::size_t(best)] - wantedSamples))
            best = int(i);
    }
    return best;
}

WindowPlacement fitToWorkArea(int outerWidth, int outerHeight, const Rect& workArea) {
    int width = std::min(outerWidth, workArea.right - workArea.left);
    int height = std::min(outerHeight, workArea.bottom - workArea.top);
    // Edges 100 and 1100 with width 600 give x = (1200 - 600) / 2 = 300, leaving 200 on both
    // sides.
    return {(workArea.left + workArea.right - width) / 2, (workArea.top + workArea.bottom - height) / 2, width, height};
}

// The window layer's choices as pure functions over candidate lists, apart from the platform calls
// that produce the candidates: the full-screen mode, the pixel format by sample count and the
// window's placement in the work area.
#pragma once

#include "platform/Platform.h"

#include <string>
#include <vector>

struct ModeChoice {
    DisplayMode wanted;                    // the mode to switch to for full screen
    std::vector<DisplayMode> resolutions;  // the first mode of each usable size, in enumeration order
    int selected = -1;                     // the entry of the requested size, -1 if none
};

// Over the device's modes in enumeration order: the sizes of at least 640x480 at colorBits make
// the resolution list, and the wanted mode is the one of the requested size and depth whose
// refresh rate is nearest to 85 Hz (the first on ties), starting from 60 Hz, which stands unless
// a mode is strictly closer.
ModeChoice chooseDisplayMode(const std::vector<DisplayMode>& modes, int colorBits, int fullscreenWidth,
                             int fullscreenHeight);

// A resolution list entry's text: "%dx%d" of the mode's size.
std::string resolutionText(const DisplayMode& mode);

// The index of the first sample count nearest to the wanted one (smallest absolute difference);
// -1 for an empty list.
int chooseBySampleCount(const std::vector<int>& sampleCounts, int wantedSamples);

struct WindowPlacement {
    int x, y, width, height;
};
// An outer window size fitted into the work area: each side at most the work area's, centred in it
// (integer halving), so an oversize window fills the work area from its top-left corner.
WindowPlacement fitToWorkArea(int outerWidth, int outerHeight, const Rect& workArea);

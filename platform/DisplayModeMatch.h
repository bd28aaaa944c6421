// Which of a display device's modes a mode-change request names, as a pure function over the
// device's mode list, shared by the backends that match requests themselves (x11, headless) and
// by the win32 one, which checks a request before handing it to the system.
#pragma once

#include "platform/Platform.h"

#include <vector>

// A refresh rate that says nothing: 0 (virtual servers such as Xvfb, whose modes have no
// timings) or 1 (Windows' "hardware default").
bool isUnknownRefresh(int frequency);

// Whether the mode fits the request: every field the request flags (DISPLAY_MODE_*) is equal,
// except that a mode of unknown refresh fits any requested rate, and a request of unknown rate
// fits any mode.
bool displayModeFits(const DisplayMode& mode, const DisplayMode& wanted);

// The index of the mode the request names: the first that fits with the requested rate itself,
// else the first that fits through an unknown rate; -1 when none fits.
int findDisplayMode(const std::vector<DisplayMode>& modes, const DisplayMode& wanted);

// Whether two modes are the same size, depth and rate (an unknown rate being the same as any),
// so that switching from one to the other changes nothing.
bool sameDisplayMode(const DisplayMode& a, const DisplayMode& b);

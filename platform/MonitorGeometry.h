// Pure pieces of the X11 display code: refresh rates from XRandR mode timings, work areas clipped
// to monitors, and the order in which monitors are listed.
#pragma once

#include "platform/Platform.h"

#include <vector>

// Rounded refresh in Hz from the mode's dot clock (Hz) and totals; interlaced modes show twice the
// frame rate, double-scanned half (XRandR mode flags RR_Interlace 0x10, RR_DoubleScan 0x20).
// 0 when the totals are 0.
int refreshFromTimings(unsigned long dotClock, unsigned hTotal, unsigned vTotal, unsigned long modeFlags);

// The part of the desktop's work area (_NET_WORKAREA) on the monitor; the monitor itself when the
// work area misses it or is empty.
Rect clipWorkArea(const Rect& workArea, const Rect& monitor);

struct MonitorCandidate {
    Rect rect;
    bool primary;
};
// Win32 lists the primary monitor first; the others keep their order. Returns indices into the list.
std::vector<int> monitorOrder(const std::vector<MonitorCandidate>& monitors);

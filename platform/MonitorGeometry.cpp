/*
 * Turns raw display data into a refresh rate, a usable work area and a listing order, from the
 * arguments alone.
 */
#include "platform/MonitorGeometry.h"

#include <algorithm>
#include <cmath>

int refreshFromTimings(unsigned long dotClock, unsigned hTotal, unsigned vTotal, unsigned long modeFlags) {
    if (hTotal == 0 || vTotal == 0) return 0;
    double lines = double(vTotal);
    if (modeFlags & 0x20) lines *= 2.0;  // double scan: every line twice
    if (modeFlags & 0x10) lines /= 2.0;  // interlace: two fields per frame
    // A 148500000 Hz clock with totals 2200 and 1125 gives 60; interlaced, 562.5 lines give 120.
    return int(std::lround(double(dotClock) / (double(hTotal) * lines)));
}

Rect clipWorkArea(const Rect& work, const Rect& monitor) {
    Rect r{std::max(work.left, monitor.left), std::max(work.top, monitor.top), std::min(work.right, monitor.right),
           std::min(work.bottom, monitor.bottom)};
    // Rectangles that are apart or only touch leave crossed or equal edges.
    if (r.right <= r.left || r.bottom <= r.top) return monitor;
    return r;
}

std::vector<int> monitorOrder(const std::vector<MonitorCandidate>& monitors) {
    std::vector<int> order;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].primary) order.push_back(int(i));
    // Further flagged entries come back below in list order: primaries at 1 and 2 of three
    // monitors give 1, 0, 2.
    if (order.size() > 1) order.resize(1);  // only one can be primary
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (order.empty() || int(i) != order[0]) order.push_back(int(i));
    return order;
}

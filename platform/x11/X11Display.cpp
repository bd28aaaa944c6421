// Monitors, display devices and modes through XRandR; work areas from EWMH.
#include "platform/x11/X11Backend.h"

#include "platform/DisplayModeMatch.h"
#include "platform/MonitorGeometry.h"

#include <algorithm>
#include <cstdio>

namespace x11 {

// ---- display -------------------------------------------------------------------------------

XRRScreenResources* X11Backend::screenResources() {
    // A failed request leaves the pointer null, so the next call tries again. The result belongs
    // to this object: callers must not free it, nor use it after forgetScreen.
    if (!screenResources_ && randr_ && !displayLost) screenResources_ = XRRGetScreenResourcesCurrent(display_, root_);
    return screenResources_;
}

// The resources and the monitors found in them are dropped together, since the monitors hold ids
// that are looked up in those resources. Calling it with nothing cached is harmless.
void X11Backend::forgetScreen() {
    if (screenResources_) XRRFreeScreenResources(screenResources_);
    screenResources_ = nullptr;
    outputMonitors_.clear();
}

// Lists the outputs that are connected and driven by a CRTC with a mode, sorted by monitorOrder.
// The position in this list is the device number that the display methods take. The result is a
// copy, so it outlives forgetScreen.
std::vector<OutputMonitor> X11Backend::outputMonitors() {
    if (!outputMonitors_.empty() && screenResources_) return outputMonitors_;
    std::vector<OutputMonitor> found;
    if (randr_) {
        if (XRRScreenResources* res = screenResources()) {
            // This is None when no output was declared primary; then no monitor matches it and the
            // fallback further down picks one.
            RROutput primary = XRRGetOutputPrimary(display_, root_);
            for (int i = 0; i < res->noutput; ++i) {
                XRROutputInfo* out = XRRGetOutputInfo(display_, res, res->outputs[i]);
                if (!out) continue;
                if (out->connection == RR_Connected && out->crtc) {
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, out->crtc)) {
                        if (crtc->mode != None && crtc->width > 0) {
                            OutputMonitor m;
                            m.output = res->outputs[i];
                            m.crtc = out->crtc;
                            m.mode = crtc->mode;
                            m.name.assign(out->name, std::size_t(out->nameLen));
                            // right and bottom lie one past the last pixel: a 1280x1024 CRTC at
                            // 1920,0 becomes 1920, 0, 3200, 1024.
                            m.rect = {crtc->x, crtc->y, crtc->x + int(crtc->width), crtc->y + int(crtc->height)};
                            m.primary = res->outputs[i] == primary;
                            found.push_back(m);
                        }
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(out);
            }
        }
    }
    // Without RandR, or with no lit output, the whole X screen stands in as one monitor. Its
    // output and crtc stay 0, which is how displayModes, currentDisplayMode and changeDisplayMode
    // recognise it.
    if (found.empty()) {
        OutputMonitor m;
        m.name = "X11-SCREEN";
        m.rect = {0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
        m.primary = true;
        found.push_back(m);
    }
    std::vector<MonitorCandidate> candidates;
    for (const OutputMonitor& m : found) candidates.push_back({m.rect, m.primary});
    std::vector<OutputMonitor> ordered;
    // monitorOrder returns indices into candidates, which has the same order as found, so each
    // index picks the matching monitor.
    for (int i : monitorOrder(candidates)) ordered.push_back(found[std::size_t(i)]);
    // Callers can rely on one monitor being marked primary even when the server names none.
    if (!ordered.empty() && std::none_of(ordered.begin(), ordered.end(), [](auto& m) { return m.primary; }))
        ordered[0].primary = true;
    // Without resources the list is not kept, because nothing would tell when it has gone stale.
    if (screenResources_) outputMonitors_ = ordered;
    return ordered;
}

Rect X11Backend::workAreaFor(const Rect& monitor) {
    // _NET_WORKAREA holds x, y, width, height per desktop; the current desktop's applies.
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    // Desktop 0 applies when the window manager does not publish the current desktop.
    long desktop = 0;
    if (XGetWindowProperty(display_, root_, atoms_[NET_CURRENT_DESKTOP], 0, 1, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success && data && n == 1)
        desktop = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    // Cleared so that a failing second query cannot lead to freeing the first buffer again.
    data = nullptr;
    Rect result = monitor;
    if (XGetWindowProperty(display_, root_, atoms_[NET_WORKAREA], 0, 4096, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success && data && format == 32) {
        // Xlib delivers format 32 items as C longs, eight bytes each on 64-bit systems, so the
        // array is read as long and not as a 32-bit type.
        auto* values = reinterpret_cast<long*>(data);
        // All four values of the desktop must be present: desktop 1 uses items 4 to 7 and needs n
        // to be at least 8. Otherwise the full monitor rectangle is returned.
        if (desktop >= 0 && std::size_t(desktop) * 4 + 3 < n) {
            long* w = values + desktop * 4;
            // The property has one rectangle per desktop, not per monitor, so it is cut to the
            // monitor asked about.
            result = clipWorkArea({int(w[0]), int(w[1]), int(w[0] + w[2]), int(w[1] + w[3])}, monitor);
        }
    }
    if (data) XFree(data);
    return result;
}

std::vector<MonitorInfo> X11Backend::monitors() {
    std::vector<MonitorInfo> out;
    for (const OutputMonitor& m : outputMonitors()) {
        MonitorInfo info{};
        info.monitor = m.rect;
        info.workArea = workAreaFor(m.rect);
        info.primary = m.primary;
        std::snprintf(info.deviceName, sizeof info.deviceName, "%s", m.name.c_str());
        out.push_back(info);
    }
    return out;
}

std::vector<DisplayDevice> X11Backend::displayDevices() {
    std::vector<DisplayDevice> out;
    for (const OutputMonitor& m : outputMonitors()) {
        DisplayDevice d{};
        std::snprintf(d.deviceName, sizeof d.deviceName, "%s", m.name.c_str());
        std::snprintf(d.deviceString, sizeof d.deviceString, "X11 output %s", m.name.c_str());
        d.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (m.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
        out.push_back(d);
    }
    return out;
}

// Looks the id up in the resources' mode table, since outputs and CRTCs carry only ids. On false,
// mode is left untouched. The colour depth is the backend's single value for every mode, as RandR
// modes have none.
bool X11Backend::modeInfo(XRRScreenResources* res, RRMode id, DisplayMode& mode) const {
    for (int i = 0; i < res->nmode; ++i) {
        const XRRModeInfo& info = res->modes[i];
        if (info.id != id) continue;
        mode = {DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT | DISPLAY_MODE_DISPLAYFREQUENCY,
                bitsPerPixel_, int(info.width), int(info.height),
                refreshFromTimings(info.dotClock, info.hTotal, info.vTotal, info.modeFlags)};
        return true;
    }
    return false;
}

std::vector<DisplayMode> X11Backend::displayModes(int device) {
    std::vector<DisplayMode> out;
    std::vector<OutputMonitor> list = outputMonitors();
    // The cast turns a negative device into a huge number, so this one test rejects both ends of
    // the range.
    if (std::size_t(device) >= list.size()) return out;
    if (!list[std::size_t(device)].output) {
        DisplayMode m{};
        if (currentDisplayMode(device, m)) out.push_back(m);
        return out;
    }
    XRRScreenResources* res = screenResources();
    if (!res) return out;
    if (XRROutputInfo* info = XRRGetOutputInfo(display_, res, list[std::size_t(device)].output)) {
        for (int i = 0; i < info->nmode; ++i) {
            DisplayMode m{};
            if (modeInfo(res, info->modes[i], m)) out.push_back(m);
        }
        XRRFreeOutputInfo(info);
    }
    return out;
}

bool X11Backend::currentDisplayMode(int device, DisplayMode& mode) {
    std::vector<OutputMonitor> list = outputMonitors();
    if (std::size_t(device) >= list.size()) return false;
    const OutputMonitor& m = list[std::size_t(device)];
    // No CRTC means no timings either: the size comes from the rectangle and the rate is given as
    // 60 Hz.
    if (!m.crtc) {
        mode = {DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT | DISPLAY_MODE_DISPLAYFREQUENCY,
                bitsPerPixel_, m.rect.right - m.rect.left, m.rect.bottom - m.rect.top, 60};
        return true;
    }
    XRRScreenResources* res = screenResources();
    // m.mode was read together with the monitor list, so the answer is as old as the cached
    // screen.
    return res && modeInfo(res, m.mode, mode);
}

bool X11Backend::registeredDisplayMode(int device, DisplayMode& mode) {
    std::vector<OutputMonitor> list = outputMonitors();
    if (std::size_t(device) >= list.size()) return false;
    // Start modes are kept by output name because the device number can shift when monitors come,
    // go or are reordered. An output that was not there at start answers with its current mode.
    auto it = registeredModes_.find(list[std::size_t(device)].name);
    if (it == registeredModes_.end()) return currentDisplayMode(device, mode);
    XRRScreenResources* res = screenResources();
    return res && modeInfo(res, it->second, mode);
}

// The output's mode that the request names (any of its modes for a null request: the registered
// one), or None.
RRMode X11Backend::requestedMode(XRRScreenResources* res, const OutputMonitor& monitor, const DisplayMode* wanted) const {
    if (!wanted) {
        auto it = registeredModes_.find(monitor.name);
        return it == registeredModes_.end() ? None : it->second;
    }
    RRMode target = None;
    if (XRROutputInfo* info = XRRGetOutputInfo(display_, res, monitor.output)) {
        // modes and ids grow in step, and a mode without details is left out of both, so the index
        // from findDisplayMode is valid in either.
        std::vector<DisplayMode> modes;
        std::vector<RRMode> ids;
        for (int i = 0; i < info->nmode; ++i) {
            DisplayMode candidate{};
            if (!modeInfo(res, info->modes[i], candidate)) continue;
            modes.push_back(candidate);
            ids.push_back(info->modes[i]);
        }
        XRRFreeOutputInfo(info);
        // Xvfb's modes have no timings (0 Hz): they still answer a request for 60 Hz.
        int found = findDisplayMode(modes, *wanted);
        if (found >= 0) target = ids[std::size_t(found)];
    }
    return target;
}

long X11Backend::changeDisplayMode(int device, const DisplayMode* wanted) {
    if (displayLost) return DISPLAY_CHANGE_FAILED;
    // A change is made from the screen as it is now (its configuration time must be the server's).
    forgetScreen();
    std::vector<OutputMonitor> list = outputMonitors();
    if (std::size_t(device) >= list.size() || !list[std::size_t(device)].crtc) return DISPLAY_CHANGE_FAILED;
    const OutputMonitor& m = list[std::size_t(device)];
    XRRScreenResources* res = screenResources();
    if (!res) return DISPLAY_CHANGE_FAILED;
    RRMode target = requestedMode(res, m, wanted);
    // BADMODE says that the output has no such mode; FAILED stays in place if the CRTC cannot be
    // read or the server refuses the change.
    long result = target == None ? DISPLAY_CHANGE_BADMODE : DISPLAY_CHANGE_FAILED;
    if (target != None) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, m.crtc)) {
            if (crtc->mode == target) {
                // The output shows that mode already: nothing to set, and no server (Xvfb, a
                // nested one) gets the chance to refuse a change that changes nothing.
                result = DISPLAY_CHANGE_SUCCESSFUL;
            } else {
                ErrorTrap trap(display_);
                // Only the mode changes: position, rotation and the set of outputs are passed back
                // as just read. The call sends the configuration time held in res, and the server
                // rejects an outdated one.
                Status status = XRRSetCrtcConfig(display_, res, m.crtc, CurrentTime, crtc->x, crtc->y, target,
                                                 crtc->rotation, crtc->outputs, crtc->noutput);
                if (status == RRSetConfigSuccess && !trap.failed()) result = DISPLAY_CHANGE_SUCCESSFUL;
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    // What the server shows now is asked anew at the next question.
    forgetScreen();
    return result;
}

}  // namespace x11

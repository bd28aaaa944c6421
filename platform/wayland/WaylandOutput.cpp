// Monitors, display devices and modes from wl_output (positions and names from xdg-output where
// the compositor offers it). Modes can't be changed by a Wayland client: only the current one is
// "set" successfully, so the program's fallback to a window runs for any other.
#include "platform/wayland/WaylandBackend.h"

#include "platform/MonitorGeometry.h"

#include <algorithm>
#include <cstdio>

namespace wayland {

namespace {

// The listeners are registered with the backend as their data, and each handler finds its Output
// by the proxy the event came from. An event for an unlisted proxy is dropped.
WaylandBackend* self(void* data) { return static_cast<WaylandBackend*>(data); }

void outputGeometry(void* data, wl_output* o, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {
    if (Output* out = self(data)->outputFor(o)) {
        out->x = x;
        out->y = y;
    }
}
void outputMode(void* data, wl_output* o, std::uint32_t flags, int32_t width, int32_t height, int32_t refresh) {
    Output* out = self(data)->outputFor(o);
    if (!out) return;
    DisplayMode mode{DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT | DISPLAY_MODE_DISPLAYFREQUENCY,
                     32, width, height, refreshFromMilliHz(refresh)};
    // The refresh is compared after rounding to Hz, so 59940 and 60000 mHz at the same size share
    // one entry of 60.
    auto same = [&](const DisplayMode& m) {
        return m.width == mode.width && m.height == mode.height && m.frequency == mode.frequency;
    };
    auto it = std::find_if(out->modes.begin(), out->modes.end(), same);
    if (it == out->modes.end()) it = out->modes.insert(out->modes.end(), mode);
    // Kept as an index because growing the vector would invalidate a pointer. When the current
    // mode changes to one already listed, only this index moves.
    if (flags & WL_OUTPUT_MODE_CURRENT) out->currentMode = int(it - out->modes.begin());
}
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output* o, int32_t factor) {
    // Kept at 1 or more because rectOf divides by it.
    if (Output* out = self(data)->outputFor(o)) out->scale = std::max(factor, 1);
}
void outputName(void* data, wl_output* o, const char* name) {
    Output* out = self(data)->outputFor(o);
    // Only fills an empty name, whereas xdgName overwrites. The xdg-output name therefore wins
    // whichever arrives first.
    if (out && out->connector.empty()) out->connector = name;
}
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale, outputName, outputDescription};

void xdgLogicalPosition(void* data, zxdg_output_v1* o, int32_t x, int32_t y) {
    if (Output* out = self(data)->outputFor(o)) {
        out->logicalX = x;
        out->logicalY = y;
        // Position and size come as separate events and either one sets this flag, so rectOf also
        // checks for a positive size.
        out->haveLogical = true;
    }
}
void xdgLogicalSize(void* data, zxdg_output_v1* o, int32_t width, int32_t height) {
    if (Output* out = self(data)->outputFor(o)) {
        out->logicalWidth = width;
        out->logicalHeight = height;
        out->haveLogical = true;
    }
}
void xdgDone(void*, zxdg_output_v1*) {}
void xdgName(void* data, zxdg_output_v1* o, const char* name) {
    if (Output* out = self(data)->outputFor(o)) out->connector = name;
}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {xdgLogicalPosition, xdgLogicalSize, xdgDone, xdgName, xdgDescription};

// The monitor rectangle of an output: its logical place on the desktop where xdg-output says it,
// else its position and current mode (divided by its scale).
Rect rectOf(const Output& o) {
    if (o.haveLogical && o.logicalWidth > 0 && o.logicalHeight > 0)
        return {o.logicalX, o.logicalY, o.logicalX + o.logicalWidth, o.logicalY + o.logicalHeight};
    // Without a current mode the rectangle is empty at the output's position. Otherwise a
    // 3840x2160 mode at scale 2 gives 1920x1080.
    int w = 0, h = 0;
    if (o.currentMode >= 0) {
        w = o.modes[std::size_t(o.currentMode)].width / o.scale;
        h = o.modes[std::size_t(o.currentMode)].height / o.scale;
    }
    return {o.x, o.y, o.x + w, o.y + h};
}

std::string deviceNameOf(const Output& o, std::size_t index) {
    // The index is the place in the ordered list, so a made-up name can change when outputs come
    // or go; a connector name does not depend on it.
    return o.connector.empty() ? "WL-OUTPUT-" + std::to_string(index) : o.connector;
}

}  // namespace

// May be called again for the same output: each listener is added once. If the manager turns up
// after the output, a later call adds just the xdg-output part.
void addOutputListeners(Output& output, WaylandBackend* backend, zxdg_output_manager_v1* manager) {
    if (!output.listening) wl_output_add_listener(output.output, &kOutputListener, backend);
    output.listening = true;
    if (manager && !output.xdgOutput) {
        output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(manager, output.output);
        zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, backend);
    }
}

Output* WaylandBackend::outputFor(wl_output* output) {
    for (Output* o : outputs_)
        if (o->output == output) return o;
    // Null means the proxy belongs to no listed output; the event handlers above rely on this to
    // ignore it.
    return nullptr;
}

Output* WaylandBackend::outputFor(zxdg_output_v1* output) {
    for (Output* o : outputs_)
        if (o->xdgOutput == output) return o;
    return nullptr;
}

// Outputs in Win32's order: Wayland has no primary output, so the one at the desktop's origin is
// taken for it (the first announced where none is there); the others keep the compositor's order.
std::vector<const Output*> WaylandBackend::orderedOutputs() const {
    // Outputs that have not yet reported a current mode are left out. The methods below index
    // modes with currentMode unchecked and depend on this.
    std::vector<const Output*> usable;
    for (const Output* o : outputs_)
        if (o->currentMode >= 0) usable.push_back(o);
    std::vector<MonitorCandidate> candidates;
    // Needs a pass of its own: whether the first output may stand in as primary is known only
    // after looking at all of them.
    bool anyAtOrigin = false;
    for (const Output* o : usable) {
        Rect r = rectOf(*o);
        anyAtOrigin = anyAtOrigin || (r.left == 0 && r.top == 0);
    }
    bool primaryTaken = false;
    for (const Output* o : usable) {
        Rect r = rectOf(*o);
        // With outputs at (1920, 0) and (0, 0) the second is primary; with (1920, 0) and (3840, 0)
        // the first is. primaryTaken keeps it to one when mirrored outputs both sit at the origin.
        bool primary = !primaryTaken && (anyAtOrigin ? (r.left == 0 && r.top == 0) : true);
        primaryTaken = primaryTaken || primary;
        candidates.push_back({r, primary});
    }
    std::vector<const Output*> ordered;
    // The order comes back as indices into candidates, which was filled in step with usable, so
    // they serve for both.
    for (int i : monitorOrder(candidates)) ordered.push_back(usable[std::size_t(i)]);
    return ordered;
}

std::vector<MonitorInfo> WaylandBackend::monitors() {
    std::vector<MonitorInfo> out;
    std::vector<const Output*> ordered = orderedOutputs();
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        MonitorInfo info{};
        info.monitor = rectOf(*ordered[i]);
        info.workArea = info.monitor;  // Wayland does not tell clients where panels are
        // Relies on orderedOutputs putting the primary first; displayDevices does the same, so the
        // two lists agree on indices, names and the primary.
        info.primary = i == 0;
        // snprintf cuts a long connector name to the field's size and still terminates it.
        std::snprintf(info.deviceName, sizeof info.deviceName, "%s", deviceNameOf(*ordered[i], i).c_str());
        out.push_back(info);
    }
    return out;
}

std::vector<DisplayDevice> WaylandBackend::displayDevices() {
    std::vector<DisplayDevice> out;
    std::vector<const Output*> ordered = orderedOutputs();
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        DisplayDevice d{};
        std::string name = deviceNameOf(*ordered[i], i);
        std::snprintf(d.deviceName, sizeof d.deviceName, "%s", name.c_str());
        std::snprintf(d.deviceString, sizeof d.deviceString, "Wayland output %s", name.c_str());
        d.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (i == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
        out.push_back(d);
    }
    return out;
}

std::vector<DisplayMode> WaylandBackend::displayModes(int device) {
    std::vector<const Output*> ordered = orderedOutputs();
    // The device number is a place in an order worked out afresh on each call, so it holds only
    // while the outputs stay the same. One out of range gives an empty list.
    if (device < 0 || std::size_t(device) >= ordered.size()) return {};
    return ordered[std::size_t(device)]->modes;
}

bool WaylandBackend::currentDisplayMode(int device, DisplayMode& mode) {
    std::vector<const Output*> ordered = orderedOutputs();
    if (device < 0 || std::size_t(device) >= ordered.size()) return false;
    const Output& o = *ordered[std::size_t(device)];
    // currentMode is a valid index here because orderedOutputs returns only outputs that have one.
    mode = o.modes[std::size_t(o.currentMode)];
    return true;
}

// Nothing can change a mode, so the registered mode is the current one.
bool WaylandBackend::registeredDisplayMode(int device, DisplayMode& mode) { return currentDisplayMode(device, mode); }

// Sends nothing to the compositor; the answer comes from comparing the request with the listed
// modes. The device is checked first, so an unknown one fails even for a null mode.
long WaylandBackend::changeDisplayMode(int device, const DisplayMode* mode) {
    std::vector<const Output*> ordered = orderedOutputs();
    if (device < 0 || std::size_t(device) >= ordered.size()) return DISPLAY_CHANGE_FAILED;
    const Output& o = *ordered[std::size_t(device)];
    return modeChangeResult(o.modes, o.modes[std::size_t(o.currentMode)], mode);
}

}  // namespace wayland

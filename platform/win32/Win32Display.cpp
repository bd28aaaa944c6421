// Monitors, display devices and display modes on user32. A mode changed through the interface is
// remembered per device and put back by platformShutdown and at exit (Windows also drops a
// temporary CDS_FULLSCREEN change when the process ends, but a program that keeps running after
// platformShutdown must not leave the desktop at the wrong resolution).
#include "platform/DisplayModeMatch.h"
#include "platform/win32/Win32Internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> changedDevices;  // device names; "" is the primary device

template <std::size_t N>
void copyName(char (&out)[N], const char* in) {
    std::size_t n = in ? strnlen(in, N - 1) : 0;
    std::memcpy(out, in ? in : "", n);
    out[n] = 0;
}

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
    return TRUE;
}

std::vector<MonitorInfo> monitors() {
    std::vector<HMONITOR> handles;
    EnumDisplayMonitors(nullptr, nullptr, collectMonitor, LPARAM(&handles));
    std::vector<MonitorInfo> list;
    for (HMONITOR handle : handles) {
        MONITORINFOEXA mi{};
        mi.cbSize = sizeof mi;
        if (!GetMonitorInfoA(handle, &mi)) continue;
        MonitorInfo info{};
        info.monitor = {int(mi.rcMonitor.left), int(mi.rcMonitor.top), int(mi.rcMonitor.right), int(mi.rcMonitor.bottom)};
        info.workArea = {int(mi.rcWork.left), int(mi.rcWork.top), int(mi.rcWork.right), int(mi.rcWork.bottom)};
        info.primary = (mi.dwFlags & MONITORINFOF_PRIMARY) != 0;
        copyName(info.deviceName, mi.szDevice);
        list.push_back(info);
    }
    // The interface promises the primary monitor first; the rest keep the system's order.
    std::stable_partition(list.begin(), list.end(), [](const MonitorInfo& m) { return m.primary; });
    return list;
}

DisplayMode fromDevMode(const DEVMODEA& dm) {
    DisplayMode mode{};
    mode.fields = unsigned(dm.dmFields) & (DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT |
                                           DISPLAY_MODE_DISPLAYFREQUENCY);
    mode.bitsPerPixel = int(dm.dmBitsPerPel);
    mode.width = int(dm.dmPelsWidth);
    mode.height = int(dm.dmPelsHeight);
    mode.frequency = int(dm.dmDisplayFrequency);
    return mode;
}

DEVMODEA toDevMode(const DisplayMode& mode) {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = mode.fields & (DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY);
    dm.dmBitsPerPel = DWORD(mode.bitsPerPixel);
    dm.dmPelsWidth = DWORD(mode.width);
    dm.dmPelsHeight = DWORD(mode.height);
    dm.dmDisplayFrequency = DWORD(mode.frequency);
    return dm;
}

void restoreAtExit() { win32RestoreDisplayModes(); }

// The request as the system should get it. A device whose modes don't know their rate lists them
// at 0 or 1 Hz ("hardware default") and refuses a request that names a rate; such a mode answers
// any rate, as on the other backends, so the system is then asked for the size and depth alone.
DisplayMode requestForSystem(const std::string& deviceName, const DisplayMode& wanted) {
    DisplayMode request = wanted;
    if (!(wanted.fields & DISPLAY_MODE_DISPLAYFREQUENCY)) return request;
    std::vector<DisplayMode> modes;
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    for (DWORD i = 0; EnumDisplaySettingsA(deviceName.empty() ? nullptr : deviceName.c_str(), i, &dm); ++i)
        modes.push_back(fromDevMode(dm));
    int found = findDisplayMode(modes, wanted);
    if (found >= 0 && isUnknownRefresh(modes[std::size_t(found)].frequency))
        request.fields &= ~DISPLAY_MODE_DISPLAYFREQUENCY;
    return request;
}

}  // namespace

bool enumMonitors(int index, MonitorInfo& info) {
    if (index < 0) return false;
    std::vector<MonitorInfo> list = monitors();
    if (std::size_t(index) >= list.size()) return false;
    info = list[std::size_t(index)];
    return true;
}

int monitorCount() { return int(monitors().size()); }

bool enumDisplayDevices(int index, DisplayDevice& device) {
    if (index < 0) return false;
    DISPLAY_DEVICEA dd{};
    dd.cb = sizeof dd;
    if (!EnumDisplayDevicesA(nullptr, DWORD(index), &dd, 0)) return false;
    copyName(device.deviceName, dd.DeviceName);
    copyName(device.deviceString, dd.DeviceString);
    device.stateFlags = unsigned(dd.StateFlags);
    return true;
}

bool enumDisplaySettings(const char* deviceName, int modeIndex, DisplayMode& mode) {
    // ENUM_CURRENT_SETTINGS and ENUM_REGISTRY_SETTINGS are Win32's (DWORD)-1 and (DWORD)-2.
    if (modeIndex < ENUM_REGISTRY_SETTINGS) return false;
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    if (!EnumDisplaySettingsA(deviceName && deviceName[0] ? deviceName : nullptr, DWORD(modeIndex), &dm)) return false;
    mode = fromDevMode(dm);
    return true;
}

long changeDisplaySettings(const char* deviceName, const DisplayMode* mode, unsigned flags) {
    std::string name = deviceName ? deviceName : "";
    LONG result;
    if (mode) {
        DEVMODEA dm = toDevMode(requestForSystem(name, *mode));
        result = ChangeDisplaySettingsExA(name.empty() ? nullptr : name.c_str(), &dm, nullptr, flags, nullptr);
    } else {
        result = ChangeDisplaySettingsExA(name.empty() ? nullptr : name.c_str(), nullptr, nullptr, 0, nullptr);
    }
    if (result != DISP_CHANGE_SUCCESSFUL) return result;
    auto it = std::find(changedDevices.begin(), changedDevices.end(), name);
    if (mode && it == changedDevices.end()) {
        static bool atExitInstalled = false;
        if (!atExitInstalled) atExitInstalled = std::atexit(restoreAtExit) == 0;
        changedDevices.push_back(name);
    }
    if (!mode && it != changedDevices.end()) changedDevices.erase(it);
    return result;
}

void win32RestoreDisplayModes() {
    for (const std::string& name : changedDevices)
        ChangeDisplaySettingsExA(name.empty() ? nullptr : name.c_str(), nullptr, nullptr, 0, nullptr);
    changedDevices.clear();
}

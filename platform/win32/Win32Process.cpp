// Process services on kernel32 and shell32: module path, working directory, the performance
// counter, processor pinning and the user's desktop folder.
#include "platform/win32/Win32Internal.h"

#include <shlobj.h>

#include <cstring>

std::size_t getModuleFileName(char* buffer, std::size_t size) {
    if (!buffer || size == 0) return 0;
    DWORD capacity = DWORD(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
    DWORD n = GetModuleFileNameA(nullptr, buffer, capacity);
    // A path that did not fit comes back cut (n == capacity); the interface calls that a failure.
    if (n == 0 || n >= capacity) return 0;
    return n;
}

std::size_t getCurrentDirectory(char* buffer, std::size_t size) {
    if (!buffer || size == 0) return 0;
    DWORD capacity = DWORD(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
    DWORD n = GetCurrentDirectoryA(capacity, buffer);
    if (n == 0 || n >= capacity) return 0;  // too small: n is the size it would need
    return n;
}

bool setCurrentDirectory(const char* path) { return path && SetCurrentDirectoryA(path) != 0; }

bool queryPerformanceCounter(std::int64_t* counter) {
    LARGE_INTEGER value;
    if (!counter || !QueryPerformanceCounter(&value)) return false;
    *counter = value.QuadPart;
    return true;
}

bool queryPerformanceFrequency(std::int64_t* frequency) {
    LARGE_INTEGER value;
    if (!frequency || !QueryPerformanceFrequency(&value)) return false;
    *frequency = value.QuadPart;
    return true;
}

bool pinThreadToFirstProcessor() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return false;
    DWORD_PTR first = process & (~process + 1);  // lowest set bit: mask 1 on an unrestricted process
    return SetThreadAffinityMask(GetCurrentThread(), first) != 0;
}

std::size_t getDesktopFolder(char* buffer, std::size_t size) {
    char path[MAX_PATH];
    if (!buffer || FAILED(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path))) return 0;
    std::size_t n = std::strlen(path);
    if (n == 0 || n + 1 > size) return 0;
    std::memcpy(buffer, path, n + 1);
    return n;
}

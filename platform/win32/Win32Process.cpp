// Process services on kernel32 and shell32: module path, working directory, the performance
// counter, processor pinning and the user's desktop and cache folders.
#include "platform/win32/Win32Internal.h"

#include <shlobj.h>

#include <cstring>
#include <string>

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

bool lowerThreadPriority() { return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0; }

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

std::size_t getUserCacheFolder(char* buffer, std::size_t size) {
    char path[MAX_PATH];
    if (!buffer || FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return 0;
    std::size_t n = std::strlen(path);
    if (n == 0 || n + 1 > size) return 0;
    std::memcpy(buffer, path, n + 1);
    return n;
}

bool isFolderWritable(const char* path) {
    // A folder's read-only attribute says nothing about the rights to create files in it (Program
    // Files has none of it), so try: a probe file that the system removes when it is closed.
    if (!path || !*path) return false;
    std::string probe = std::string(path) + "\\velmo-write-probe-" + std::to_string(GetCurrentProcessId());
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

bool createFolders(const char* path) {
    if (!path || !*path) return false;
    const std::string folder = path;
    auto isFolder = [](const std::string& p) {
        DWORD attributes = GetFileAttributesA(p.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    // Each parent in turn from the top (a drive root "C:" or "C:\\" is never created).
    for (std::size_t at = folder.find_first_of("\\/", 1);; at = folder.find_first_of("\\/", at + 1)) {
        const std::string part = folder.substr(0, at);
        const bool drive = part.size() <= 3 && part.size() >= 2 && part[1] == ':';
        if (!drive && !isFolder(part) && !CreateDirectoryA(part.c_str(), nullptr) && !isFolder(part)) return false;
        if (at == std::string::npos) break;
    }
    return isFolder(folder);
}

// Whole-file writes on Win32: CreateFile, WriteFile, FlushFileBuffers, ReplaceFile / MoveFileEx.
#include "util/FileService.h"

#include "util/FileServiceSystem.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include <io.h>
#include <windows.h>

namespace fileservice {

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The file a symbolic link (or junction) finally names; the path itself for anything else. Empty
// for a link whose target is missing: Win32 names a link's target only once it exists, and the
// link must not be replaced by a plain file.
std::string resolveLinks(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    char final[MAX_PATH * 2];
    const DWORD n = GetFinalPathNameByHandleA(h, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n == 0 || n >= sizeof final) return std::string();
    std::string resolved(final, n);
    if (resolved.compare(0, 4, "\\\\?\\") == 0 && resolved.compare(4, 4, "UNC\\") != 0) resolved.erase(0, 4);
    return resolved;
}

// A plain file, or nothing, may be replaced; folders and devices may not.
bool replaceable(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Six letters and digits that make a temporary's name unlikely to be taken.
std::string temporarySuffix(unsigned attempt) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long seed = (unsigned long long)GetCurrentProcessId() * 2654435761u + GetTickCount64() + attempt * 40503u;
    std::string suffix;
    for (std::size_t i = 0; i < TEMPORARY_SUFFIX; ++i, seed /= 36) suffix += digits[seed % 36];
    return suffix;
}

HANDLE createNew(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A fresh temporary beside the target, named after it.
HANDLE createTemporary(const std::string& target, std::string& temporary) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryPattern(target, 'X');
        temporary.replace(temporary.size() - TEMPORARY_SUFFIX, TEMPORARY_SUFFIX, temporarySuffix(attempt));
        HANDLE h = createNew(temporary);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

// The target opened for writing and emptied, keeping its attributes and security (no CREATE_ALWAYS).
HANDLE openInPlace(const std::string& target) {
    HANDLE h = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && (GetFileType(h) != FILE_TYPE_DISK || !SetEndOfFile(h))) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool writeHandle(std::intptr_t h, const char* data, std::size_t n) {
    while (n > 0) {
        const DWORD chunk = DWORD(n > (1u << 30) ? (1u << 30) : n);
        DWORD written = 0;
        if (!WriteFile(asHandle(h), data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        n -= written;
    }
    return true;
}

bool syncHandle(std::intptr_t h) { return FlushFileBuffers(asHandle(h)) != 0; }
bool closeHandle(std::intptr_t h) { return CloseHandle(asHandle(h)) != 0; }
void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }

// ReplaceFile keeps the replaced file's security; its attributes (hidden, system, ...) are given to
// the new file first, as not every implementation carries them over. A target that does not exist
// yet is reached with a plain move.
bool replaceTarget(const std::string& temporary, const std::string& target) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kept))
        SetFileAttributesA(temporary.c_str(), attributes & kept);
    if (ReplaceFileA(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    return MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The system's text for the thread's last error, without its closing full stop and line break.
std::string systemReason() {
    const DWORD code = GetLastError();
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
    if (n == 0) return "system error " + std::to_string(code);
    return std::string(text, n);
}

// MOVEFILE_WRITE_THROUGH and the journal already make the rename durable.
void syncFolderOf(const std::string&) {}

bool chooseTarget(const char* path, OutputMode mode, std::string& target, std::string& reason) {
    target = mode == OUTPUT_CREATE_NEW ? std::string(path) : resolveLinks(path);
    if (target.empty()) {
        reason = "a symbolic link whose target can't be reached";
        return false;
    }
    if (mode != OUTPUT_CREATE_NEW && !replaceable(target)) {
        reason = "Is a directory";
        return false;
    }
    return true;
}

std::intptr_t openOutput(const std::string& target, OutputMode mode, unsigned, std::string& written, bool& nameTaken) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (mode == OUTPUT_REPLACE) {
        h = createTemporary(target, written);
    } else if (mode == OUTPUT_CREATE_NEW) {
        written = target;
        h = createNew(target);
        nameTaken = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
    } else {
        written = target;
        h = openInPlace(target);
    }
    return reinterpret_cast<std::intptr_t>(h);  // INVALID_HANDLE_VALUE is -1: no handle
}

}  // namespace fileservice

using namespace fileservice;

int removeLeftoverTemporaries(const char* target) {
    if (!target || !*target) return 0;
    const std::string path = resolveLinks(target), folder = folderOf(path), name = nameOf(path);
    if (path.empty()) return 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + temporaryStem(name) + TEMPORARY_MARK + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int removed = 0;
    do {
        if (isTemporaryOf(found.cFileName, name) && DeleteFileA((folder + found.cFileName).c_str())) ++removed;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return removed;
}



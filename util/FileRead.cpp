// The reading service's shared half: the reasons, the text form, the test hook.
#include "util/FileRead.h"

#include "util/ByteCursor.h"
#include "util/FileReadSystem.h"

#include <cerrno>
#include <cstring>

namespace {

ReadSizeHook sizeHook = nullptr;

}  // namespace

std::string ReadStatus::reason() const {
    switch (failure) {
    case READ_OK: return "no error";
    case READ_SYSTEM: return std::strerror(systemError != 0 ? systemError : EIO);
    case READ_FOLDER: return std::strerror(EISDIR);
    case READ_NOT_REGULAR: return "not a regular file (a pipe, device or socket)";
    case READ_TOO_LARGE: return "too large to read";
    case READ_SHORT: return "the file changed while it was read";
    case READ_NO_MEMORY: return std::strerror(ENOMEM);
    }
    return "unknown error";
}

ReadStatus readWholeFile(const char* path, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes) {
    bytes.clear();
    if (path == nullptr || *path == '\0') return ReadStatus{READ_SYSTEM, ENOENT};
    ReadStatus status = readFileFromSystem(path, bytes, maxBytes, sizeHook);
    if (!status) std::vector<std::uint8_t>().swap(bytes);
    return status;
}

ReadStatus readWholeFile(const char* path, std::string& text, std::uint64_t maxBytes) {
    text.clear();
    std::vector<std::uint8_t> bytes;
    ReadStatus status = readWholeFile(path, bytes, maxBytes);
    if (!status) return status;
    try {
        text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const std::bad_alloc&) {
        return ReadStatus{READ_NO_MEMORY, ENOMEM};
    }
    return status;
}

void setReadSizeHook(ReadSizeHook hook) { sizeHook = hook; }

bool growReadBuffer(std::vector<std::uint8_t>& bytes, std::uint64_t n) {
    return n <= SIZE_MAX && resizeBuffer(bytes, std::size_t(n));
}

ReadStatus keepBeyondSize(std::vector<std::uint8_t>& bytes, std::uint64_t& filled, std::uint64_t& capacity,
                          std::uint64_t maxBytes, std::uint8_t byte) {
    if (capacity >= maxBytes) return ReadStatus{READ_TOO_LARGE, EFBIG};
    const std::uint64_t doubled = capacity < 2048 ? 4096 : capacity * 2;
    capacity = doubled < maxBytes ? doubled : maxBytes;
    if (!growReadBuffer(bytes, capacity)) return ReadStatus{READ_NO_MEMORY, ENOMEM};
    bytes[std::size_t(filled++)] = byte;
    return ReadStatus{};
}

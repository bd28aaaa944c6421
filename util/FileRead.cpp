// The reading service's shared half: the reasons, the text form, the test hook.
#include "util/FileRead.h"

#include "util/ByteCursor.h"
#include "util/FileReadSystem.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Null means no call; both readWholeFile overloads pass it on.
ReadSizeHook sizeHook = nullptr;

}  // namespace

std::string ReadStatus::reason() const {
    switch (failure) {
    case READ_OK: return "no error";
    // With no errno recorded the text is that of EIO, since strerror(0) would describe success.
    case READ_SYSTEM: return std::strerror(systemError != 0 ? systemError : EIO);
    case READ_FOLDER: return std::strerror(EISDIR);
    case READ_NOT_REGULAR: return "not a regular file (a pipe, device or socket)";
    case READ_TOO_LARGE: return "too large to read";
    case READ_SHORT: return "the file changed while it was read";
    case READ_NO_MEMORY: return std::strerror(ENOMEM);
    }
    return "unknown error";
}

bool ReadBuffer::resize(std::size_t n) {
    // Each constructor sets exactly one of the two pointers, so text_ is valid whenever bytes_ is
    // null.
    if (bytes_) return resizeBuffer(*bytes_, n);
    try {
        text_->resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

ReadStatus readWholeFile(const char* path, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes) {
    bytes.clear();
    if (path == nullptr || *path == '\0') return ReadStatus{READ_SYSTEM, ENOENT};
    ReadStatus status = readFileFromSystem(path, ReadBuffer(bytes), maxBytes, sizeHook);
    // Swapping with an empty vector drops partly read bytes and also releases their memory, which
    // clear() would keep.
    if (!status) std::vector<std::uint8_t>().swap(bytes);
    return status;
}

ReadStatus readWholeFile(const char* path, std::string& text, std::uint64_t maxBytes) {
    text.clear();
    if (path == nullptr || *path == '\0') return ReadStatus{READ_SYSTEM, ENOENT};
    ReadStatus status = readFileFromSystem(path, ReadBuffer(text), maxBytes, sizeHook);
    if (!status) std::string().swap(text);
    return status;
}

void setReadSizeHook(ReadSizeHook hook) { sizeHook = hook; }

// Where size_t has 32 bits, the cast alone would cut a larger n down to a wrong, small size.
bool growReadBuffer(ReadBuffer& bytes, std::uint64_t n) { return n <= SIZE_MAX && bytes.resize(std::size_t(n)); }

// Both system halves call this when filled equals capacity and a one-byte probe found more data.
ReadStatus keepBeyondSize(ReadBuffer& bytes, std::uint64_t& filled, std::uint64_t& capacity,
                          std::uint64_t maxBytes, std::uint8_t byte) {
    if (capacity >= maxBytes) return ReadStatus{READ_TOO_LARGE, EFBIG};
    // A reported size of 0 grows to 4096 and 3000 to 6000, or to 5000 if that is maxBytes.
    const std::uint64_t doubled = capacity < 2048 ? 4096 : capacity * 2;
    capacity = doubled < maxBytes ? doubled : maxBytes;
    if (!growReadBuffer(bytes, capacity)) return ReadStatus{READ_NO_MEMORY, ENOMEM};
    // filled was the old capacity, and the new one is larger because capacity was below maxBytes,
    // so the index is inside the buffer.
    bytes.data()[std::size_t(filled++)] = byte;
    return ReadStatus{};
}

// The operating-system half of the reading service (FileReadPosix.cpp or FileReadWin32.cpp, chosen
// by the build): open without blocking, refuse anything but a regular file, read to the end.
#pragma once

#include "util/FileRead.h"

// The whole file into bytes (already empty); sizeKnown, when set, runs between the size and the read.
ReadStatus readFileFromSystem(const char* path, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes,
                              ReadSizeHook sizeKnown);

// Grows bytes to n, or false when the memory is not there.
bool growReadBuffer(std::vector<std::uint8_t>& bytes, std::uint64_t n);
// A byte read past the buffer's end (the file holds more than its size said): the buffer grows
// (doubling, never past maxBytes) and keeps it at filled; READ_TOO_LARGE past maxBytes.
ReadStatus keepBeyondSize(std::vector<std::uint8_t>& bytes, std::uint64_t& filled, std::uint64_t& capacity,
                          std::uint64_t maxBytes, std::uint8_t byte);

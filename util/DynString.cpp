/*
 * Keeps a NUL-terminated text in a malloc'd block whose capacity counts the NUL. The constructors
 * allocate it, assign and append enlarge it through growCapacity, and operator+ builds its result
 * from these in a temporary.
 */
#include "util/DynString.h"

#include <cstdlib>
#include <cstring>

unsigned growCapacity(unsigned capacity, unsigned needed) {
    // A zero capacity could never double; the constructors keep it at 1 or more.
    if (capacity == 0) capacity = 1;
    // Doubling comes before the test, so (8, 8) gives 16, as does (4, 9) after two rounds.
    do {
        capacity *= 2;
    } while (capacity < needed);
    return capacity;
}

DynString::DynString(unsigned capacity_) : length(0), capacity(capacity_ < 1 ? 1 : capacity_) {
    data = static_cast<char*>(std::malloc(capacity));
    data[0] = '\0';
}

// capacity reads length, which is initialised first because the class declares it first.
DynString::DynString(const char* s) : length(unsigned(std::strlen(s))), capacity(length + 1) {
    data = static_cast<char*>(std::malloc(capacity));
    std::memcpy(data, s, capacity);
}

DynString::DynString(const DynString& other) : length(other.length), capacity(other.capacity) {
    data = static_cast<char*>(std::malloc(capacity));
    std::memcpy(data, other.data, length + 1);
}

DynString::~DynString() { std::free(data); }

void DynString::assign(const DynString& other) { assign(other.data, other.length); }

void DynString::assign(const char* chars, unsigned n) {
    // Growth also when n + 1 equals the capacity: the block is never filled completely.
    if (n + 1 >= capacity) {
        capacity = growCapacity(capacity, n + 1);
        // The old characters are being replaced, so nothing is copied over, unlike append's
        // realloc.
        std::free(data);
        data = static_cast<char*>(std::malloc(capacity));
    }
    std::strncpy(data, chars, n);
    data[n] = '\0';
    length = n;
}

void DynString::append(const char* chars, unsigned n) {
    const unsigned m = length + n;
    if (m + 1 >= capacity) {
        capacity = growCapacity(capacity, m + 1);
        data = static_cast<char*>(std::realloc(data, capacity));
    }
    std::strncpy(data + length, chars, n);
    data[m] = '\0';
    length = m;
}

DynString operator+(const DynString& a, const char* s) {
    const unsigned n = unsigned(std::strlen(s));
    // For "ab" + "cd" this starts at 5; assign fits, then append needs 5 and doubles it to 10.
    DynString temp(a.length + n + 1);
    temp.assign(a);
    temp.append(s, n);
    return temp;
}

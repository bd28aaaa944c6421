// The framework's growable array: {capacity, count, data}. An append to a full array makes the
// capacity 8 when it was 0 and doubles it otherwise; elements are held by value and may move
// when the array grows. Only trivially copyable records go in (they are moved with memcpy).
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
struct GrowArray {
    static_assert(std::is_trivially_copyable_v<T>, "GrowArray moves its elements bytewise");

    unsigned capacity = 0;
    unsigned count = 0;
    T* data = nullptr;

    GrowArray() = default;
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;
    ~GrowArray() { std::free(data); }

    T& operator[](unsigned i) { return data[i]; }
    const T& operator[](unsigned i) const { return data[i]; }

    // Appends a copy of v and returns a reference to the stored element.
    T& append(const T& v) {
        if (count == capacity) grow();
        data[count] = v;
        return data[count++];
    }
    // Drops every element but keeps the block.
    void reset() { count = 0; }
    // Frees the block; the array is as new.
    void release() {
        std::free(data);
        data = nullptr;
        capacity = count = 0;
    }

private:
    void grow() {
        const unsigned next = capacity == 0 ? 8 : capacity * 2;
        void* block = std::realloc(data, size_t(next) * sizeof(T));
        if (!block) throw std::bad_alloc();
        data = static_cast<T*>(block);
        capacity = next;
    }
};

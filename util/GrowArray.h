// The framework's growable array: {capacity, count, data}. An append to a full array makes the
// capacity 8 when it was 0 and doubles it otherwise; elements are held by value and may move
// when the array grows. Only trivially copyable records go in (they are moved with realloc).
//
// Every growable array of the framework grows through growForAppend, so all of them have the one
// out-of-memory policy of the language's own allocations: std::bad_alloc, as new[] and the
// standard containers throw it (nothing is lost silently and nothing is written past a block).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

// Makes room for one more element in {capacity, count, data} when count has reached capacity.
template <typename T, typename Index>
void growForAppend(T*& data, Index& capacity, Index count) {
    static_assert(std::is_trivially_copyable_v<T>, "growable arrays move their elements bytewise");
    if (count < capacity) return;
    if (capacity > std::numeric_limits<Index>::max() / 2) throw std::bad_alloc();
    const Index next = capacity == 0 ? Index(8) : Index(capacity * 2);
    void* block = std::realloc(static_cast<void*>(data), std::size_t(next) * sizeof(T));
    if (!block) throw std::bad_alloc();
    data = static_cast<T*>(block);
    capacity = next;
}

template <typename T, typename Index = unsigned>
struct GrowArray {
    static_assert(std::is_trivially_copyable_v<T>, "GrowArray moves its elements bytewise");

    Index capacity = 0;
    Index count = 0;
    T* data = nullptr;

    GrowArray() = default;
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;
    ~GrowArray() { std::free(static_cast<void*>(data)); }

    T& operator[](Index i) { return data[i]; }
    const T& operator[](Index i) const { return data[i]; }

    // Appends a copy of v and returns a reference to the stored element.
    T& append(const T& v) {
        growForAppend(data, capacity, count);
        std::memcpy(static_cast<void*>(&data[count]), &v, sizeof(T));
        return data[count++];
    }
    // Drops every element but keeps the block.
    void reset() { count = 0; }
    // Frees the block; the array is as new.
    void release() {
        std::free(static_cast<void*>(data));
        data = nullptr;
        capacity = count = 0;
    }
};

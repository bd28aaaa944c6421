// The growable table behind every resource kind: records by value in one C-allocated block.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename Record>
struct ResourceArray {
    static_assert(std::is_trivially_copyable_v<Record>, "records move with realloc");

    int capacity = 0;
    int count = 0;
    Record* data = nullptr;

    // Copies the record to the end and returns its index. A full table grows to 8 records if it
    // was empty and to twice its capacity otherwise; records may move.
    int append(const Record& record) {
        if (count == capacity) {
            capacity = capacity == 0 ? 8 : capacity * 2;
            data = static_cast<Record*>(std::realloc(static_cast<void*>(data), sizeof(Record) * std::size_t(capacity)));
            if (data == nullptr) std::abort();  // out of memory while growing a table
        }
        std::memcpy(static_cast<void*>(&data[count]), &record, sizeof(Record));
        return count++;
    }
    bool contains(int handle) const { return handle >= 0 && handle < count; }
    Record& operator[](int handle) { return data[handle]; }
    const Record& operator[](int handle) const { return data[handle]; }
    void release() {
        std::free(static_cast<void*>(data));
        data = nullptr;
        capacity = count = 0;
    }
};

// The growable table behind every resource kind: records by value in one C-allocated block, a
// GrowArray indexed by the int handles callers hold.
#pragma once

#include "util/GrowArray.h"

template <typename Record>
struct ResourceArray : GrowArray<Record, int> {
    // Copies the record to the end and returns its index. A full table grows to 8 records if it
    // was empty and to twice its capacity otherwise; records may move.
    int append(const Record& record) {
        GrowArray<Record, int>::append(record);
        return this->count - 1;
    }
    bool contains(int handle) const { return handle >= 0 && handle < this->count; }
};

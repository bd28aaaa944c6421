/*
 * Checks the capacity arithmetic of growCapacity, then the DynString buffers built on it, where
 * capacity counts the terminating NUL and length does not.
 */
#include "util/DynString.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DynString, GrowCapacityDoublesAtLeastOnce) {
    struct Case { unsigned capacity, needed, want; };
    // Doubling comes before the comparison, so {8, 1} still gives 16, while {1, 5} goes 2, 4, 8.
    const Case cases[] = {{1, 2, 2}, {1, 5, 8}, {8, 9, 16}, {8, 16, 16}, {8, 17, 32}, {8, 1, 16}};
    for (const Case& c : cases) EXPECT_EQ(c.want, growCapacity(c.capacity, c.needed)) << c.capacity << "," << c.needed;
}

TEST(DynString, ConstructionAndCopy) {
    // A requested capacity of 0 becomes 1, which leaves room for the terminator of the empty
    // string.
    DynString empty(0u);
    EXPECT_EQ(1u, empty.capacity);
    EXPECT_STREQ("", empty.data);

    DynString s("shader.shd");
    EXPECT_EQ(10u, s.length);
    EXPECT_EQ(11u, s.capacity);
    DynString copy(s);
    EXPECT_EQ(s.capacity, copy.capacity);
    EXPECT_STREQ("shader.shd", copy.data);
    EXPECT_NE(s.data, copy.data);
}

TEST(DynString, GrowsWhenTheNeededSizeEqualsTheCapacity) {
    struct Case { unsigned capacity; const char* text; unsigned wantCapacity; };
    const Case cases[] = {
        {6, "abcd", 6},    // 4 + 1 < 6: fits
        {5, "abcd", 10},   // 4 + 1 == 5: grows anyway
        {2, "abcdefgh", 16},
    };
    // For "abcdefgh" the needed size is 8 + 1 = 9, so capacity 2 doubles through 4 and 8 to 16.
    for (const Case& c : cases) {
        DynString s(c.capacity);
        s.assign(c.text, unsigned(std::strlen(c.text)));
        EXPECT_EQ(c.wantCapacity, s.capacity) << c.text;
        EXPECT_STREQ(c.text, s.data);
    }
}

TEST(DynString, AppendKeepsContentsAndAssignStopsAtNul) {
    DynString s("Couldn't load \"");
    s.append("a.shd\"", 6);
    EXPECT_STREQ("Couldn't load \"a.shd\"", s.data);
    EXPECT_EQ(21u, s.length);
    // Growth is strict: 15 + 6 characters and the NUL need 22, and capacity must exceed that.
    EXPECT_GT(s.capacity, s.length + 1);

    DynString t(4u);
    t.assign("ab\0cd", 5);
    EXPECT_EQ(5u, t.length);
    EXPECT_STREQ("ab", t.data);
    // Length stays the 5 passed in, but copying ends at the NUL and zeros fill the rest,
    // terminator included.
    EXPECT_EQ(0, std::memcmp(t.data, "ab\0\0\0", 6));

    const DynString joined = DynString("lighting") + ".shd";
    EXPECT_STREQ("lighting.shd", joined.data);
    EXPECT_EQ(12u, joined.length);
}

}  // namespace

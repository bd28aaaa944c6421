// The drop-down list: arrows, opening and picking an item, the wheel, keys, focus and the items.
#include "gui/DropDownList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds DropDownList raw presses, wheel turns and keys, then checks the selection, open state and
// return values, mostly against tables of cases. Selections is the recording end: on each callback
// it stores the index the list holds at that moment, so a test can compare which choices were
// reported and in what order. Fixture joins the two at the fixed coordinates the press table
// relies on; the wheel, key and item tests use a bare list without a listener.
struct Selections : DropDownObserver {
    void selectionChanged(DropDownList* list) override { seen.push_back(list->getSelectedItem()); }
    std::vector<int> seen;
};

// A list at (100, 100), 192 x 36, with n items; the arrow square is x 256..292.
struct Fixture {
    // The listener is attached after the initial selection, so seen starts empty whatever
    // selectItem does. n must not exceed the four names.
    explicit Fixture(int n, int selected) : list(100, 100, 192, 36) {
        const char* names[] = {"640x480", "800x600", "1024x768", "1280x720"};
        for (int i = 0; i < n; ++i) list.addItem(names[i]);
        if (selected >= 0) list.selectItem(selected);
        list.listener = &selections;
    }
    DropDownList list;
    Selections selections;
};

// An open list keeps the selected item on the widget and stacks the others 36 pixels apart around
// it, so a press picks selected + floor((y - 100) / 36). With item 1 selected, y = 80 gives item
// 0, y = 150 gives item 2, and y = 200 gives item 3, which does not exist, so the list just
// closes. With item 0 selected, y = 90 must round down to -1; rounding towards zero would pick and
// report item 0.
TEST(DropDownList, PressesOnTheWidgetArrowsAndOpenList) {
    struct Press {
        int x, y;
    };
    struct Case {
        const char* what;
        int count, selected;
        std::vector<Press> presses;
        int selectedAfter;
        // Picking the already selected item from the open list is reported; an arrow that cannot
        // move further reports nothing.
        std::vector<int> notified;
        bool open;
    } cases[] = {
        {"upper arrow", 3, 1, {{270, 110}}, 0, {0}, false},
        {"lower arrow", 3, 1, {{270, 125}}, 2, {2}, false},
        {"upper arrow on the first item", 3, 0, {{270, 110}}, 0, {}, false},
        {"lower arrow on the last item", 3, 2, {{270, 130}}, 2, {}, false},
        {"arrow square edges are not arrows", 3, 1, {{256, 110}}, 1, {}, true},
        {"press on the text opens", 3, 1, {{150, 110}}, 1, {}, true},
        {"open, press on the item above", 3, 1, {{150, 110}, {150, 80}}, 0, {0}, false},
        {"open, press on the item below", 3, 1, {{150, 110}, {150, 150}}, 2, {2}, false},
        {"open, press on the selected item", 3, 1, {{150, 110}, {150, 120}}, 1, {1}, false},
        {"open, press below every item", 3, 1, {{150, 110}, {150, 200}}, 1, {}, false},
        {"open, press just above the first item", 3, 0, {{150, 110}, {150, 90}}, 0, {}, false},
        {"open, press far away picks the row there", 3, 1, {{150, 110}, {900, 80}}, 0, {0}, false},
        {"empty list arrows", 0, -1, {{270, 110}, {270, 130}}, -1, {}, false},
    };
    for (const Case& c : cases) {
        Fixture f(c.count, c.selected);
        for (const Press& p : c.presses) {
            EXPECT_TRUE(f.list.onMouseButton(p.x, p.y, MOUSE_LEFT, true)) << c.what;
            EXPECT_TRUE(f.list.onMouseButton(p.x, p.y, MOUSE_LEFT, false)) << c.what;
        }
        EXPECT_EQ(f.list.getSelectedItem(), c.selectedAfter) << c.what;
        EXPECT_EQ(f.selections.seen, c.notified) << c.what;
        EXPECT_EQ(f.list.open, c.open) << c.what;
        EXPECT_EQ(f.list.capturing, c.open) << c.what;  // captures while open
    }
}

TEST(DropDownList, RightButtonIsNotConsumed) {
    Fixture f(3, 1);
    EXPECT_FALSE(f.list.onMouseButton(150, 110, MOUSE_RIGHT, true));
    EXPECT_FALSE(f.list.open);
}

// A positive turn lowers the index, a negative one raises it, within 0 to count - 1. With no
// selection, a turn of -1 goes from -1 to 0, and an empty list ends at -1 even after
// selectItem(2).
TEST(DropDownList, WheelMovesUpTheListForPositiveTurnsAndClamps) {
    struct Case {
        int count, selected, scroll, after;
    } cases[] = {
        {3, 1, 3, 0}, {3, 1, -3, 2}, {3, 1, 1, 0}, {3, 1, -1, 2}, {3, -1, -1, 0}, {0, -1, 1, -1}, {0, 2, -1, -1},
    };
    for (const Case& c : cases) {
        DropDownList list(0, 0, 100, 20);
        for (int i = 0; i < c.count; ++i) list.addItem("item");
        if (c.selected >= 0) list.selectItem(c.selected);
        EXPECT_TRUE(list.onMouseWheel(0, 0, c.scroll));
        EXPECT_EQ(list.getSelectedItem(), c.after) << c.count << " " << c.selected << " " << c.scroll;
    }
}

// Escape is consumed only while there is an open list to close; Up and Down are consumed even at
// an end or on an empty list.
TEST(DropDownList, Keys) {
    struct Case {
        const char* what;
        int count, selected;
        bool startOpen;
        unsigned key;
        bool pressed;
        bool result;
        int selectedAfter;
        bool openAfter;
    } cases[] = {
        {"Enter opens", 3, 1, false, 13, true, true, 1, true},
        {"Space closes", 3, 1, true, 32, true, true, 1, false},
        {"Escape closes an open list", 3, 1, true, 27, true, true, 1, false},
        {"Escape on a closed list is not taken", 3, 1, false, 27, true, false, 1, false},
        {"Up", 3, 1, false, 38, true, true, 0, false},
        {"Down", 3, 1, false, 40, true, true, 2, false},
        {"Up at the top", 3, 0, false, 38, true, true, 0, false},
        {"Down at the bottom", 3, 2, false, 40, true, true, 2, false},
        {"Down on an empty list", 0, -1, false, 40, true, true, -1, false},
        {"releases are not taken", 3, 1, false, 13, false, false, 1, false},
        {"other keys", 3, 1, false, 65, true, false, 1, false},
    };
    for (const Case& c : cases) {
        DropDownList list(0, 0, 100, 20);
        for (int i = 0; i < c.count; ++i) list.addItem("item");
        if (c.selected >= 0) list.selectItem(c.selected);
        if (c.startOpen) list.onKey(13, true);
        EXPECT_EQ(list.onKey(c.key, c.pressed), c.result) << c.what;
        EXPECT_EQ(list.getSelectedItem(), c.selectedAfter) << c.what;
        EXPECT_EQ(list.open, c.openAfter) << c.what;
    }
}

TEST(DropDownList, FocusEitherWayCloses) {
    for (bool focused : {false, true}) {
        Fixture f(3, 1);
        f.list.onMouseButton(150, 110, MOUSE_LEFT, true);
        // Without this check, a press that failed to open the list would let the checks below pass
        // for nothing.
        ASSERT_TRUE(f.list.capturing);
        f.list.onFocus(focused);
        EXPECT_FALSE(f.list.open);
        EXPECT_FALSE(f.list.capturing);
    }
}

TEST(DropDownList, ItemsAreCopiedUniqueOnRequestAndClearedWithoutTouchingTheSelection) {
    DropDownList list(0, 0, 100, 20);
    char text[] = "800x600";
    EXPECT_EQ(list.addItem(text), 0);
    // A list that had kept the caller's pointer would now return "900x600".
    text[0] = '9';
    EXPECT_STREQ(list.getItem(0), "800x600");
    EXPECT_EQ(list.addUniqueItem("640x480"), 1);
    EXPECT_EQ(list.addUniqueItem("800x600"), 0);
    EXPECT_EQ(list.addUniqueItem("800X600"), 2);  // case-sensitive
    for (int i = 3; i < 20; ++i) EXPECT_EQ(list.addItem("more"), i);  // grows past 8 and 16
    list.selectItem(1);
    list.clearItems();
    EXPECT_EQ(list.getItemCount(), 0);
    // After a clear the selected index can lie past the end, so it does not prove that an item
    // exists.
    EXPECT_EQ(list.getSelectedItem(), 1);
    EXPECT_EQ(list.getItem(0), nullptr);
}

}  // namespace

// The X11 backend's pure tables: key symbols and XKB key names to virtual keys, refresh rates
// from mode timings, work areas and monitor order. No display is needed.
#include "platform/Platform.h"
#include "platform/MonitorGeometry.h"
#include "platform/XkbVirtualKeys.h"

#include <gtest/gtest.h>

namespace {

// Checks the pure lookup and geometry functions with literal inputs, mostly as tables of rows run
// through one loop. The key tests go from a single symbol, to the choice between a key's two
// symbols and its XKB name, to the extended flag that separates keys sharing one code. The
// geometry tests cover refresh rates, work areas and monitor order. The tests share no state, so
// they can run in any order.
TEST(X11Keys, SymbolsGiveWin32Codes) {
    struct Row {
        unsigned long sym;
        unsigned vk;
    };
    // Letters give the upper-case code whatever their case: 0x61 is 'a' and yields 'A'. Left and
    // right modifiers share one code, as 0xffe3 and 0xffe4 both give VKEY_CONTROL; the side is
    // left to isExtendedKey.
    const Row rows[] = {
        {0x0061, 'A'},           {0x005a, 'Z'},         {0x0030, '0'},        {0x0039, '9'},
        {0xffbe, VKEY_F1},       {0xffc7, VKEY_F10},    {0xffd5, VKEY_F24},   {0xff52, VKEY_UP},
        {0xff51, VKEY_LEFT},     {0xff50, VKEY_HOME},   {0xff57, VKEY_END},   {0xff55, VKEY_PRIOR},
        {0xff56, VKEY_NEXT},     {0xff63, VKEY_INSERT}, {0xffff, VKEY_DELETE}, {0xff0d, VKEY_RETURN},
        {0xff1b, VKEY_ESCAPE},   {0x0020, VKEY_SPACE},  {0xff09, VKEY_TAB},   {0xff08, VKEY_BACK},
        {0xffe1, VKEY_SHIFT},    {0xffe2, VKEY_SHIFT},  {0xffe3, VKEY_CONTROL}, {0xffe4, VKEY_CONTROL},
        {0xffe9, VKEY_MENU},     {0xffea, VKEY_MENU},   {0xffb0, VKEY_NUMPAD0}, {0xffb9, VKEY_NUMPAD0 + 9},
        {0xffab, VKEY_ADD},      {0xffad, VKEY_SUBTRACT}, {0xffaa, VKEY_MULTIPLY}, {0xffaf, VKEY_DIVIDE},
        {0xffae, VKEY_DECIMAL},  {0xff8d, VKEY_RETURN}, {0xff9e, VKEY_INSERT},  // KP_Insert: Num Lock off
        {0x003b, VKEY_OEM_1},    {0x003d, VKEY_OEM_PLUS}, {0x002c, VKEY_OEM_COMMA}, {0x002d, VKEY_OEM_MINUS},
        {0x002e, VKEY_OEM_PERIOD}, {0x002f, VKEY_OEM_2}, {0x0060, VKEY_OEM_3}, {0x005b, VKEY_OEM_4},
        {0x005c, VKEY_OEM_5},    {0x005d, VKEY_OEM_6},  {0x0027, VKEY_OEM_7},
        // No code: Cyrillic ef, a dead key, e acute, an unassigned symbol.
        {0x06c6, 0},             {0xfe51, 0},           {0x00e9, 0},          {0x12345678, 0},
    };
    for (const Row& row : rows) {
        // The trace prints the symbol in decimal, so a failure on 0xffbe shows 65470.
        SCOPED_TRACE(row.sym);
        EXPECT_EQ(virtualKeyFromKeySym(row.sym), row.vk);
    }
}

TEST(X11Keys, LayoutSymbolsFirstThenDigitsThenPosition) {
    struct Row {
        const char* what;
        unsigned long level0, level1;
        const char* name;
        unsigned vk;
    };
    // level0 is the plain symbol and level1 the shifted one. The ampersand 0x26 yields to the
    // digit 0x31 above it, so the key gives '1'. Cyrillic 0x6c6 and 0x6e6 have no code at either
    // level, so the name AC01 decides and gives 'A'. Rows with 0, 0 test the name alone.
    const Row rows[] = {
        {"US a", 0x61, 0x41, "AC01", 'A'},
        {"German z on the Y position", 0x7a, 0x5a, "AD06", 'Z'},
        {"AZERTY q on the A position", 0x71, 0x51, "AC01", 'Q'},
        {"AZERTY ampersand over 1", 0x26, 0x31, "AE01", '1'},
        {"Russian ef on the A position", 0x6c6, 0x6e6, "AC01", 'A'},
        {"Russian ha on the [ position", 0x6c8, 0x6e8, "AD11", VKEY_OEM_4},
        {"dead circumflex beside P", 0xfe52, 0xfe57, "AD11", VKEY_OEM_4},
        {"unknown key, unknown name", 0, 0, "XXXX", 0},
        {"F13 by name", 0, 0, "FK13", VKEY_F1 + 12},
        {"FK25 does not exist", 0, 0, "FK25", 0},
        {"keypad 7 by name", 0, 0, "KP7", VKEY_NUMPAD0 + 7},
        {"right alt by name", 0, 0, "RALT", VKEY_MENU},
        {"ISO extra key", 0x3c, 0x3e, "LSGT", VKEY_OEM_COMMA},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(chooseVirtualKey(row.level0, row.level1, row.name), row.vk);
    }
}

// Return (0xff0d) and keypad Enter (0xff8d) both map to VKEY_RETURN, so this flag is what tells
// them apart.
TEST(X11Keys, ExtendedKeysAsWin32MarksThem) {
    EXPECT_TRUE(isExtendedKey(0xffe4, "RCTL"));   // Control_R
    EXPECT_FALSE(isExtendedKey(0xffe3, "LCTL"));  // Control_L
    EXPECT_TRUE(isExtendedKey(0xffea, "RALT"));
    EXPECT_TRUE(isExtendedKey(0xff52, "UP"));
    EXPECT_FALSE(isExtendedKey(0xff97, "KP8"));   // KP_Up: the keypad's arrow is not extended
    EXPECT_TRUE(isExtendedKey(0xff8d, "KPEN"));
    EXPECT_FALSE(isExtendedKey(0xff0d, "RTRN"));
    // Both symbols are the digit five, first on the keypad and then in the top row.
    EXPECT_TRUE(isKeypadKeySym(0xffb5));
    EXPECT_FALSE(isKeypadKeySym(0x35));
}

TEST(X11Geometry, RefreshFromModeTimings) {
    struct Row {
        unsigned long clock;
        unsigned hTotal, vTotal;
        unsigned long flags;
        int hz;
    };
    // The rate is clock / (hTotal * vTotal), rounded to the nearest integer: 94500000 / (1376 *
    // 808) is 84.997 and must give 85. Interlaced, 74250000 / (2200 * 1125) is 30, doubled to 60.
    // Double scan, 25175000 / (800 * 525) is 59.94, halved to 29.97 and rounded to 30. The zero
    // row must give 0 instead of dividing by zero.
    const Row rows[] = {
        {148500000, 2200, 1125, 0, 60},     // 1920x1080@60
        {65000000, 1344, 806, 0, 60},       // 1024x768@60 (60.004)
        {94500000, 1376, 808, 0, 85},       // 1024x768@85
        {74250000, 2200, 1125, 0x10, 60},   // 1080i: interlaced doubles the rate
        {25175000, 800, 525, 0x20, 30},     // double scan halves it
        {0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.clock);
        EXPECT_EQ(refreshFromTimings(row.clock, row.hTotal, row.vTotal, row.flags), row.hz);
    }
}

TEST(X11Geometry, WorkAreaClippedToTheMonitor) {
    const Rect left{0, 0, 1920, 1080}, right{1920, 0, 3200, 1024};
    const Rect desktopWork{0, 30, 3200, 1024};  // one panel on top, across both monitors
    Rect a = clipWorkArea(desktopWork, left);
    EXPECT_EQ(a.top, 30);
    EXPECT_EQ(a.right, 1920);
    EXPECT_EQ(a.bottom, 1024);
    Rect b = clipWorkArea(desktopWork, right);
    EXPECT_EQ(b.left, 1920);
    EXPECT_EQ(b.right, 3200);
    // A work area that misses the monitor entirely gives back the full monitor rectangle, not an
    // empty one.
    Rect miss = clipWorkArea({0, 0, 100, 100}, right);
    EXPECT_EQ(miss.left, right.left);
    EXPECT_EQ(miss.bottom, right.bottom);
}

// The result holds indices into the input. The primary moves to the front and the others keep
// their relative order; with no primary the order is unchanged.
TEST(X11Geometry, PrimaryMonitorListsFirst) {
    EXPECT_EQ(monitorOrder({{{0, 0, 1, 1}, false}, {{1, 0, 2, 1}, true}, {{2, 0, 3, 1}, false}}), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(monitorOrder({{{0, 0, 1, 1}, false}, {{1, 0, 2, 1}, false}}), (std::vector<int>{0, 1}));
}

}  // namespace

/*
 * Translates X11 key symbols and XKB key names into Win32 virtual-key codes, and decides whether a
 * key carries the extended flag. One lookup goes by symbol, the other by physical key name, and
 * chooseVirtualKey runs them in turn, moving on whenever a step finds nothing. That chain depends
 * on 0 meaning "no code" in both lookups. Nothing here changes shared state, so the functions may
 * be called in any order.
 */
#include "platform/XkbVirtualKeys.h"

#include "platform/Platform.h"

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/keysymdef.h>

#include <cstring>

namespace {

// One symbol and its code. Several symbols may share a code, so the table can't be read backwards:
// left and right Shift both give VKEY_SHIFT. No symbol is listed twice, so the order of entries
// doesn't affect the result.
struct SymCode {
    unsigned long sym;
    unsigned vk;
};

// Named keys, keypad and US punctuation.
const SymCode kSymbols[] = {
    {XK_BackSpace, VKEY_BACK}, {XK_Tab, VKEY_TAB}, {XK_ISO_Left_Tab, VKEY_TAB}, {XK_Clear, VKEY_CLEAR},
    {XK_Return, VKEY_RETURN}, {XK_Pause, VKEY_PAUSE}, {XK_Scroll_Lock, VKEY_SCROLL}, {XK_Sys_Req, VKEY_SNAPSHOT},
    {XK_Print, VKEY_SNAPSHOT}, {XK_Escape, VKEY_ESCAPE}, {XK_Delete, VKEY_DELETE}, {XK_Home, VKEY_HOME},
    {XK_Left, VKEY_LEFT}, {XK_Up, VKEY_UP}, {XK_Right, VKEY_RIGHT}, {XK_Down, VKEY_DOWN},
    {XK_Page_Up, VKEY_PRIOR}, {XK_Page_Down, VKEY_NEXT}, {XK_End, VKEY_END}, {XK_Begin, VKEY_CLEAR},
    {XK_Insert, VKEY_INSERT}, {XK_Menu, VKEY_APPS}, {XK_Num_Lock, VKEY_NUMLOCK}, {XK_Caps_Lock, VKEY_CAPITAL},
    {XK_Shift_L, VKEY_SHIFT}, {XK_Shift_R, VKEY_SHIFT}, {XK_Control_L, VKEY_CONTROL}, {XK_Control_R, VKEY_CONTROL},
    {XK_Alt_L, VKEY_MENU}, {XK_Alt_R, VKEY_MENU}, {XK_Meta_L, VKEY_MENU}, {XK_Meta_R, VKEY_MENU},
    {XK_ISO_Level3_Shift, VKEY_MENU}, {XK_Super_L, VKEY_LWIN}, {XK_Super_R, VKEY_RWIN}, {XK_space, VKEY_SPACE},
    // Keypad with Num Lock on, then its navigation meanings with Num Lock off (Win32 does the same).
    {XK_KP_0, VKEY_NUMPAD0}, {XK_KP_1, VKEY_NUMPAD0 + 1}, {XK_KP_2, VKEY_NUMPAD0 + 2}, {XK_KP_3, VKEY_NUMPAD0 + 3},
    {XK_KP_4, VKEY_NUMPAD0 + 4}, {XK_KP_5, VKEY_NUMPAD0 + 5}, {XK_KP_6, VKEY_NUMPAD0 + 6}, {XK_KP_7, VKEY_NUMPAD0 + 7},
    {XK_KP_8, VKEY_NUMPAD0 + 8}, {XK_KP_9, VKEY_NUMPAD0 + 9}, {XK_KP_Decimal, VKEY_DECIMAL},
    {XK_KP_Separator, VKEY_SEPARATOR}, {XK_KP_Multiply, VKEY_MULTIPLY}, {XK_KP_Add, VKEY_ADD},
    {XK_KP_Subtract, VKEY_SUBTRACT}, {XK_KP_Divide, VKEY_DIVIDE}, {XK_KP_Enter, VKEY_RETURN},
    {XK_KP_Equal, VKEY_OEM_PLUS}, {XK_KP_Space, VKEY_SPACE}, {XK_KP_Tab, VKEY_TAB},
    {XK_KP_Insert, VKEY_INSERT}, {XK_KP_Delete, VKEY_DELETE}, {XK_KP_Home, VKEY_HOME}, {XK_KP_End, VKEY_END},
    {XK_KP_Page_Up, VKEY_PRIOR}, {XK_KP_Page_Down, VKEY_NEXT}, {XK_KP_Left, VKEY_LEFT}, {XK_KP_Right, VKEY_RIGHT},
    {XK_KP_Up, VKEY_UP}, {XK_KP_Down, VKEY_DOWN}, {XK_KP_Begin, VKEY_CLEAR},
    // US punctuation (both characters of each key).
    {XK_semicolon, VKEY_OEM_1}, {XK_colon, VKEY_OEM_1}, {XK_equal, VKEY_OEM_PLUS}, {XK_plus, VKEY_OEM_PLUS},
    {XK_comma, VKEY_OEM_COMMA}, {XK_less, VKEY_OEM_COMMA}, {XK_minus, VKEY_OEM_MINUS}, {XK_underscore, VKEY_OEM_MINUS},
    {XK_period, VKEY_OEM_PERIOD}, {XK_greater, VKEY_OEM_PERIOD}, {XK_slash, VKEY_OEM_2}, {XK_question, VKEY_OEM_2},
    {XK_grave, VKEY_OEM_3}, {XK_asciitilde, VKEY_OEM_3}, {XK_bracketleft, VKEY_OEM_4}, {XK_braceleft, VKEY_OEM_4},
    {XK_backslash, VKEY_OEM_5}, {XK_bar, VKEY_OEM_5}, {XK_bracketright, VKEY_OEM_6}, {XK_braceright, VKEY_OEM_6},
    {XK_apostrophe, VKEY_OEM_7}, {XK_quotedbl, VKEY_OEM_7},
};

// One physical key and its code. The name is the full XKB name without padding, since the lookup
// compares whole strings.
struct NameCode {
    const char* name;
    unsigned vk;
};

// XKB key names (xkeyboard-config's evdev keycodes) and the US layout's code at each position.
const NameCode kNames[] = {
    {"TLDE", VKEY_OEM_3}, {"AE01", '1'}, {"AE02", '2'}, {"AE03", '3'}, {"AE04", '4'}, {"AE05", '5'},
    {"AE06", '6'}, {"AE07", '7'}, {"AE08", '8'}, {"AE09", '9'}, {"AE10", '0'}, {"AE11", VKEY_OEM_MINUS},
    {"AE12", VKEY_OEM_PLUS}, {"AD01", 'Q'}, {"AD02", 'W'}, {"AD03", 'E'}, {"AD04", 'R'}, {"AD05", 'T'},
    {"AD06", 'Y'}, {"AD07", 'U'}, {"AD08", 'I'}, {"AD09", 'O'}, {"AD10", 'P'}, {"AD11", VKEY_OEM_4},
    {"AD12", VKEY_OEM_6}, {"AC01", 'A'}, {"AC02", 'S'}, {"AC03", 'D'}, {"AC04", 'F'}, {"AC05", 'G'},
    {"AC06", 'H'}, {"AC07", 'J'}, {"AC08", 'K'}, {"AC09", 'L'}, {"AC10", VKEY_OEM_1}, {"AC11", VKEY_OEM_7},
    {"AB01", 'Z'}, {"AB02", 'X'}, {"AB03", 'C'}, {"AB04", 'V'}, {"AB05", 'B'}, {"AB06", 'N'},
    {"AB07", 'M'}, {"AB08", VKEY_OEM_COMMA}, {"AB09", VKEY_OEM_PERIOD}, {"AB10", VKEY_OEM_2},
    {"BKSL", VKEY_OEM_5}, {"LSGT", VKEY_OEM_102}, {"SPCE", VKEY_SPACE}, {"ESC", VKEY_ESCAPE},
    {"RTRN", VKEY_RETURN}, {"TAB", VKEY_TAB}, {"BKSP", VKEY_BACK}, {"INS", VKEY_INSERT}, {"DELE", VKEY_DELETE},
    {"RGHT", VKEY_RIGHT}, {"LEFT", VKEY_LEFT}, {"DOWN", VKEY_DOWN}, {"UP", VKEY_UP}, {"PGUP", VKEY_PRIOR},
    {"PGDN", VKEY_NEXT}, {"HOME", VKEY_HOME}, {"END", VKEY_END}, {"CAPS", VKEY_CAPITAL}, {"SCLK", VKEY_SCROLL},
    {"NMLK", VKEY_NUMLOCK}, {"PRSC", VKEY_SNAPSHOT}, {"PAUS", VKEY_PAUSE}, {"LFSH", VKEY_SHIFT},
    {"RTSH", VKEY_SHIFT}, {"LCTL", VKEY_CONTROL}, {"RCTL", VKEY_CONTROL}, {"LALT", VKEY_MENU}, {"RALT", VKEY_MENU},
    {"LVL3", VKEY_MENU}, {"LWIN", VKEY_LWIN}, {"RWIN", VKEY_RWIN}, {"COMP", VKEY_APPS}, {"MENU", VKEY_APPS},
    {"KP0", VKEY_NUMPAD0}, {"KP1", VKEY_NUMPAD0 + 1}, {"KP2", VKEY_NUMPAD0 + 2}, {"KP3", VKEY_NUMPAD0 + 3},
    {"KP4", VKEY_NUMPAD0 + 4}, {"KP5", VKEY_NUMPAD0 + 5}, {"KP6", VKEY_NUMPAD0 + 6}, {"KP7", VKEY_NUMPAD0 + 7},
    {"KP8", VKEY_NUMPAD0 + 8}, {"KP9", VKEY_NUMPAD0 + 9}, {"KPDL", VKEY_DECIMAL}, {"KPDV", VKEY_DIVIDE},
    {"KPMU", VKEY_MULTIPLY}, {"KPSU", VKEY_SUBTRACT}, {"KPAD", VKEY_ADD}, {"KPEN", VKEY_RETURN},
    {"KPEQ", VKEY_OEM_PLUS},
};

}  // namespace

// Tries the contiguous ranges by arithmetic, then scans the table for the rest.
unsigned virtualKeyFromKeySym(unsigned long sym) {
    // Both letter cases give the same code: XK_c is 2 above XK_a, so it becomes 'A' + 2 = 'C', as
    // XK_C does on the next line.
    if (sym >= XK_a && sym <= XK_z) return unsigned(sym - XK_a + 'A');
    if (sym >= XK_A && sym <= XK_Z) return unsigned(sym - XK_A + 'A');
    if (sym >= XK_0 && sym <= XK_9) return unsigned(sym - XK_0 + '0');
    // Needs the function-key codes to be consecutive, as the symbols are: XK_F5 gives VKEY_F1 + 4.
    if (sym >= XK_F1 && sym <= XK_F24) return unsigned(sym - XK_F1 + VKEY_F1);
    for (const SymCode& entry : kSymbols)
        if (entry.sym == sym) return entry.vk;
    // No table entry may use 0 as its code, because chooseVirtualKey would take it for a miss.
    return 0;
}

unsigned virtualKeyFromKeyName(std::string_view name) {
    // Function keys are FK01..FK24.
    if (name.size() == 4 && name.substr(0, 2) == "FK" && name[2] >= '0' && name[2] <= '2' && name[3] >= '0' && name[3] <= '9') {
        // The test above has limited the characters to digits, so "FK12" gives 1 * 10 + 2 = 12 and
        // the code VKEY_F1 + 11.
        int n = (name[2] - '0') * 10 + (name[3] - '0');
        if (n >= 1 && n <= 24) return VKEY_F1 + unsigned(n - 1);
        // FK00 and FK25 to FK29 pass the pattern but name no key handled here.
        return 0;
    }
    // The comparison includes the length, so a three-letter name such as "ESC" must arrive without
    // the trailing NUL of XKB's four-byte name field.
    for (const NameCode& entry : kNames)
        if (name == entry.name) return entry.vk;
    return 0;
}

unsigned chooseVirtualKey(unsigned long level0, unsigned long level1, std::string_view keyName) {
    // The layout's own symbol wins over the position: on AZERTY the key AD01 yields XK_a and so
    // 'A', where its name alone would give 'Q'.
    if (unsigned vk = virtualKeyFromKeySym(level0)) return vk;
    // Reached only when level 0 has no code. AZERTY's AE01 has an ampersand there, which is not in
    // the table, and XK_1 at level 1, so the result is '1'.
    if (level1 >= XK_0 && level1 <= XK_9) return unsigned(level1 - XK_0 + '0');
    // A Cyrillic letter at AC01 ends up here and gives 'A', which keeps shortcuts usable on
    // non-Latin layouts.
    return virtualKeyFromKeyName(keyName);
}

// The range follows the numeric order of the symbols, so it also covers keypad Enter and the
// operators; XK_KP_Equal lies above XK_KP_9 and gives false.
bool isKeypadKeySym(unsigned long sym) { return sym >= XK_KP_Space && sym <= XK_KP_9; }

// The symbol selects the candidates and the name then rules out keypad positions: XK_Home on
// "HOME" is extended, on "KP7" it is not. An empty name rules nothing out.
bool isExtendedKey(unsigned long sym, std::string_view name) {
    switch (sym) {
        case XK_Control_R:
        case XK_Alt_R:
        case XK_ISO_Level3_Shift:
        case XK_Insert:
        case XK_Delete:
        case XK_Home:
        case XK_End:
        case XK_Page_Up:
        case XK_Page_Down:
        case XK_Left:
        case XK_Right:
        case XK_Up:
        case XK_Down:
        // Keypad Enter and Divide have names that start with "KP", so the return below has to
        // exempt them by symbol.
        case XK_KP_Enter:
        case XK_KP_Divide:
        case XK_Num_Lock:
        case XK_Super_L:
        case XK_Super_R:
        case XK_Menu:
        case XK_Print:
            // The navigation symbols of the keypad (Num Lock off) are not extended; the block's are.
            return !(name.size() >= 2 && name.substr(0, 2) == "KP") || sym == XK_KP_Enter || sym == XK_KP_Divide;
        // The keypad's own navigation symbols, such as XK_KP_Home, land here, as does right Shift.
        default:
            return false;
    }
}

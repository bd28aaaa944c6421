/*
 * Turns a virtual-key code into the text a message shows: computed names for the regular ranges
 * first, then a table search, then a hexadecimal fallback, so every code gets some text.
 */
#include "app/KeyNames.h"

#include "platform/Platform.h"

#include <cstdio>

std::string virtualKeyName(unsigned key) {
    // The function keys have consecutive codes, so the number is the distance from F1 plus one:
    // VKEY_F1 + 8 gives "F9".
    if (key >= VKEY_F1 && key <= VKEY_F24) return "F" + std::to_string(key - VKEY_F1 + 1);
    // Letter and digit keys use their ASCII character as the code, so 0x41 is "A" without a table
    // row.
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, char(key));
    if (key >= VKEY_NUMPAD0 && key <= VKEY_NUMPAD0 + 9) return "Keypad " + std::to_string(key - VKEY_NUMPAD0);
    struct Named {
        unsigned key;
        const char* name;
    } static const names[] = {
        {VKEY_BACK, "Backspace"}, {VKEY_TAB, "Tab"},         {VKEY_RETURN, "Enter"},     {VKEY_SHIFT, "Shift"},
        {VKEY_CONTROL, "Ctrl"},   {VKEY_MENU, "Alt"},        {VKEY_PAUSE, "Pause"},      {VKEY_CAPITAL, "Caps Lock"},
        {VKEY_ESCAPE, "Escape"},  {VKEY_SPACE, "Space"},     {VKEY_PRIOR, "Page Up"},    {VKEY_NEXT, "Page Down"},
        {VKEY_END, "End"},        {VKEY_HOME, "Home"},       {VKEY_LEFT, "Left"},        {VKEY_UP, "Up"},
        {VKEY_RIGHT, "Right"},    {VKEY_DOWN, "Down"},       {VKEY_SNAPSHOT, "Print"},   {VKEY_INSERT, "Insert"},
        {VKEY_DELETE, "Delete"},  {VKEY_LSHIFT, "Left Shift"}, {VKEY_RSHIFT, "Right Shift"},
        {VKEY_LCONTROL, "Left Ctrl"}, {VKEY_RCONTROL, "Right Ctrl"}, {VKEY_LMENU, "Left Alt"}, {VKEY_RMENU, "Right Alt"},
        {VKEY_MULTIPLY, "Keypad *"}, {VKEY_ADD, "Keypad +"}, {VKEY_SUBTRACT, "Keypad -"}, {VKEY_DECIMAL, "Keypad ."},
        {VKEY_DIVIDE, "Keypad /"}, {VKEY_NUMLOCK, "Num Lock"}, {VKEY_SCROLL, "Scroll Lock"},
    };
    for (const Named& n : names)
        if (n.key == key) return n.name;
    // The longest result, "key 0x" with eight hex digits and the terminator, takes 15 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "key 0x%02X", key);
    return text;
}

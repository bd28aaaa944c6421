// X11 keys to Windows virtual-key codes, as pure functions over key symbols and XKB key names so
// the tables are tested without a display. Key symbols are X11 KeySym values (X11/keysymdef.h).
#pragma once

#include <string_view>

// The code Win32 gives a key whose symbol (at shift level 0 of the active group) is this: letters
// and digits give their upper-case character, named keys the code of their function, US
// punctuation its OEM code. 0 for a symbol with no code (another script, dead keys, ...).
unsigned virtualKeyFromKeySym(unsigned long keysym);

// The code of the key at this physical position, by its XKB name ("AC01" is where A is on a US
// keyboard); the fallback when the layout's symbol has no code. 0 for an unknown name.
unsigned virtualKeyFromKeyName(std::string_view name);

// The code of a key from its symbols at shift levels 0 and 1 of the active group and its XKB
// name, in that order of preference: a level-0 symbol with a code; a digit at level 1 (the top
// row of layouts such as AZERTY has symbols at level 0 and digits at level 1); the key's position.
unsigned chooseVirtualKey(unsigned long level0, unsigned long level1, std::string_view keyName);

// Keypad keys whose code depends on Num Lock: their symbol must be read with the event's state.
bool isKeypadKeySym(unsigned long keysym);

// Win32's extended-key flag (bit 24 of lParam) for the key: right Ctrl and Alt, the navigation
// block, arrows, keypad Enter and Divide, Num Lock, the Windows and menu keys.
bool isExtendedKey(unsigned long keysym, std::string_view keyName);

// The names of virtual-key codes as a keyboard shows them ("F9", "Space", "Left", "A"), for the
// messages about key bindings.
#pragma once

#include <string>

// "F1" to "F24", "A" to "Z", "0" to "9", "Space", "Enter", "Ctrl", the arrows, ...; any other
// code as "key 0xNN".
std::string virtualKeyName(unsigned key);

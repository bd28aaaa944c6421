// Helpers of the T3D map reader (Model::loadT3d).
#pragma once

class Tokenizer;

// One number: a "-" or "+" token followed by the number token, or the number token alone, read
// with isIdentChar; the value is atof's. At the end of the text the value is 0. UnrealEd's own
// spellings read as it means them: an exponent right after the digits ("+1.536000e+03") and the
// zero padding before a signed number ("+000-0.000000" is -0).
float readFloat(Tokenizer& tok);
// 'A'..'Z', 'a'..'z', '-', '.', '_' and every byte of 128 and above (names in other alphabets,
// UTF-8 after a UTF-16 map is transcoded): with digits, the characters of a texture name.
bool isTextureNameChar(char c);

// Helpers of the T3D map reader (Model::loadT3d).
#pragma once

class Tokenizer;

// One number: a "-" or "+" token followed by the number token, or the number token alone, read
// with isIdentChar; the value is atof's. At the end of the text the value is 0.
float readFloat(Tokenizer& tok);
// 'A'..'Z', 'a'..'z', '-', '.', '_': with the tokenizer's rule that words continue over digits,
// a texture name may hold digits after its first character.
bool isTextureNameChar(char c);

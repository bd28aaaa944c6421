// Feeds arbitrary bytes to the tokenizer as its text, cutting with both kinds of predicate.
#include "util/Tokenizer.h"

#include <cstdint>

static bool isNameChar(char c) { return isIdentChar(c) || c == '.' || c == '-'; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tokenizer tok(size % 4 + 1);
    if (!tok.loadText(reinterpret_cast<const char*>(data), size)) return 0;
    unsigned n = 0;
    while (tok.nextToken((n++ & 1) ? isNameChar : isIdentChar)) {
        // A token is never empty and never reaches past the text (an embedded NUL is a token of its own).
        if (tok.cursor <= tok.tokenStart || tok.cursor > tok.textLength) __builtin_trap();
    }
    if (tok.advance(isIdentChar)) __builtin_trap();  // the end stays the end
    return 0;
}

// Feeds arbitrary bytes to the tokenizer through a file, cutting with both kinds of predicate.
#include "util/Tokenizer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

static bool isNameChar(char c) { return isIdentChar(c) || c == '.' || c == '-'; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/velmo_fuzz_tokenizer_" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    Tokenizer tok(size % 4 + 1);
    if (!tok.loadFile(path.c_str())) return 0;
    unsigned n = 0;
    while (tok.nextToken((n++ & 1) ? isNameChar : isIdentChar)) {
        // A token is never empty and never reaches past the text (an embedded NUL is a token of its own).
        if (tok.cursor <= tok.tokenStart || tok.cursor > tok.textLength) __builtin_trap();
    }
    if (tok.advance(isIdentChar)) __builtin_trap();  // the end stays the end
    return 0;
}

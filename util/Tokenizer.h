// Reads a whole text file and cuts it into tokens on demand. Each token is handed out as a
// NUL-terminated copy in a small ring of reusable buffers: a token stays valid until ringSize
// further tokens have been handed out.
#pragma once

#include <cstddef>

// The longest text a tokenizer holds (positions are unsigned).
constexpr std::size_t TOKENIZER_MAX_BYTES = std::size_t(1) << 30;

// (Defined here so the scans over every character of a map inline them.)
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isIdentChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

class Tokenizer {
public:
    explicit Tokenizer(unsigned ringSize);
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;
    ~Tokenizer();

    // Replaces any text held by the whole file plus a NUL; false, holding no text, if it can't be
    // read completely (through the reading service: regular files of at most TOKENIZER_MAX_BYTES).
    bool loadFile(const char* path);
    // The same for text in memory (size bytes, which may hold NULs), copied; false, holding no
    // text, past TOKENIZER_MAX_BYTES.
    bool loadText(const char* data, std::size_t size);
    // The same for a text followed by a NUL at data[size] (a std::string's), used where it stands
    // instead of copied: it must stay there, unchanged, while the tokenizer reads it. The tokenizer
    // never writes to it.
    bool borrowText(const char* data, std::size_t size);
    // Replaces any text held by owned (from new[], length bytes and a NUL), which the tokenizer
    // then frees.
    void takeText(char* owned, unsigned length);
    void rewind();
    // Finds the next token and records its bounds without copying it; false when only blanks remain.
    // A token is a number (digits and dots), a word (isWordChar, then also digits) or one character.
    bool advance(bool (*isWordChar)(char));
    // The next token copied into the next ring buffer, or null at the end of the text.
    char* nextToken(bool (*isWordChar)(char));
    // Moves to the next ring slot and returns its buffer, replaced first if smaller than size.
    char* tokenBuffer(unsigned size);

    struct Slot {
        char* buffer;
        unsigned size;
    };

    char* text;
    bool ownsText = true;  // false for borrowed text, which is not freed
    unsigned textLength;
    unsigned tokenStart;
    unsigned cursor;
    unsigned ringIndex;
    unsigned ringSize;
    Slot* ring;
};

#include "util/Tokenizer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

Tokenizer::Tokenizer(unsigned ringSize_)
    : text(nullptr), textLength(0), tokenStart(0), cursor(0), ringIndex(0), ringSize(ringSize_) {
    ring = new Slot[ringSize];
    for (unsigned i = 0; i < ringSize; i++) ring[i] = Slot{nullptr, 0};
}

Tokenizer::~Tokenizer() {
    for (unsigned i = 0; i < ringSize; i++) delete[] ring[i].buffer;
    delete[] ring;
    delete[] text;
}

bool Tokenizer::loadFile(const char* path) {
    delete[] text;
    text = nullptr;
    textLength = 0;
    rewind();

    // A folder opens on some systems but has no meaningful size: unreadable, like a missing file.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return false;
    }
    text = new char[size_t(size) + 1];
    // A short read keeps what arrived; the NUL goes after it so the scans stay inside the text.
    const size_t got = std::fread(text, 1, size_t(size), file);
    std::fclose(file);
    textLength = unsigned(got);
    text[textLength] = '\0';
    return true;
}

void Tokenizer::rewind() { cursor = 0; }

bool Tokenizer::advance(bool (*isWordChar)(char)) {
    tokenStart = cursor;
    while (tokenStart < textLength && isBlank(text[tokenStart])) tokenStart++;
    cursor = tokenStart + 1;
    if (tokenStart >= textLength) return false;  // and so does every later call

    const char c = text[tokenStart];
    if (isDecimalDigit(c)) {
        while (isDecimalDigit(text[cursor]) || text[cursor] == '.') cursor++;
    } else if (isWordChar(c)) {
        while (isWordChar(text[cursor]) || isDecimalDigit(text[cursor])) cursor++;
    }
    return true;
}

char* Tokenizer::nextToken(bool (*isWordChar)(char)) {
    if (!advance(isWordChar)) return nullptr;
    const unsigned n = cursor - tokenStart;
    char* b = tokenBuffer(n + 1);
    std::memcpy(b, text + tokenStart, n);
    b[n] = '\0';
    return b;
}

char* Tokenizer::tokenBuffer(unsigned size) {
    ringIndex = (ringIndex + 1 < ringSize) ? ringIndex + 1 : 0;
    Slot& slot = ring[ringIndex];
    if (slot.size < size) {
        delete[] slot.buffer;
        slot.buffer = new char[size];
        slot.size = size;
    }
    return slot.buffer;
}

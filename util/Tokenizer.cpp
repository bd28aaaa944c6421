/*
 * Holds one text and cuts it into tokens on demand. Each loader first drops the old text through
 * takeText, which also rewinds, so a failed load leaves an empty text. advance sets tokenStart and
 * cursor around the next token, and nextToken copies that span into a buffer from tokenBuffer. The
 * scans stop at the NUL at text[textLength], so isWordChar must reject NUL.
 */
#include "util/Tokenizer.h"

#include "util/FileRead.h"

#include <cstring>
#include <string>


Tokenizer::Tokenizer(unsigned ringSize_)
    : text(nullptr), textLength(0), tokenStart(0), cursor(0), ringIndex(0), ringSize(ringSize_) {
    ring = new Slot[ringSize];
    for (unsigned i = 0; i < ringSize; i++) ring[i] = Slot{nullptr, 0};
}

Tokenizer::~Tokenizer() {
    for (unsigned i = 0; i < ringSize; i++) delete[] ring[i].buffer;
    delete[] ring;
    if (ownsText) delete[] text;
}

bool Tokenizer::loadFile(const char* path) {
    std::string bytes;
    if (readWholeFile(path, bytes, TOKENIZER_MAX_BYTES)) return loadText(bytes.data(), bytes.size());
    loadText(nullptr, TOKENIZER_MAX_BYTES + 1);  // holds no text
    return false;
}

// Null with length 0 is allowed: advance then fails its length test before it reads text.
void Tokenizer::takeText(char* owned, unsigned length) {
    if (ownsText) delete[] text;
    text = owned;
    ownsText = true;
    textLength = length;
    rewind();
}

bool Tokenizer::borrowText(const char* data, std::size_t size) {
    takeText(nullptr, 0);
    // data[size] is read only after the size and null tests; without a NUL there the text is
    // copied, as loadText adds one.
    if (size > TOKENIZER_MAX_BYTES || data == nullptr || data[size] != '\0') return loadText(data, size);
    text = const_cast<char*>(data);  // read only, never written
    ownsText = false;
    textLength = unsigned(size);
    return true;
}

bool Tokenizer::loadText(const char* data, std::size_t size) {
    takeText(nullptr, 0);
    if (size > TOKENIZER_MAX_BYTES) return false;
    // The NUL goes after the text so the scans stay inside it.
    text = new char[size + 1];
    if (size > 0) std::memcpy(text, data, size);
    textLength = unsigned(size);
    text[textLength] = '\0';
    return true;
}

void Tokenizer::rewind() { cursor = 0; }

bool Tokenizer::advance(bool (*isWordChar)(char)) {
    tokenStart = cursor;
    while (tokenStart < textLength && isBlank(text[tokenStart])) tokenStart++;
    // One character is taken up front, so one that starts no number or word stands alone: "-1.5
    // a2" gives "-", "1.5" and "a2".
    cursor = tokenStart + 1;
    if (tokenStart >= textLength) return false;  // and so does every later call

    const char c = text[tokenStart];
    if (isDecimalDigit(c)) {
        while (isDecimalDigit(text[cursor]) || text[cursor] == '.') cursor++;
    } else if (isWordChar == isIdentChar) {  // the usual case, without a call per character
        if (isIdentChar(c)) {
            while (isIdentChar(text[cursor]) || isDecimalDigit(text[cursor])) cursor++;
        }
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

// The index moves before use, so a ring of 4 fills slots 1, 2, 3, 0. A replaced buffer's old
// contents are not kept.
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

#include "util/Tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <vector>

namespace {

bool isNameChar(char c) { return isIdentChar(c) || c == '.'; }

// A text file in the test's working directory, removed afterwards.
class TextFile {
public:
    explicit TextFile(const std::string& contents) : path_("tokenizer_" + std::to_string(getpid()) + ".txt") {
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
    }
    ~TextFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

std::vector<std::string> tokensOf(const std::string& text, bool (*pred)(char)) {
    TextFile file(text);
    Tokenizer tok(1);
    EXPECT_TRUE(tok.loadFile(file.path()));
    std::vector<std::string> out;
    while (const char* t = tok.nextToken(pred)) out.push_back(t);
    return out;
}

TEST(Tokenizer, CutsNumbersWordsAndPunctuation) {
    using Tokens = std::vector<std::string>;
    struct Case { const char* text; bool (*pred)(char); Tokens want; };
    const Case cases[] = {
        {"Begin Polygon", isIdentChar, {"Begin", "Polygon"}},
        {"+00128.000000,-00064.5", isIdentChar, {"+", "00128.000000", ",", "-", "00064.5"}},
        {"TextureU 1e5", isIdentChar, {"TextureU", "1", "e5"}},
        {"Walls.Stone_3", isIdentChar, {"Walls", ".", "Stone_3"}},
        {"Walls.Stone_3", isNameChar, {"Walls.Stone_3"}},
        {"1.5.3\r\n\tx", isIdentChar, {"1.5.3", "x"}},
        {"a\xC3\xA9", isIdentChar, {"a", "\xC3", "\xA9"}},  // bytes above 127 are single tokens
        {" \t\r\n ", isIdentChar, {}},
        {"", isIdentChar, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, tokensOf(c.text, c.pred)) << "text: " << c.text;
}

// A text followed by its NUL (a string's) is read where it stands, NULs inside it included, and
// gives the tokens the copied text gives; a buffer without the NUL after it is copied.
TEST(Tokenizer, BorrowedTextIsReadInPlace) {
    const std::string text("Begin\0Polygon 12.5,x", 20);
    Tokenizer borrowed(1), copied(1);
    ASSERT_TRUE(borrowed.borrowText(text.c_str(), text.size()));
    ASSERT_TRUE(copied.loadText(text.data(), text.size()));
    EXPECT_EQ(borrowed.text, text.c_str());
    std::vector<std::string> a, b;
    while (const char* t = borrowed.nextToken(isIdentChar)) a.push_back(t);
    while (const char* t = copied.nextToken(isIdentChar)) b.push_back(t);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), 6u);  // Begin, the NUL, Polygon, 12.5, ",", x
    const char unterminated[3] = {'a', 'b', 'c'};
    Tokenizer fromBuffer(1);
    ASSERT_TRUE(fromBuffer.borrowText(unterminated, 2));  // unterminated[2] is no NUL
    EXPECT_NE(fromBuffer.text, unterminated);
    EXPECT_STREQ(fromBuffer.nextToken(isIdentChar), "ab");
}

TEST(Tokenizer, AdvanceRecordsBoundsAndStaysAtTheEnd) {
    TextFile file("  Begin  ");
    Tokenizer tok(1);
    ASSERT_TRUE(tok.loadFile(file.path()));
    ASSERT_TRUE(tok.advance(isIdentChar));
    EXPECT_EQ(2u, tok.tokenStart);
    EXPECT_EQ(7u, tok.cursor);
    EXPECT_FALSE(tok.advance(isIdentChar));
    EXPECT_FALSE(tok.advance(isIdentChar));
    EXPECT_EQ(nullptr, tok.nextToken(isIdentChar));
    tok.rewind();
    EXPECT_STREQ("Begin", tok.nextToken(isIdentChar));
}

TEST(Tokenizer, RingKeepsRecentTokensAndReusesBuffers) {
    TextFile file("one two three six abcdefghijkl");
    Tokenizer tok(3);
    ASSERT_TRUE(tok.loadFile(file.path()));
    char* first = tok.nextToken(isIdentChar);
    tok.nextToken(isIdentChar);
    tok.nextToken(isIdentChar);
    EXPECT_STREQ("one", first);  // two more tokens leave it alone
    char* fourth = tok.nextToken(isIdentChar);
    EXPECT_EQ(first, fourth);  // a shorter token reuses the slot's buffer
    EXPECT_STREQ("six", first);
    const unsigned slot = tok.ringIndex;
    char* longer = tok.nextToken(isIdentChar);
    EXPECT_STREQ("abcdefghijkl", longer);
    EXPECT_EQ(13u, tok.ring[(slot + 1) % 3].size);  // replaced by a buffer of exactly the size

    // A ring of one: every token overwrites the last.
    Tokenizer single(1);
    ASSERT_TRUE(single.loadFile(file.path()));
    char* a = single.nextToken(isIdentChar);
    char* b = single.nextToken(isIdentChar);
    EXPECT_EQ(a, b);
    EXPECT_STREQ("two", a);
}

TEST(Tokenizer, MissingFileHoldsNoText) {
    TextFile file("Begin");
    Tokenizer tok(1);
    ASSERT_TRUE(tok.loadFile(file.path()));
    EXPECT_FALSE(tok.loadFile("no/such/file.t3d"));
    EXPECT_EQ(nullptr, tok.text);
    EXPECT_EQ(0u, tok.textLength);
    EXPECT_EQ(nullptr, tok.nextToken(isIdentChar));
    EXPECT_FALSE(tok.loadFile("."));  // a folder opens on Linux but is no text file
#ifndef _WIN32
    // A pipe nobody writes to and an endless device are refused at once.
    const std::string pipe = std::string(file.path()) + ".pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(tok.loadFile(pipe.c_str()));
    std::remove(pipe.c_str());
    EXPECT_FALSE(tok.loadFile("/dev/zero"));
    EXPECT_EQ(nullptr, tok.text);
#endif
}

}  // namespace

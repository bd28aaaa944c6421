/*
 * Checks how T3D map text is turned into a Model's vertex streams, index lists and batches, and
 * what is reported when a map is damaged, unreadable or empty. Small builders write polygon blocks
 * as text; most tests put that text in a temporary file, load it and compare the resulting arrays
 * with values worked out by hand. The fixture swaps in a message handler for the length of each
 * test, and its records land in one shared list that SetUp empties and table tests clear again
 * when they count messages. Streams 0 and 1 hold a position and a texture coordinate for each
 * vertex, while 2, 3 and 4 hold one tangent, binormal and normal for each polygon, so the value
 * count of stream 4 serves throughout as the number of polygons kept.
 */
#include "LevelMaps.h"
#include "level/LightMapCache.h"
#include "level/Model.h"
#include "level/T3d.h"
#include "level/T3dMap.h"
#include "util/ErrorMessage.h"
#include "util/Tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <random>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Lives at namespace scope because the handler is a plain function that receives just the text,
// with no pointer through which it could reach the fixture.
std::vector<std::string> messages;
void recordMessage(const char* text) { messages.push_back(text); }

class T3dLoader : public ::testing::Test {
protected:
    void SetUp() override {
        messages.clear();
        // The handler that was installed before is kept so that TearDown can put it back;
        // otherwise later tests would go on writing into this list.
        previous_ = setErrorMessageHandler(recordMessage);
    }
    void TearDown() override { setErrorMessageHandler(previous_); }

    // Loads the text with the given skip switches into model; returns loadT3d's result.
    bool load(const std::string& text, Model& model, bool portals = true, bool invisible = true, bool twoSided = false,
              float scale = 1.0f) {
        // The file object stays in scope until loadT3d has returned, so the path is valid for the
        // whole load.
        TempFile file("loader", text);
        return model.loadT3d(file.path(), portals, invisible, twoSided, scale);
    }

private:
    ErrorMessageHandler previous_ = nullptr;
};

// A polygon block; `body` holds the entries.
std::string polygon(const std::string& head, const std::string& body, const std::string& end = "End Polygon") {
    // `end` follows `body` directly, so body has to finish with a newline or blank; without it
    // "Vertex 0,1,0" would run into "End Polygon".
    return "Begin Polygon " + head + "\n" + body + end + "\n";
}

// A unit square polygon at height y (model space, written in the map's axes) with the name.
std::string square(const std::string& name, int y, const std::string& flags = "0") {
    // The height goes into the third number because the loader turns map (x, y, z) into model (x,
    // z, -y). Corners with map y 0 and -1 therefore land at model z 0 and 1.
    const std::string c = std::to_string(y);
    return polygon("Texture=" + name + " Flags=" + flags,
                   "Vertex 0,0," + c + "\nVertex 1,0," + c + "\nVertex 1,-1," + c + "\nVertex 0,-1," + c + "\n");
}

// Each stream has its own index array, and all of them are indexCount long, so one length serves
// whichever stream is asked for.
std::vector<unsigned> indicesOf(const Model& m, int s) {
    return std::vector<unsigned>(m.stream(s).indices, m.stream(s).indices + m.indexCount);
}

// Gives (first index, index count) pairs, which lets a test compare the whole batch list in one
// expectation.
std::vector<std::pair<unsigned, unsigned>> batchesOf(const Model& m) {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (unsigned b = 0; b < m.batchCount(); b++) out.push_back({m.batch(b).startIndex, m.batch(b).nIndices});
    return out;
}

TEST_F(T3dLoader, FourVertexPolygonGivesTwoFanTrianglesAndOneBatch) {
    Model m;
    ASSERT_TRUE(load(square("Stone", 0), m));
    EXPECT_EQ(m.indexCount, 6u);
    ASSERT_EQ(m.streamCount(), 5u);
    const AttribType types[5] = {ATTR_VERTEX, ATTR_TEXCOORD, ATTR_TANGENT, ATTR_BINORMAL, ATTR_NORMAL};
    // Four positions and four texture coordinates, one per corner, but a single tangent, binormal
    // and normal shared by the whole polygon.
    const unsigned values[5] = {4, 4, 1, 1, 1};
    for (int s = 0; s < 5; s++) {
        EXPECT_EQ(m.stream(s).type, types[s]);
        EXPECT_EQ(m.stream(s).nValues, values[s]);
        EXPECT_FALSE(m.stream(s).optimized);
    }
    EXPECT_EQ(indicesOf(m, 0), (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(indicesOf(m, 1), indicesOf(m, 0));
    // With one polygon in the model, all six corners refer to normal 0.
    EXPECT_EQ(indicesOf(m, 4), (std::vector<unsigned>(6, 0)));
    EXPECT_EQ(batchesOf(m), (std::vector<std::pair<unsigned, unsigned>>{{0, 6}}));
}

TEST_F(T3dLoader, PentagonsFanFromTheirFirstVertex) {
    const std::string pentagon = polygon("Texture=A", "Vertex 0,0,0 Vertex 1,0,0 Vertex 2,1,0 Vertex 1,2,0 Vertex 0,1,0\n");
    Model m;
    ASSERT_TRUE(load(square("A", 5) + pentagon, m));
    // A polygon of n vertices gives n - 2 triangles, or 3n - 6 indices. Summed over two polygons
    // with 4 + 5 vertices that is 3 * 9 - 6 * 2 = 15.
    EXPECT_EQ(m.indexCount, 3u * 9 - 6u * 2);
    // The pentagon's vertices are numbered on from the square's four, so its fan turns around
    // vertex 4.
    EXPECT_EQ(indicesOf(m, 0), (std::vector<unsigned>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 4, 7, 8}));
    // The per-polygon streams repeat the polygon's number for each corner: six times 0 for the
    // square, nine times 1 for the pentagon.
    EXPECT_EQ(indicesOf(m, 2), (std::vector<unsigned>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(T3dLoader, ConvertsAxesAndReadsSignedNumbers) {
    Model m;
    ASSERT_TRUE(load(polygon("Texture=A",
                             "Origin +00001.000000,+00002.000000,+00003.000000\n"
                             "Normal +00000.000000,+00000.000000,+00002.000000\n"
                             "Vertex +00128.000000,-00064.000000,+00000.000000\n"
                             "Vertex +00000.000000,+00000.000000,+00000.000000\n"
                             "Vertex 1,2,3\n"),
                     m));
    const float* p = m.stream(0).data;
    // Map (1, 2, 3) becomes model (1, 3, -2), and (128, -64, 0) becomes (128, 0, 64). The
    // comparison uses ==, for which 0 and -0 are equal; the sign of a zero is checked in
    // ReadsTheSpellingsUnrealEdWrites.
    EXPECT_EQ(std::vector<float>(p, p + 9), (std::vector<float>{128, 0, 64, 0, 0, -0.0f, 1, 3, -2}));
    // These three vertices do not lie in a plane facing (0, 1, 0), so the result shows that the
    // Normal entry is used rather than one computed from the corners.
    const float* n = m.stream(4).data;  // normalize((0, 2, -0)) = (0, 1, 0)
    EXPECT_EQ(std::vector<float>(n, n + 3), (std::vector<float>{0, 1, 0}));
}

TEST_F(T3dLoader, TextureCoordinatesProjectOntoTheScaledAxes) {
    Model m;
    ASSERT_TRUE(load(polygon("Texture=A",
                             "Origin 10,0,0\nTextureU 2,0,0\nTextureV 0,0,4\n"
                             "Vertex 10,0,0\nVertex 138,0,0\nVertex 10,0,64\n"),
                     m, true, true, false, 256.0f));
    const float* t = m.stream(1).data;
    // Each coordinate is the dot product of (vertex - origin) with the texture axis, divided by
    // the scale. For the second vertex u = (138 - 10) * 2 / 256 = 1, and for the third v = 64 * 4
    // / 256 = 1.
    EXPECT_EQ(std::vector<float>(t, t + 6), (std::vector<float>{0, 0, 1, 0, 0, 1}));
    // The per-polygon tangent and binormal are the normalised texture axes in model axes.
    EXPECT_EQ(std::vector<float>(m.stream(2).data, m.stream(2).data + 3), (std::vector<float>{1, 0, 0}));
    // TextureV 0,0,4 points along map z, which is model y, and loses its length of 4.
    EXPECT_EQ(std::vector<float>(m.stream(3).data, m.stream(3).data + 3), (std::vector<float>{0, 1, 0}));
}

TEST_F(T3dLoader, KeywordsMatchInAnyCaseAndOtherBlocksAreSkipped) {
    struct Case {
        const char* what;
        std::string text;
        unsigned polygons;  // retained, 0 meaning the load fails
        std::string warning = "";  // the line on stderr
    };
    const std::string lower = "begin polygon texture=A\nvertex 0,0,0 vertex 1,0,0 VERTEX 0,1,0\nend polygon\n";
    // "Polygon" counts only directly after "Begin", so "Begin Brush Polygon" opens nothing. A
    // polygon cut off by the end of the text is left out even if three vertices were already read,
    // and the warning names its texture only when one had been read.
    const Case cases[] = {
        {"lower case", lower, 1},
        {"mixed case", "BEGIN PoLyGoN TEXTURE=A Vertex 0,0,0 vertex 1,0,0 vErTeX 0,1,0 END Polygon", 1},
        {"inside other blocks", "Begin Map\nBegin Actor Class=Brush\n" + lower + "End Actor\nEnd Map\n", 1},
        {"Begin then another word", "Begin Brush Polygon Texture=A Vertex 0,0,0 Vertex 1,0,0 Vertex 0,1,0 End Polygon", 0},
        {"Begin Polygon after Begin Brush", "Begin Brush\n" + lower + lower + "End Brush\n", 2},
        {"no texture", "Begin Polygon Vertex 0,0,0 Vertex 1,0,0 Vertex 0,1,0 End Polygon", 0},
        {"two vertices", "Begin Polygon Texture=A Vertex 0,0,0 Vertex 1,0,0 End Polygon\n" + lower, 1},
        {"unfinished at the end", lower + "Begin Polygon Texture=A Vertex 0,0,0 Vertex 1,0,0 Vertex 0,1,0", 1,
         "ends inside polygon 2 (line 4, Texture=A); it is left out\n"},
        {"cut before the texture", lower + lower + "\n\nBegin Polygon\nVertex 0,0", 2,
         "ends inside polygon 3 (line 9); it is left out\n"},
        {"only blanks", " \n\t ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        Model m;
        // The file is made here instead of through load() because the expected warning contains
        // its path.
        TempFile file("loader", c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(m.loadT3d(file.path(), true, true, false, 1.0f), c.polygons > 0);
        // Messages are echoed to stderr as "Error: ..."; the warning is the line of its own.
        std::string said = testing::internal::GetCapturedStderr();
        // A failed load also prints its message to stderr. That text is checked through the
        // handler below, so it is dropped here to leave the warning comparison exact.
        if (said.rfind("Error: ", 0) == 0) said.clear();
        EXPECT_EQ(said, c.warning.empty() ? "" : "Warning: \"" + std::string(file.path()) + "\" " + c.warning);
        if (c.polygons > 0) {
            EXPECT_EQ(m.stream(4).nValues, c.polygons);
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_EQ(m.streamCount(), 0u);
            ASSERT_EQ(messages.size(), 1u);
            // Just the start is compared; the reason that follows is covered by
            // AMapWithoutPolygonsSaysWhy.
            EXPECT_EQ(messages[0].rfind("No polygons in \"", 0), 0u) << messages[0];
        }
    }
}

TEST_F(T3dLoader, SkipSwitchesDropPolygonsByFlag) {
    struct Case {
        bool portals, invisible, twoSided;
        const char* flags;
        bool kept;
    };
    // The switches act on separate bits: 67108864 (0x4000000) for portals, 1 for invisible and 256
    // for two-sided. 67109121 is all three together. 4294967552 is 2^32 + 256, so cutting it to 32
    // bits would leave 256 and keep the polygon in the row that skips invisible ones; holding at
    // the maximum drops it.
    const Case cases[] = {
        {true, true, false, "256", true},       {true, true, false, "1", false},
        {true, true, false, "67108864", false}, {true, true, false, "67109121", false},
        {false, false, false, "67108865", true}, {false, false, true, "256", false},
        {false, true, false, "3", false},       {true, false, false, "2", true},
        // Past 32 bits the value holds at 0xFFFFFFFF, which has every skip bit, on every build.
        {false, true, false, "4294967552", false}, {false, true, false, "99999999999999999999", false},
        {false, false, false, "4294967552", true}, {true, true, false, "4294967295", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Model m;
        // The "Keep" square has no flags and survives every combination of switches, so the load
        // succeeds even when the tested square is dropped.
        ASSERT_TRUE(load(square("Keep", 0) + square("Test", 1, c.flags), m, c.portals, c.invisible, c.twoSided));
        EXPECT_EQ(m.stream(4).nValues, c.kept ? 2u : 1u);
    }
}

TEST_F(T3dLoader, BatchesFollowTheByteOrderOfTextureNames) {
    struct Case {
        const char* what;
        std::vector<std::string> names;  // one square each, in file order
        std::vector<std::pair<unsigned, unsigned>> batches;
        std::vector<float> heights;  // the polygons' model y in sorted order
    };
    // Bytes are compared without regard to case rules or number values: "STONE" < "Stone" <
    // "stone", and "b10" comes before "b2" because '1' < '2'. Equal names share a batch even when
    // they are apart in the file, as the two Stone squares do with 12 indices.
    const Case cases[] = {
        {"far apart, one name", {"Stone", "Wood", "Wood", "Stone"}, {{0, 12}, {12, 12}}, {0, 3, 1, 2}},
        {"case differs", {"stone", "Stone", "STONE"}, {{0, 6}, {6, 6}, {12, 6}}, {2, 1, 0}},
        {"names with digits and dots", {"Walls.Stone_3-b2", "Walls.Stone_3-b10"}, {{0, 6}, {6, 6}}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        // Each square's height is its position in the file, so the heights read back afterwards
        // show where each polygon was moved.
        for (size_t i = 0; i < c.names.size(); i++) text += square(c.names[i], int(i));
        Model m;
        ASSERT_TRUE(load(text, m));
        EXPECT_EQ(batchesOf(m), c.batches);
        std::vector<float> heights;
        // Steps over whole squares, four vertices at a time; 3 * p + 1 is the y of a square's
        // first vertex.
        for (unsigned p = 0; p < m.stream(0).nValues; p += 4) heights.push_back(m.stream(0).data[3 * p + 1]);
        EXPECT_EQ(heights, c.heights);
    }
}

TEST_F(T3dLoader, TheQuicksortFixesTheOrderOfEqualNames) {
    // Lomuto with the first element as pivot: B1 A2 B3 A4 B5 partitions into A4 A2 B1 B3 B5, and
    // the A run keeps that order (a stable sort would give A2 A4).
    Model m;
    // Scanning past the pivot B1 gathers the smaller names behind it, giving B1 A2 A4 B3 B5. The
    // pivot then changes places with the last of them, A4, which is how A4 gets ahead of A2. This
    // order also decides where each polygon's values stand in the streams, so another sort would
    // change the output.
    ASSERT_TRUE(load(square("B", 1) + square("A", 2) + square("B", 3) + square("A", 4) + square("B", 5), m));
    std::vector<float> heights;
    for (unsigned p = 0; p < m.stream(0).nValues; p += 4) heights.push_back(m.stream(0).data[3 * p + 1]);
    EXPECT_EQ(heights, (std::vector<float>{4, 2, 1, 3, 5}));
}

TEST_F(T3dLoader, PolygonWithoutVectorEntriesGetsZeroVectors) {
    Model m;
    ASSERT_TRUE(load(polygon("Texture=A", "Vertex 3,4,5 Vertex 1,0,0 Vertex 0,1,0\n"), m));
    // Three vertices with two coordinates each. The vertices themselves are not zero, so a nonzero
    // axis would show in the result.
    for (int k = 0; k < 6; k++) EXPECT_EQ(m.stream(1).data[k], 0.0f);  // zero origin and axes
}

TEST_F(T3dLoader, UnreadableFileShowsTheMessageAndLeavesTheModel) {
    // A path that does not exist, and a directory, which exists but cannot be read as a file.
    std::vector<std::string> paths = {"no/such/Map.t3d", "."};
#ifndef _WIN32
    // A pipe nobody writes to and an endless device: refused at once, never waited on or read to the end.
    const std::string pipe = std::filesystem::temp_directory_path() / ("velmo-t3d-pipe-" + std::to_string(getpid()));
    // The process id in the name keeps test runs going on at the same time from colliding, since
    // mkfifo fails when the path already exists.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    paths.push_back(pipe);
    paths.push_back("/dev/zero");
#endif
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        messages.clear();
        Model m;
        // Marks the model before the load: the batch must still be there afterwards, which shows
        // that a refused file does not clear the model.
        m.addBatch(1, 2);
        EXPECT_FALSE(m.loadT3d(path.c_str(), true, true, false, 256.0f));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Couldn't open \"" + path + "\"");
        EXPECT_EQ(m.batchCount(), 1u);
        EXPECT_EQ(m.streamCount(), 0u);
        EXPECT_EQ(readFileBytes(path), "");  // the cache name's bytes come from the same service
    }
#ifndef _WIN32
    std::filesystem::remove(pipe);
#endif
}

TEST_F(T3dLoader, ReadFloatTakesTheSignTokenFirst) {
    struct Case {
        const char* text;
        float want;
    };
    // The tokenizer hands over a sign separately from the digits, so a sign with nothing after it
    // still gives a zero, as do a word and an empty text.
    const Case cases[] = {{"-00064.5", -64.5f}, {"+00128.000000", 128}, {"12.25", 12.25f}, {"word", 0}, {"", 0}, {"-", -0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempFile file("float", c.text);
        Tokenizer tok(1);
        ASSERT_TRUE(tok.loadFile(file.path()));
        EXPECT_EQ(readFloat(tok), c.want);
    }
    EXPECT_TRUE(isTextureNameChar('-') && isTextureNameChar('.') && isTextureNameChar('_') && isTextureNameChar('Z'));
    // A digit is not a name character by this test, although names containing digits do load, as
    // the batch order test shows.
    EXPECT_FALSE(isTextureNameChar('0') || isTextureNameChar('=') || isTextureNameChar(' ') || isTextureNameChar('\0'));
    // Where char is signed these values are negative, and they must be accepted all the same.
    EXPECT_TRUE(isTextureNameChar(char(0xE9)) && isTextureNameChar(char(0x80)));
}

// Numbers as maps write them and near the limits of exact decimal arithmetic (16 digits, 2^53 + 1,
// powers of ten past 10^22, a second point, exponents of every size), and random ones: each reads as
// the float nearest atof's value, bit for bit.
TEST_F(T3dLoader, ReadFloatIsAtofsValueAsTheNearestFloat) {
    std::vector<std::string> texts = {"00832.000000", "0.005", "1.536000e+03", "1.5E-3", "123456789012345",
                                      "1234567890123456", "9007199254740993", "5.", "0.1", "3.4028235e38", "3.5e38",
                                      "1e-30", "1e-45", "000000.000000", "1.2.3", "1.2.3e5", "7e22", "7e23",
                                      "0.000000000000000000000001", "4e-22", "4e-23", "1e9999", "2e0000001",
                                      "99999999999999.99", "0.3e", "12e+", "1e-0022"};
    // The fixed seed repeats the same numbers on each run with a given standard library. The
    // distribution's algorithm is left to the library, so another one may draw different texts.
    std::mt19937 rng(11);
    auto draw = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    for (int i = 0; i < 20000; i++) {
        std::string t(size_t(draw(3)), '0');
        // The point is inserted before digit number `point`, so a value of `digits` or more leaves
        // it out. With three digits, 1 and 2 place a point while 3 and 4 give a whole number.
        const int digits = 1 + draw(18), point = 1 + draw(digits + 1);  // a number token starts with a digit
        for (int d = 0; d < digits; d++) {
            if (d == point) t += '.';
            t += char('0' + draw(10));
        }
        // About one text in three gets an exponent, with a sign and a size from 0 to 39, enough to
        // pass both ends of the float range.
        if (draw(3) == 0) t += std::string(draw(2) ? "e" : "E") + (draw(2) ? "-" : "+") + std::to_string(draw(40));
        texts.push_back(t);
    }
    for (const std::string& text : texts) {
        Tokenizer tok(1);
        ASSERT_TRUE(tok.loadText(text.data(), text.size()));
        const double exact = std::atof(text.c_str());
        // Converting a double beyond the float range is undefined in C++, so infinity is chosen
        // explicitly. 3.4028235e38 lies just above FLT_MAX and is therefore expected to be
        // infinity as well.
        const float want = exact > FLT_MAX ? INFINITY : float(exact);
        const float got = readFloat(tok);
        // Compares the bits, so that 0 and -0 count as different.
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << ": " << got << " instead of " << want;
    }
}

// UTF-16 of an ASCII text, little- or big-endian, with or without a byte-order mark.
std::string utf16(const std::string& text, bool bigEndian, bool mark) {
    std::string out;
    if (mark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
        // An ASCII character fills one byte of its 16-bit unit and the other is zero; the zero
        // comes first in big-endian order and second in little-endian.
        if (bigEndian) out += '\0';
        out += c;
        if (!bigEndian) out += '\0';
    }
    return out;
}

// Ends in a newline so that "End Polygon" or another entry can follow directly. Its first vertex
// reads as model (0, 0, -0), because map y is negated.
const std::string triangle = "Vertex 0,0,0\nVertex 1,0,0\nVertex 0,1,0\n";

// The spellings UnrealEd writes, each read as it means them.
TEST_F(T3dLoader, ReadsTheSpellingsUnrealEdWrites) {
    struct Case {
        const char* what;
        std::string text;
        unsigned polygons;
        unsigned batches;
        std::vector<float> firstVertex;  // model axes; empty: not checked
        std::string warning;             // a part of the line on stderr, empty: none
    };
    const std::string head = "Begin Polygon Texture=A\n";
    const Case cases[] = {
        {"-0 as +000-0.000000", head + "Vertex +000-0.000000,+000-0.000000,+00003.000000\n" + triangle + "End Polygon\n", 1, 1,
         {-0.0f, 3, 0}, ""},
        {"a negative number as +000-5.500000", head + "Vertex +000-5.500000,+00001.000000,+000-2.000000\n" + triangle +
                                                   "End Polygon\n",
         1, 1, {-5.5f, -2, -1}, ""},
        {"exponents", head + "Vertex +1.536000e+03,-2.5e-01,1E2\n" + triangle + "End Polygon\n", 1, 1, {1536, 100, 0.25f}, ""},
        {"negative Flags are their 32-bit pattern: 0xC0000000 keeps",
         "Begin Polygon Texture=A Flags=-1073741824\n" + triangle + "End Polygon\n", 1, 1, {0, 0, -0.0f}, ""},
        {"negative Flags are their 32-bit pattern: 0xFC000000 is a portal",
         "Begin Polygon Texture=A Flags=-67108864\n" + triangle + "End Polygon\n" + head + triangle + "End Polygon\n", 1, 1,
         {}, ""},
        {"texture names keep their bytes of 128 and above",
         "Begin Polygon Texture=Tex.Caf\xC3\xA9\n" + triangle + "End Polygon\nBegin Polygon Texture=Tex.Caf\xC3\xA8\n" + triangle +
             "End Polygon\n",
         2, 2, {}, ""},
        {"texture names starting with a digit", "Begin Polygon Texture=2K4.Wall\n" + triangle + "End Polygon\n" +
                                                    "Begin Polygon Texture=2K4.Floor\n" + triangle + "End Polygon\n",
         2, 2, {}, ""},
        {"UTF-16 little-endian with a mark", utf16(head + triangle + "End Polygon\n", false, true), 1, 1, {0, 0, -0.0f}, ""},
        {"UTF-16 little-endian without a mark", utf16(head + triangle + "End Polygon\n", false, false), 1, 1, {}, ""},
        {"UTF-16 big-endian with a mark", utf16(head + triangle + "End Polygon\n", true, true), 1, 1, {}, ""},
        {"a missing End Polygon", "\n" + head + triangle + head + triangle + "End Polygon\n", 2, 1, {},
         "line 2: polygon 1 has no End Polygon; it ends where the next polygon begins (line 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m, copied;
        // One capture spans both loads, so a row without a warning requires both to be silent. It
        // is closed before the first ASSERT, which could otherwise leave the test with stderr
        // still redirected.
        testing::internal::CaptureStderr();
        const bool loaded = load(c.text, m);
        // The text from a file is read where it stands; text handed over in memory is copied
        // first: both give the same model.
        const bool loadedCopy = copied.loadT3dText("in memory", c.text.data(), c.text.size(), true, true, false, 1.0f);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded) << (messages.empty() ? "" : messages[0]);
        ASSERT_TRUE(loadedCopy);
        ASSERT_EQ(copied.streamCount(), m.streamCount());
        for (unsigned st = 0; st < m.streamCount(); st++) {
            const Stream& a = m.stream(int(st));
            const Stream& b = copied.stream(int(st));
            // The sizes must agree before the memory comparison, which reads the same number of
            // bytes from both arrays.
            ASSERT_EQ(a.nValues * a.nComponents, b.nValues * b.nComponents) << "stream " << st;
            EXPECT_EQ(std::memcmp(a.data, b.data, size_t(a.nValues) * a.nComponents * sizeof(float)), 0) << "stream " << st;
        }
        EXPECT_EQ(m.stream(4).nValues, c.polygons);
        EXPECT_EQ(m.batchCount(), c.batches);
        if (!c.firstVertex.empty()) {
            const float* p = m.stream(0).data;
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(p[k], c.firstVertex[size_t(k)]) << k;
                // Equality treats 0 and -0 alike, so the sign bit is compared on its own.
                EXPECT_EQ(std::signbit(p[k]), std::signbit(c.firstVertex[size_t(k)])) << k;
            }
        }
        if (c.warning.empty()) EXPECT_EQ(said, "");
        else EXPECT_NE(said.find(c.warning), std::string::npos) << said;
    }
}

// The pan shifts the texture by texels, as UnrealEd draws it.
TEST_F(T3dLoader, PanShiftsTheTextureCoordinates) {
    Model m;
    ASSERT_TRUE(load(polygon("Texture=A", "Origin 0,0,0\nTextureU 1,0,0\nTextureV 0,-1,0\nPan U=64 V=-128\n" + triangle), m,
                     true, true, false, 256.0f));
    const float* t = m.stream(1).data;
    // Pan is added before the division by the scale: 64 / 256 = 0.25 for u and -128 / 256 = -0.5
    // for v. The second vertex adds 1 / 256 to u, and the third, at map y 1 on the axis 0,-1,0,
    // takes 1 / 256 from v.
    EXPECT_EQ(std::vector<float>(t, t + 6), (std::vector<float>{0.25f, -0.5f, 1 / 256.0f + 0.25f, -0.5f, 0.25f, -0.5f - 1 / 256.0f}));
}

// A name with a picture of its own is scaled by the picture's texels, the others by the scale.
TEST_F(T3dLoader, TexturesWithPicturesAreScaledByTheirSize) {
    TempFile file("sized", polygon("Texture=Own.Picture", "Origin 0,0,0\nTextureU 1,0,0\nTextureV 0,-1,0\nPan U=16 V=0\n" + triangle) +
                               polygon("Texture=Other", "Origin 0,0,0\nTextureU 1,0,0\nTextureV 0,-1,0\n" + triangle));
    T3dLoadOptions options;
    options.scale = 256;
    std::vector<std::string> asked;
    // Returning false leaves w and h unset and makes the loader fall back on options.scale; they
    // are filled in only for the one name that has a size.
    options.textureSize = [&](const std::string& name, float& w, float& h) {
        asked.push_back(name);
        if (name != "Own.Picture") return false;
        w = 64, h = 32;
        return true;
    };
    Model m;
    T3dLevelInfo info;
    ASSERT_TRUE(loadT3dLevel(m, file.path(), options, info));
    // One name for each batch, in sorted order rather than file order: "Other" comes before
    // "Own.Picture" because 't' < 'w'.
    EXPECT_EQ(info.batchNames, (std::vector<std::string>{"Other", "Own.Picture"}));
    const float* t = m.stream(1).data;  // "Other" sorts first
    EXPECT_EQ(std::vector<float>(t, t + 6), (std::vector<float>{0, 0, 1 / 256.0f, 0, 0, -1 / 256.0f}));
    // The second polygon starts after three vertices of two floats. Its pan and axes are divided
    // by 64 across and 32 down: u starts at 16 / 64 = 0.25, and the third vertex has v = -1 / 32.
    EXPECT_EQ(std::vector<float>(t + 6, t + 12), (std::vector<float>{0.25f, 0, 1 / 64.0f + 0.25f, 0, 0.25f, -1 / 32.0f}));
    EXPECT_NE(std::find(asked.begin(), asked.end(), "Own.Picture"), asked.end());
}

// A map that yields nothing says why.
TEST_F(T3dLoader, AMapWithoutPolygonsSaysWhy) {
    const std::string untextured = "Begin Polygon\n" + triangle + "End Polygon\n";
    struct Case {
        const char* what;
        std::string text;
        std::string why;
    };
    // When one cause covers all polygons the message names it alone, with portals and invisible
    // ones counted together; otherwise each cause gets its own count. The package bytes are given
    // an explicit length because they contain zeros that would end a C string. The last row's
    // polygon is complete and textured, but its brush only adds, so no open space is left for a
    // face to bound.
    const Case cases[] = {
        {"no blocks", "Begin Map\nEnd Map\n", "it holds no \"Begin Polygon\" block"},
        {"no texture", untextured + untextured + untextured, "all 3 polygons have no Texture="},
        {"portals", "Begin Polygon Texture=A Flags=67108864\n" + triangle + "End Polygon\n" +
                        "Begin Polygon Texture=A Flags=1\n" + triangle + "End Polygon\n",
         "all 2 polygons are portals or invisible by their Flags"},
        {"a mixture", untextured + "Begin Polygon Texture=A Flags=1\n" + triangle + "End Polygon\nBegin Polygon Texture=A\nEnd Polygon\n",
         "none of its 3 polygons is kept: 1 has no Texture=, 1 is a portal or invisible by its Flags, 1 has fewer than "
         "three vertices"},
        {"UTF-16 without polygons", utf16("Begin Map\nEnd Map\n", false, true),
         "its UTF-16 text, read as UTF-8, holds no \"Begin Polygon\" block"},
        {"an Unreal package", std::string("\xC1\x83\x2A\x9E\x44\x00\x00\x00", 8) + "binary",
         "it is an Unreal package, not T3D text (export the map from UnrealEd as T3D)"},
        {"CSG that leaves nothing", "Begin Actor Class=Brush Name=Brush1\nCsgOper=CSG_Add\nBegin Brush\nBegin PolyList\n" +
                                        std::string("Begin Polygon Texture=A\n") + triangle + "End Polygon\nEnd PolyList\nEnd Brush\nEnd Actor\n",
         "its brushes leave no face bounding open space (a level needs a subtractive brush)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        Model m;
        TempFile file("why", c.text);
        // Keeps the echoed error out of the test output; the captured text is thrown away because
        // the handler has recorded the same message.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m.loadT3d(file.path(), true, true, false, 1.0f));
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(messages.size(), 1u);
        // The whole message is compared, path included, so a change to the wording of a reason has
        // to be made in the table too.
        EXPECT_EQ(messages[0], "No polygons in \"" + std::string(file.path()) + "\": " + c.why);
    }
}

}  // namespace

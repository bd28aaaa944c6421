// The window layer's pure choices: full-screen mode, pixel format by sample count, placement.
#include "app/DisplayChoice.h"
#include "platform/DisplayModeMatch.h"

#include <gtest/gtest.h>

namespace {

// The flags mark all four values as given; findDisplayMode ignores a value whose flag is missing.
DisplayMode mode(int w, int h, int hz, int bits = 32) {
    return {DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT | DISPLAY_MODE_DISPLAYFREQUENCY,
            bits, w, h, hz};
}

// 60 Hz is the starting candidate, and a listed rate replaces it only by being nearer 85. So 50
// (35 away) loses to 60 (25 away), though no mode with 60 is listed at that size.
TEST(ChooseDisplayMode, RefreshNearestTo85Hz) {
    struct Case {
        std::vector<int> rates;
        int expected;
    } cases[] = {
        {{60, 75, 85}, 85},
        {{60, 100}, 100},  // 15 from 85 beats 25
        {{60}, 60},
        {{70, 100}, 70},   // 15 and 15: the first found
        {{}, 60},          // no mode of that size: 60 stands
        {{50}, 60},        // 60 is nearer than 50
    };
    for (const Case& c : cases) {
        // A mode of another size comes first, and its rate must not count towards the choice.
        std::vector<DisplayMode> modes{mode(800, 600, 60)};
        for (int hz : c.rates) modes.push_back(mode(1024, 768, hz));
        ModeChoice choice = chooseDisplayMode(modes, 32, 1024, 768);
        EXPECT_EQ(choice.wanted.frequency, c.expected) << ::testing::PrintToString(c.rates);
        EXPECT_EQ(choice.wanted.width, 1024);
        EXPECT_EQ(choice.wanted.height, 768);
        EXPECT_EQ(choice.wanted.bitsPerPixel, 32);
    }
}

TEST(ChooseDisplayMode, ResolutionListHoldsEachUsableSizeOnce) {
    // The second 1024x768 differs only in rate and is dropped as a duplicate. 800x600 has the
    // wrong depth, and 320x240 and 640x400 are left out while 640x480 stays.
    std::vector<DisplayMode> modes{mode(1024, 768, 60), mode(640, 480, 60), mode(1024, 768, 75),
                                   mode(320, 240, 60), mode(800, 600, 60, 16), mode(640, 400, 70),
                                   mode(1280, 1024, 60)};
    ModeChoice choice = chooseDisplayMode(modes, 32, 1280, 1024);
    std::vector<std::string> sizes;
    for (const DisplayMode& m : choice.resolutions) sizes.push_back(resolutionText(m));
    EXPECT_EQ(sizes, (std::vector<std::string>{"1024x768", "640x480", "1280x1024"}));
    // An index into resolutions, not into modes: 1280x1024 is modes[6] but the third size kept. A
    // size that isn't in the list gives -1.
    EXPECT_EQ(choice.selected, 2);
    EXPECT_EQ(chooseDisplayMode(modes, 32, 1600, 1200).selected, -1);
}

// The mode a change request names on the device: the one the wanted mode of the full-screen
// choice (60 Hz when no listed rate is nearer 85) must find on a server whose modes have no rate.
TEST(FindDisplayMode, UnknownRefreshAnswersAnyRate) {
    // Without the depth and rate flags, the 32 and 60 in the rows using this are ignored: a wanted
    // 60 still finds the 75 Hz mode.
    const unsigned sizeOnly = DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT;
    struct Case {
        const char* what;
        std::vector<DisplayMode> modes;
        DisplayMode wanted;
        int expected;
    } cases[] = {
        {"exact rate", {mode(1024, 768, 60), mode(1024, 768, 85)}, mode(1024, 768, 85), 1},
        {"no such rate", {mode(1024, 768, 60), mode(1024, 768, 75)}, mode(1024, 768, 85), -1},
        {"Xvfb's 0 Hz mode", {mode(1024, 768, 0)}, mode(1024, 768, 60), 0},
        {"Windows' 1 Hz default", {mode(800, 600, 60), mode(1024, 768, 1)}, mode(1024, 768, 60), 1},
        {"a real rate beats an unknown one", {mode(1024, 768, 0), mode(1024, 768, 60)}, mode(1024, 768, 60), 1},
        {"unknown rate, wrong size", {mode(1024, 768, 0)}, mode(1280, 1024, 60), -1},
        {"unknown rate, wrong depth", {mode(1024, 768, 0, 16)}, mode(1024, 768, 60), -1},
        {"request of unknown rate", {mode(640, 480, 60), mode(1024, 768, 75)}, mode(1024, 768, 0), 1},
        {"rate not asked for", {mode(1024, 768, 75)}, {sizeOnly, 0, 1024, 768, 60}, 0},
        {"depth not asked for", {mode(1024, 768, 60, 16)}, {sizeOnly, 32, 1024, 768, 0}, 0},
        {"no modes", {}, mode(1024, 768, 60), -1},
    };
    // The result is an index into modes, or -1. An exact rate wins even when a mode of unknown
    // rate comes before it, so the search can't stop at the first mode that would do.
    for (const Case& c : cases) EXPECT_EQ(findDisplayMode(c.modes, c.wanted), c.expected) << c.what;
}

// A rate of 0 matches any other, but two known rates must be equal. The fourth check has 0 on both
// sides, so only the heights, 768 and 600, can tell the modes apart.
TEST(SameDisplayMode, UnknownRateIsTheSameAsAnyButSizeAndDepthCount) {
    EXPECT_TRUE(sameDisplayMode(mode(1024, 768, 0), mode(1024, 768, 60)));
    EXPECT_TRUE(sameDisplayMode(mode(1024, 768, 60), mode(1024, 768, 60)));
    EXPECT_FALSE(sameDisplayMode(mode(1024, 768, 75), mode(1024, 768, 60)));
    EXPECT_FALSE(sameDisplayMode(mode(1024, 768, 0), mode(1024, 600, 0)));
    EXPECT_FALSE(sameDisplayMode(mode(1024, 768, 60, 16), mode(1024, 768, 60)));
}

// Returns an index, not a sample count. With 3 wanted, {0, 2, 4} gives the 2 and {0, 4, 2} the 4:
// position settles a tie, not size. For 16 in {4, 4, 0} the distances are 12, 12 and 16, so the
// first 4 wins.
TEST(ChooseBySampleCount, FirstNearestWins) {
    struct Case {
        std::vector<int> samples;
        int wanted, expected;
    } cases[] = {
        {{0, 2, 4}, 3, 1},  // 2 and 4 both differ by 1: the earlier
        {{0, 4, 2}, 3, 1},
        {{0, 2, 4, 8}, 8, 3},
        {{0, 2, 4, 8}, 0, 0},
        {{4, 4, 0}, 16, 0},
        {{}, 4, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseBySampleCount(c.samples, c.wanted), c.expected) << ::testing::PrintToString(c.samples);
}

// Work areas are given by their edges, placements by position and size. In the first row x is
// (1920 - 656) / 2 = 632 and y is (1040 - 519) / 2 = 260, rounded down. In the last, the area is
// 1280 by 1024: the width is cut to 1280, which puts x at the left edge, 100, and y is 40 + (1024
// - 500) / 2 = 302.
TEST(FitToWorkArea, CentredAndClamped) {
    struct Case {
        int w, h;
        Rect work;
        WindowPlacement expected;
    } cases[] = {
        {656, 519, {0, 0, 1920, 1040}, {632, 260, 656, 519}},
        {3000, 2000, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},      // oversize: the whole work area
        {3000, 500, {100, 40, 1380, 1064}, {100, 302, 1280, 500}},  // one side clamped, offset work area
    };
    for (const Case& c : cases) {
        WindowPlacement p = fitToWorkArea(c.w, c.h, c.work);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
}

}  // namespace

// The benchmark log and the frame counter at a steady frame rate.
#include "AppTestSupport.h"

#include <fstream>
#include <iterator>

namespace {

using FrameTools = HeadlessAppTest;

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Frames of 1/32 s, exact in binary, so the float sums are exact too.
constexpr float kFrameTime = 1.0f / 32;

TEST_F(FrameTools, BenchmarkWritesTheRateOfEachStretchOfATenthOfASecond) {
    AppRecord record;
    TestApp a(record);
    a.frameTime = kFrameTime;
    a.benchmarkSample();  // off: nothing accumulates
    a.toggleBenchmark();
    for (int i = 0; i < 12; ++i) a.benchmarkSample();
    a.toggleBenchmark();
    EXPECT_EQ(readFile("Benchmark.xls"), "Frames/s\r\n32.000000\r\n32.000000\r\n32.000000\r\n");
    // Two presses in quick succession leave only the header.
    a.toggleBenchmark();
    a.toggleBenchmark();
    EXPECT_EQ(readFile("Benchmark.xls"), "Frames/s\r\n");
}

TEST_F(FrameTools, FrameCounterShowsTheRateOfTheLastStretch) {
    AppRecord record;
    TestApp a(record);
    a.frameTime = kFrameTime;
    // The accumulated time starts at 0.1: the first frame shows 0, the second one frame over
    // 0.13125 s, and from then on each stretch of four frames shows 32.
    const int shown[] = {0, 8, 8, 8, 8, 32, 32, 32, 32, 32};
    for (int expected : shown) {
        a.drawFrameCounter();
        EXPECT_EQ(a.fpsValue, expected);
    }
}

}  // namespace

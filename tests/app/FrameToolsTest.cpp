// The benchmark log and the frame counter at a steady frame rate.
#include "AppTestSupport.h"

#include "image/Image.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

namespace {

// An application whose frame is a fixed 2x2 picture, so screenshots need no window.
class PictureApp : public TestApp {
public:
    using TestApp::TestApp;
    bool captureFrame(Image& img) override { return img.allocate(RGB8, 2, 2, 1, 1); }
};

// What saveScreenshot says after `prepare`, in a child that may drop to the user nobody (as root the
// rights are not enforced otherwise): "saved", the failure's text, or "skip".
std::string screenshotInChild(const std::function<void()>& prepare, bool asNobody) {
    return textFromChild([&]() -> std::string {
        prepare();
        if (asNobody && !becomeNobodyIfRoot()) return "skip";
        AppRecord record;
        PictureApp a(record);
        return a.saveScreenshot() ? "saved" : "Couldn't save screenshot" + a.screenshotFailure;
    });
}

TEST_F(FrameTools, FailedScreenshotsSayWhereAndWhy) {
    const std::string home = sandbox->path(), desktop = home + "/Desktop";
    const auto userDirs = [home](const char* line) {
        std::filesystem::create_directories(home + "/config");
        std::ofstream(home + "/config/user-dirs.dirs") << line;
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool asNobody;
        std::string said;
    } const cases[] = {
        {"a desktop folder", [&] { std::filesystem::create_directories(desktop); }, false, "saved"},
        {"the user-dirs desktop folder is missing", [&] { userDirs("XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"); }, false,
         "Couldn't save screenshot in \"" + home + "/Bureau\": No such file or directory"},
        {"a read-only home", [&] { chmod(home.c_str(), 0755); }, true,
         "Couldn't save screenshot in \"" + home + "\": Permission denied"},
        {"all 100 names taken",
         [&] {
             std::filesystem::create_directories(desktop);
             for (int n = 0; n < 100; ++n) {
                 char name[32];
                 std::snprintf(name, sizeof name, "/Screenshot%02d.tga", n);
                 std::ofstream(desktop + name) << "taken";
             }
         },
         false, "Couldn't save screenshot in \"" + desktop + "\": Screenshot00.tga to Screenshot99.tga are all taken"},
        {"no home at all", [] { unsetenv("HOME"), unsetenv("XDG_CONFIG_HOME"); }, false,
         "Couldn't save screenshot: there is no desktop folder (neither XDG_DESKTOP_DIR nor HOME is set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove_all(desktop, ignored);
        std::filesystem::remove_all(home + "/config", ignored);
        const std::string said = screenshotInChild(c.prepare, c.asNobody);
        if (said == "skip") {
            std::printf("[ note ] can't become nobody: row \"%s\" left out\n", c.what);
            continue;
        }
        EXPECT_EQ(said, c.said);
    }
}

}  // namespace

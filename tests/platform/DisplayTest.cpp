// The virtual display of the headless backend, and the pixel-format choice rules.
#include "platform/emulation/PixelFormatChoice.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessControl.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

DisplayMode mode(int w, int h, int bits, int hz) {
    // The flags say which of the fields that follow carry a value; all four are set here.
    return {DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT | DISPLAY_MODE_DISPLAYFREQUENCY,
            bits, w, h, hz};
}

// Starts each test with two monitors side by side, the left one being primary. Shutdown after each
// test lets the next one initialise the platform afresh.
class VirtualDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platformInit(PlatformBackend::Headless));
        // The work area is 30 pixels shorter than the monitor, so the two rectangles can be told
        // apart. The last argument is the mode shown at the start.
        HeadlessMonitor left{{0, 0, 1280, 1024}, {0, 0, 1280, 994}, {mode(1024, 768, 32, 60), mode(1024, 768, 32, 75),
                             mode(1024, 768, 32, 85), mode(1280, 1024, 32, 60), mode(800, 600, 16, 60)}, mode(1280, 1024, 32, 60)};
        // The right monitor begins at x = 1280, where the left one ends, and reaches 1280 + 1920 =
        // 3200.
        HeadlessMonitor right{{1280, 0, 3200, 1080}, {1280, 0, 3200, 1080}, {mode(1920, 1080, 32, 60)}, mode(1920, 1080, 32, 60)};
        headlessSetMonitors({left, right});
    }
    void TearDown() override { platformShutdown(); }
};

TEST_F(VirtualDisplay, MonitorsDevicesAndModesInOrder) {
    ASSERT_EQ(monitorCount(), 2);
    MonitorInfo info{};
    ASSERT_TRUE(enumMonitors(1, info));
    EXPECT_EQ(info.monitor.left, 1280);
    EXPECT_EQ(info.workArea.right, 3200);
    EXPECT_FALSE(info.primary);
    // An index past the last monitor returns false, which is how a caller finds the end of the
    // list.
    EXPECT_FALSE(enumMonitors(2, info));

    DisplayDevice device{};
    ASSERT_TRUE(enumDisplayDevices(0, device));
    EXPECT_NE(device.stateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u);
    std::vector<DisplayMode> modes;
    DisplayMode m{};
    // The loop ends at the first index for which the device has no mode. Modes come back in the
    // order they were given, unsorted, so the 85 Hz entry is at index 2.
    for (int i = 0; enumDisplaySettings(device.deviceName, i, m); ++i) modes.push_back(m);
    ASSERT_EQ(modes.size(), 5u);
    EXPECT_EQ(modes[2].frequency, 85);
    EXPECT_EQ(modes[4].bitsPerPixel, 16);
    ASSERT_TRUE(enumDisplayDevices(1, device));
    // ENUM_CURRENT_SETTINGS takes the place of an index and asks for the mode in use.
    ASSERT_TRUE(enumDisplaySettings(device.deviceName, ENUM_CURRENT_SETTINGS, m));
    EXPECT_EQ(m.width, 1920);
    EXPECT_FALSE(enumDisplaySettings("NO-SUCH-DEVICE", 0, m));
}

TEST_F(VirtualDisplay, ModeChangeSucceedsFailsAndRestores) {
    DisplayDevice device{};
    ASSERT_TRUE(enumDisplayDevices(0, device));
    DisplayMode wanted = mode(1024, 768, 32, 85);
    EXPECT_EQ(changeDisplaySettings(device.deviceName, &wanted, CHANGE_DISPLAY_FULLSCREEN), DISPLAY_CHANGE_SUCCESSFUL);
    EXPECT_EQ(headlessCurrentMode(0).frequency, 85);
    // A null mode puts back the mode the device had before the change, here 1280x1024.
    EXPECT_EQ(changeDisplaySettings(device.deviceName, nullptr, 0), DISPLAY_CHANGE_SUCCESSFUL);
    EXPECT_EQ(headlessCurrentMode(0).width, 1280);

    // The size exists at 60, 75 and 85 Hz but not at 100, so the request is a bad mode and not a
    // failed change.
    DisplayMode missing = mode(1024, 768, 32, 100);
    EXPECT_EQ(changeDisplaySettings(device.deviceName, &missing, CHANGE_DISPLAY_FULLSCREEN), DISPLAY_CHANGE_BADMODE);
    // From here changes are refused even for a listed mode. The result then differs from that of a
    // missing mode, and the display must stay as it was.
    headlessSetModeChangeSucceeds(false);
    EXPECT_EQ(changeDisplaySettings(device.deviceName, &wanted, CHANGE_DISPLAY_FULLSCREEN), DISPLAY_CHANGE_FAILED);
    EXPECT_EQ(headlessCurrentMode(0).width, 1280);
}

// A request for the mode the device shows changes nothing, so it succeeds even where changes
// fail; a mode whose rate is unknown answers a request that names one.
TEST_F(VirtualDisplay, CurrentModeAndUnknownRates) {
    // A rate of 0 stands for unknown, so both modes can answer the requests at 60 Hz below.
    HeadlessMonitor xvfbLike{{0, 0, 1024, 768}, {0, 0, 1024, 768}, {mode(1024, 768, 32, 0), mode(800, 600, 32, 0)},
                             mode(1024, 768, 32, 0)};
    headlessSetMonitors({xvfbLike});
    struct Case {
        const char* what;
        bool changesSucceed;
        DisplayMode wanted;
        long result;
        int widthAfter;
    } cases[] = {
        {"the current mode where changes fail", false, mode(1024, 768, 32, 60), DISPLAY_CHANGE_SUCCESSFUL, 1024},
        {"another mode where changes fail", false, mode(800, 600, 32, 60), DISPLAY_CHANGE_FAILED, 1024},
        {"another mode, 0 Hz, asked at 60", true, mode(800, 600, 32, 60), DISPLAY_CHANGE_SUCCESSFUL, 800},
        {"a size the device lacks", true, mode(1280, 1024, 32, 60), DISPLAY_CHANGE_BADMODE, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headlessSetModeChangeSucceeds(c.changesSucceed);
        EXPECT_EQ(changeDisplaySettings("HEADLESS-1", &c.wanted, CHANGE_DISPLAY_FULLSCREEN), c.result);
        EXPECT_EQ(headlessCurrentMode(0).width, c.widthAfter);
        // Going back to the first mode lets the next row start at 1024x768. It succeeds in the
        // failing rows too, because there the device still shows that mode.
        EXPECT_EQ(changeDisplaySettings("HEADLESS-1", nullptr, 0), DISPLAY_CHANGE_SUCCESSFUL);
    }
}

// Write end of the pipe to the parent; it is set in the forked child.
int restorePipe = -1;
// Sends one digit for each restored device, so the parent can see which device was put back. write
// may be called from a signal handler, which matters because a signal can start the restore.
void reportRestore(int device) {
    char c = char('0' + device);
    (void)!write(restorePipe, &c, 1);
}

// A changed mode is put back however the program ends: shutdown, exit(), SIGTERM, SIGINT.
TEST(ModeRestore, EveryExitPathTheProgramControls) {
    struct Row {
        const char* how;
        int signal;  // 0: exits with status 3
    };
    const Row rows[] = {{"shutdown", 0}, {"exit", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Each way of ending needs a process of its own, since most of them would end the test
        // program as well.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            restorePipe = fds[1];
            // The codes 10 and 11 tell a failed preparation from the expected status 3. _exit
            // skips the exit handlers, so no restore is reported on these paths.
            if (!platformInit(PlatformBackend::Headless)) _exit(10);
            headlessOnModeRestore(reportRestore);
            DisplayMode wanted = mode(800, 600, 32, 60);
            if (changeDisplaySettings(nullptr, &wanted, CHANGE_DISPLAY_FULLSCREEN) != DISPLAY_CHANGE_SUCCESSFUL) _exit(11);
            // After the explicit shutdown, _exit keeps exit handlers from running, so the report
            // must come from platformShutdown itself.
            if (std::string(row.how) == "shutdown") {
                platformShutdown();
                _exit(3);
            }
            // If the signal did not end the process, control would reach exit(3) and the parent's
            // WIFSIGNALED check would fail.
            if (row.signal) raise(row.signal);
            std::exit(3);
        }
        // The parent has to close its own write end first. Otherwise read would wait for ever when
        // a child ends without reporting, because the pipe would still have a writer.
        close(fds[1]);
        char got[8] = {};
        ssize_t n = read(fds[0], got, sizeof got);
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (row.signal) {
            ASSERT_TRUE(WIFSIGNALED(status));  // the signal still ends the program
            EXPECT_EQ(WTERMSIG(status), row.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
        }
        // A read error of -1 becomes length 0; that and an empty pipe both give an empty string,
        // which does not match.
        EXPECT_EQ(std::string(got, std::size_t(std::max<ssize_t>(n, 0))), "0");  // device 0, restored once
    }
}

TEST(PixelFormatChoice, DescriptorChoosesTheClosestFormat) {
    // r serves as the width of red, green and blue alike, and every format built here is
    // accelerated.
    auto format = [](int r, int a, int depth, int stencil, int samples, bool dbl = true) {
        return PixelFormatInfo{makeDescriptor(r, r, r, a, depth, stencil, dbl), samples, true, 0};
    };
    // Results number these formats from 1, and 0 means that none fits. The formats differ from one
    // another in alpha, depth, stencil, samples or buffering, so each row turns on one or two of
    // these.
    const std::vector<PixelFormatInfo> formats = {
        format(8, 8, 24, 8, 4), format(8, 8, 16, 0, 0), format(8, 0, 24, 0, 0, false),
        format(8, 8, 24, 8, 0), format(5, 0, 16, 0, 0), format(8, 8, 32, 0, 0), format(8, 0, 24, 8, 0)};
    struct Row {
        int colorBits, depth, stencil, expected;
    };
    const Row rows[] = {
        {32, 24, 0, 4},   // 24 depth, no samples beats the 4-sample format and the 32-bit depth
        {32, 24, 8, 4},   // 32 colour bits mean 24 and alpha: not the alpha-less format 7
        {24, 24, 8, 7},
        {32, 16, 0, 2},
        {16, 16, 0, 2},   // 24 colour bits meet a 16-bit request; the 15-bit format falls short
        {32, 32, 0, 6},
        {32, 48, 0, 6},  // nothing deep enough: the deepest
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        PixelFormatDescriptor pfd{};
        // Double buffering is requested in every row; format 3, the single-buffered one, is not
        // expected in any of them.
        pfd.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
        pfd.colorBits = std::uint8_t(row.colorBits);
        pfd.depthBits = std::uint8_t(row.depth);
        pfd.stencilBits = std::uint8_t(row.stencil);
        EXPECT_EQ(chooseFormatForDescriptor(formats, pfd), row.expected);
    }
    PixelFormatDescriptor index{};
    index.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL;
    index.pixelType = PIXEL_TYPE_COLORINDEX;
    // All the formats are RGBA, so a colour-index request finds nothing.
    EXPECT_EQ(chooseFormatForDescriptor(formats, index), 0);
}

TEST(PixelFormatChoice, AttributeListFiltersAndOrdersBySamples) {
    std::vector<PixelFormatInfo> formats;
    // These become formats 1 to 4, with 4, 0, 2 and 8 samples. The three added after them each
    // miss one requirement of the attribute list.
    for (int samples : {4, 0, 2, 8}) formats.push_back({makeDescriptor(8, 8, 8, 8, 24, 8, true), samples, true, 0});
    formats.push_back({makeDescriptor(8, 8, 8, 0, 24, 0, true), 0, true, 0});   // no alpha
    formats.push_back({makeDescriptor(8, 8, 8, 8, 24, 8, false), 0, true, 0});  // single-buffered
    formats.push_back({makeDescriptor(8, 8, 8, 8, 24, 8, true), 0, false, 0});  // not accelerated
    // The list holds pairs of attribute and value and ends with a single 0. A stencil value of 0
    // is a minimum, so formats with 8 stencil bits still pass.
    const int attribs[] = {PIXEL_ATTR_DRAW_TO_WINDOW, 1, PIXEL_ATTR_ACCELERATION, PIXEL_ATTR_FULL_ACCELERATION,
                           PIXEL_ATTR_DOUBLE_BUFFER, 1, PIXEL_ATTR_ALPHA_BITS, 8, PIXEL_ATTR_DEPTH_BITS, 24,
                           PIXEL_ATTR_STENCIL_BITS, 0, 0};
    bool ok = false;
    // Ordered by rising sample count 0, 2, 4, 8, the surviving formats are 2, 3, 1, 4.
    EXPECT_EQ(chooseFormatsForAttributes(formats, attribs, nullptr, ok), (std::vector<int>{2, 3, 1, 4}));
    EXPECT_TRUE(ok);
    // An unknown attribute makes the whole request fail through ok, which is different from a
    // valid request that matches nothing.
    const int unknown[] = {0x7777, 1, 0};
    chooseFormatsForAttributes(formats, unknown, nullptr, ok);
    EXPECT_FALSE(ok);
    // The float list adds its conditions to those of the integer list. Samples are a minimum as
    // well: asking for 4 keeps formats 1 and 4, with 4 and 8 samples.
    const float floats[] = {float(PIXEL_ATTR_SAMPLES), 4.0f, 0.0f};
    EXPECT_EQ(chooseFormatsForAttributes(formats, attribs, floats, ok), (std::vector<int>{1, 4}));
}

}  // namespace

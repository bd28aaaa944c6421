// The entry point and window cycles on the headless backend: restarts, failures at each stage,
// the overlay pass, the title, the timer and the GL window layer's reads and writes.
#include "AppTestSupport.h"

#include "gui/CheckBox.h"
#include "gui/DropDownList.h"
#include "image/Image.h"
#include "render/GLDeclarations.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plays whole runs of the application on the headless backend and checks what they leave behind. A
// test creates the application, scripts it through onFrame, which runs once per frame with a frame
// number starting at 1, and then starts the run. Input sent in one frame takes effect before the
// next, so a cause in frame 1 is checked in frame 2. The run destroys the application, so later
// checks read the record, the registry, the message boxes or locals filled by the callback, not
// testApp. Settings a run should start with are written to the registry before it.
class Lifecycle : public HeadlessAppTest {
protected:
    // Creates the application as the program's static initializer would.
    TestApp& create() {
        // runApplication is given no application and finds it through the global app, so this must
        // come before run(). Both pointers name the same object, which is gone once the run has
        // ended.
        app = testApp = new TestApp(record);
        return *testApp;
    }
    int run() { return runApplication(nullptr); }
    std::string title() const {
        // Zeroed, so the result is a valid empty string even if nothing is written to it.
        char text[256] = {};
        getWindowText(testApp->hwnd, text, sizeof text);
        return text;
    }
    // Down and up in the same frame, so the key isn't left held for later frames.
    void press(unsigned vk) {
        headlessKey(vk, true);
        headlessKey(vk, false);
    }

    // Belongs to the fixture and outlives the application that fills it, which is why it can be
    // read after the run.
    AppRecord record;
    TestApp* testApp = nullptr;
};

// The frame numbers go on across the restart: frames 1 to 3 belong to the first window, frame 4 to
// the second.
TEST_F(Lifecycle, RestartKeepsCameraAndReleasesEveryKey) {
    TestApp& a = create();
    a.onFrame = [this](TestApp& t, int frame) {
        if (frame == 1) {
            t.camPos = vec3(1, 2, 3);
            t.wx = 0.5f;
            t.wy = 0.25f;
            headlessKey(VKEY_A, true);  // held through the restart
            // Alt+F4 does nothing: system keys never reach the default processing.
            headlessKey(VKEY_MENU, true);
            // F4, three past F1, with Alt held from the line above. Alt itself stays down until
            // frame 4, as Alt+Enter needs it too.
            headlessKey((VKEY_F1 + 3), true);
            headlessKey((VKEY_F1 + 3), false);
        }
        if (frame == 3) {
            // Shows that A really was down before the restart, so the 0 expected in frame 4 can
            // come from nothing but the restart.
            EXPECT_EQ(t.keys[VKEY_A], 1);
            EXPECT_FALSE(t.fullscreen);
            EXPECT_EQ(record.count("onClose"), 0);
            EXPECT_TRUE(isWindow(t.hwnd));
            // Goes down in the first window and is released in the second, so the new window also
            // gets key releases whose presses it didn't see.
            headlessKey(VKEY_RETURN, true);  // Alt still held: Alt+Enter
        }
        if (frame == 4) {
            EXPECT_EQ(record.count("initGraphics"), 2);
            EXPECT_TRUE(t.fullscreen);  // the restart opposite to the last mode
            // No release was sent for A or Alt by now; the restart itself has to clear the key
            // table.
            EXPECT_EQ(t.keys[VKEY_A], 0);
            EXPECT_EQ(t.keys[VKEY_MENU], 0);
            EXPECT_EQ(t.camPos.x, 1);
            EXPECT_EQ(t.camPos.z, 3);
            EXPECT_EQ(t.wx, 0.5f);
            EXPECT_EQ(t.wy, 0.25f);
            EXPECT_TRUE(t.mouseCaptured);  // full screen looks with the mouse
            headlessKey(VKEY_RETURN, false);
            headlessKey(VKEY_MENU, false);
            press(VKEY_ESCAPE);  // quits from full screen even while captured
        }
    };
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(record.destroyed);
    // The second cycle starts at the probe. init and resetCamera ran once, which is how the camera
    // set in frame 1 survives, and exit comes once, after the last cycle.
    EXPECT_EQ(record.calls,
              (std::vector<std::string>{"init", "resetCamera", "probe", "initGraphics", "load", "onClose", "unload",
                                        "exitGraphics", "probe", "initGraphics", "load", "onClose", "unload",
                                        "exitGraphics", "exit"}));
    EXPECT_EQ(headlessCurrentMode(0).width, 1920);  // the desktop mode is back
    unsigned type = 0;
    std::uint32_t value = 0;
    ASSERT_TRUE(readRegistryValue("Fullscreen", type, value));
    // The run ended in full screen, so that is the mode stored for the next start.
    EXPECT_EQ(value, 1u);
}

// What gets undone depends on how far the run came: a failed init gets no exit, a failed
// initGraphics no exitGraphics, and a failed load no unload but still exitGraphics and exit.
TEST_F(Lifecycle, FailuresEndTheRunAtTheirStage) {
    // Each failed stage ends the run with exit code 1, after its message.
    struct Case {
        const char* what;
        bool failInit, failProbe, failInitGraphics, failLoad;
        std::vector<std::string> calls;
    } cases[] = {
        {"init fails", true, false, false, false, {"init"}},
        {"the capability probe fails", false, true, false, false, {"init", "resetCamera", "probe", "exit"}},
        {"initGraphics fails", false, false, true, false, {"init", "resetCamera", "probe", "initGraphics", "exit"}},
        {"load fails", false, false, false, true,
         {"init", "resetCamera", "probe", "initGraphics", "load", "exitGraphics", "exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls add up in the record and destroyed stays set, so without a fresh one the previous
        // row's results would count for this row. It must be replaced before the application
        // starts writing to it.
        record = AppRecord();
        TestApp& a = create();
        a.failInit = c.failInit;
        a.failProbe = c.failProbe;
        a.failInitGraphics = c.failInitGraphics;
        a.failLoad = c.failLoad;
        // A change made during the run is still flushed by the destructor.
        a.onFrame = nullptr;
        a.settings.setInt("Marker", 7);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(record.calls, c.calls);
        EXPECT_TRUE(record.destroyed);
        // No row gets as far as a frame, since load is the last stage before the first one.
        EXPECT_TRUE(record.frameTimes.empty());
        unsigned type = 0;
        std::uint32_t value = 0;
        // Holds for the row where init fails as well, though exit isn't called there: saving
        // doesn't depend on exit.
        EXPECT_TRUE(readRegistryValue("Marker", type, value));
        EXPECT_EQ(value, 7u);
        // The run has destroyed the application, so the global must not keep pointing to it.
        // Restarting the platform then gives the next row a backend without this row's state.
        app = nullptr;
        platformShutdown();
        ASSERT_TRUE(platformInit(PlatformBackend::Headless));
    }
}

TEST_F(Lifecycle, TheProgramsArgumentsReachTheApplicationBeforeInit) {
    TestApp& a = create();
    // A failing init stops the run right after the point of interest, which is also why the exit
    // code expected below is 1.
    a.failInit = true;  // the arguments are all this run is for
    EXPECT_EQ(runApplication(nullptr, {"maps/Hall.t3d", "second"}), 1);
    // The record holds the arguments as they stood when init ran, so a later delivery would fail
    // here.
    EXPECT_EQ(record.argumentsAtInit, (std::vector<std::string>{"maps/Hall.t3d", "second"}));
    app = nullptr;
}

TEST_F(Lifecycle, CloseRequestQuits) {
    TestApp& a = create();
    a.onFrame = [](TestApp& t, int frame) {
        // The request is made during frame 2 and ends the run before a frame 3, hence the two
        // frame times below.
        if (frame == 2) headlessRequestClose(t.hwnd);
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(record.frameTimes.size(), 2u);  // input of a frame arrives before the next one
    EXPECT_EQ(record.count("onClose"), 1);
    EXPECT_EQ(record.count("exit"), 1);
}

TEST_F(Lifecycle, TitleFollowsTheClientSize) {
    TestApp& a = create();
    a.onFrame = [this](TestApp& t, int frame) {
        if (frame == 1) {
            EXPECT_EQ(title(), "Test (640x480)");
            Rect client;
            ASSERT_TRUE(getClientRect(t.hwnd, client));
            EXPECT_EQ(client.right, 640);
            EXPECT_EQ(client.bottom, 480);
            // Takes effect before frame 2, where the title, the stored size and the GL viewport
            // must all have followed.
            headlessResizeClient(t.hwnd, 800, 600);
        }
        if (frame == 2) {
            EXPECT_EQ(title(), "Test (800x600)");
            EXPECT_EQ(t.width, 800);
            EXPECT_EQ(t.height, 600);
            int viewport[4] = {};
            // Fills in x, y, width and height, so the size is at indexes 2 and 3.
            glGetIntegerv(GL_VIEWPORT, viewport);
            EXPECT_EQ(viewport[2], 800);
            EXPECT_EQ(viewport[3], 600);
            press(VKEY_ESCAPE);
        }
    };
    run();
    unsigned type = 0;
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(readRegistryValue("WindowedWidth", type, w));
    ASSERT_TRUE(readRegistryValue("WindowedHeight", type, h));
    EXPECT_EQ(w, 800u);  // a resized window reopens at its last size
    EXPECT_EQ(h, 600u);
}

TEST_F(Lifecycle, FirstFrameTimeCoversInitAndLoad) {
    TestApp& a = create();
    // Simulated time: 2 s in init and 0.5 s in load make the 2.5 s expected for frame 1. Frame 2
    // is back to the plain step of 1/60 s.
    a.initNanoseconds = 2000000000;
    a.loadNanoseconds = 500000000;
    a.onFrame = [this](TestApp&, int frame) {
        if (frame == 2) press(VKEY_ESCAPE);
    };
    run();
    ASSERT_EQ(record.frameTimes.size(), 2u);
    EXPECT_NEAR(record.frameTimes[0], 2.5f, 1e-3f);
    EXPECT_NEAR(record.frameTimes[1], 1.0f / 60, 1e-4f);
}

TEST_F(Lifecycle, FailedFullscreenSwitchFallsBackToAWindowAndSaysSo) {
    writeRegistryDword("Fullscreen", 1);
    writeRegistryDword("FullscreenWidth", 1024);
    writeRegistryDword("FullscreenHeight", 768);
    // The registry asks for full screen at 1024x768, but the mode change will be refused.
    headlessSetModeChangeSucceeds(false);
    TestApp& a = create();
    a.onFrame = [this](TestApp& t, int frame) {
        if (frame == 1) {
            EXPECT_FALSE(t.fullscreen);
            EXPECT_FALSE(t.mouseCaptured);
            // The window takes over the size asked for in full screen, not the stored windowed
            // size.
            EXPECT_EQ(t.width, 1024);
            EXPECT_EQ(title(), "Test (1024x768)");
            // The options show the window the program is in, not the switch that failed.
            EXPECT_FALSE(t.fullscreenBox->isChecked());
            EXPECT_FALSE(t.resolutionList->enabled);
            press(VKEY_ESCAPE);
        }
    };
    run();
    ASSERT_EQ(headlessMessageBoxes().size(), 1u);
    EXPECT_EQ(headlessMessageBoxes()[0].text, "Couldn't set fullscreen mode");
    EXPECT_EQ(headlessMessageBoxes()[0].caption, "Error");
    EXPECT_FALSE(headlessMessageBoxes()[0].hadOwner);
    unsigned type = 0;
    // Starts at 1, the value written before the run, so the check passes just when a 0 was really
    // read back.
    std::uint32_t value = 1;
    ASSERT_TRUE(readRegistryValue("Fullscreen", type, value));
    EXPECT_EQ(value, 0u);
}

// A monitor whose only mode has no known rate (as Xvfb's) goes full screen at its own size with
// no message, though mode changes fail there: nothing needs to change.
TEST_F(Lifecycle, FullscreenAtTheScreensOwnModeNeedsNoChange) {
    // The last number of a mode is its rate, here 0 for unknown. The one mode listed is also the
    // current one, and its size matches the one asked for below.
    HeadlessMonitor monitor{{0, 0, 1024, 768}, {0, 0, 1024, 768}, {{0, 32, 1024, 768, 0}}, {0, 32, 1024, 768, 0}};
    headlessSetMonitors({monitor});
    headlessSetModeChangeSucceeds(false);
    writeRegistryDword("Fullscreen", 1);
    writeRegistryDword("FullscreenWidth", 1024);
    writeRegistryDword("FullscreenHeight", 768);
    TestApp& a = create();
    a.onFrame = [this](TestApp& t, int frame) {
        if (frame == 1) {
            EXPECT_TRUE(t.fullscreen);
            EXPECT_TRUE(t.fullscreenBox->isChecked());
            Rect outer;
            ASSERT_TRUE(getWindowRect(t.hwnd, outer));
            EXPECT_EQ(outer.left, 0);
            EXPECT_EQ(outer.right, 1024);
            EXPECT_EQ(outer.bottom, 768);
            press(VKEY_ESCAPE);
        }
    };
    run();
    // An attempted mode change would have failed and shown the message of the test above.
    EXPECT_TRUE(headlessMessageBoxes().empty());
}

TEST_F(Lifecycle, FullscreenUsesTheModeNearest85Hz) {
    // 1024x768 is offered at 60, 75 and 85 Hz, so the nearest to 85 is an exact match and is
    // neither the first in the list nor the desktop's own 60.
    HeadlessMonitor monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040},
                            {{0, 32, 1024, 768, 60}, {0, 32, 1024, 768, 75}, {0, 32, 1024, 768, 85},
                             {0, 32, 1920, 1080, 60}},
                            {0, 32, 1920, 1080, 60}};
    headlessSetMonitors({monitor});
    writeRegistryDword("Fullscreen", 1);
    writeRegistryDword("FullscreenWidth", 1024);
    writeRegistryDword("FullscreenHeight", 768);
    writeRegistryDword("Screen", 5);  // no such monitor: the first
    TestApp& a = create();
    a.onFrame = [this](TestApp& t, int frame) {
        if (frame == 1) {
            DisplayMode current = headlessCurrentMode(0);
            EXPECT_EQ(current.width, 1024);
            EXPECT_EQ(current.frequency, 85);
            EXPECT_EQ(t.screen, 0);
            EXPECT_TRUE(t.fullscreen);
            press(VKEY_ESCAPE);
        }
    };
    run();
    // The 1024x768 mode lasts as long as the run; the desktop's mode is back afterwards.
    EXPECT_EQ(headlessCurrentMode(0).width, 1920);
}

TEST_F(Lifecycle, OversizeWindowFillsTheWorkAreaFromItsTopLeft) {
    // The second rectangle is the work area: it leaves out 24 rows at the top and 24 at the bottom
    // of the 1024, so its top-left corner differs from the screen's.
    HeadlessMonitor monitor{{0, 0, 1280, 1024}, {0, 24, 1280, 1000}, {{0, 32, 1280, 1024, 60}}, {0, 32, 1280, 1024, 60}};
    headlessSetMonitors({monitor});
    writeRegistryDword("WindowedWidth", 3000);
    writeRegistryDword("WindowedHeight", 2000);
    TestApp& a = create();
    a.onFrame = [this](TestApp& t, int frame) {
        if (frame == 1) {
            Rect outer;
            ASSERT_TRUE(getWindowRect(t.hwnd, outer));
            EXPECT_EQ(outer.left, 0);
            EXPECT_EQ(outer.top, 24);
            EXPECT_EQ(outer.right, 1280);
            // The work area is 1280 by 976 (1000 - 24). Less the frame that leaves 1280 - 8 - 8 =
            // 1264 by 976 - 31 - 8 = 937, the size in the title.
            EXPECT_EQ(outer.bottom, 1000);
            // The client area inside the default 8, 31, 8, 8 frame, not the size asked for.
            EXPECT_EQ(title(), "Test (1264x937)");
            press(VKEY_ESCAPE);
        }
    };
    run();
}

TEST_F(Lifecycle, SampleCountThreeGetsTheEarliestOfTwoOrFour) {
    // The last number is the sample count: 0, 2 and 4 are on offer, 3 is not.
    headlessSetPixelFormats({{8, 8, 8, 8, 24, 0, 0}, {8, 8, 8, 8, 24, 0, 2}, {8, 8, 8, 8, 24, 0, 4}});
    writeRegistryDword("AntiAliasSamples", 3);
    TestApp& a = create();
    int obtained = -1;
    a.onFrame = [&](TestApp& t, int frame) {
        if (frame == 1) {
            // Copied out because the application no longer exists after the run.
            obtained = t.antiAliasSamples;
            press(VKEY_ESCAPE);
        }
    };
    run();
    EXPECT_TRUE(obtained == 2 || obtained == 4) << obtained;
    unsigned type = 0;
    std::uint32_t value = 0;
    ASSERT_TRUE(readRegistryValue("AntiAliasSamples", type, value));
    EXPECT_EQ(int(value), obtained);  // the obtained count is what is stored
}

TEST_F(Lifecycle, CaptureFrameReadsTightRowsTopFirst) {
    // Three RGB pixels make a row of 9 bytes, not a multiple of 4, so any row padding shows up in
    // the result.
    writeRegistryDword("WindowedWidth", 3);
    writeRegistryDword("WindowedHeight", 2);
    TestApp& a = create();
    Image image;
    bool captured = false;
    a.onFrame = [&](TestApp& t, int frame) {
        if (frame != 1) return;
        glClearColor(1, 0, 0, 1);  // bottom row red
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 1, 3, 1);  // top row blue (GL counts rows from the bottom)
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // With this alignment GL would pad each 9-byte row to 12, so captureFrame has to set its
        // own packing for the 18 bytes below to match.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);  // as other GL code may leave it
        captured = t.captureFrame(image);
        press(VKEY_ESCAPE);
    };
    run();
    ASSERT_TRUE(captured);
    ASSERT_EQ(image.format, RGB8);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    // Three blue pixels, then three red: the top row comes first although GL reads from the bottom
    // up.
    const std::uint8_t expected[18] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    EXPECT_EQ(std::memcmp(image.pixels, expected, 18), 0);
}

TEST_F(Lifecycle, OnSizeBeforeAContextTouchesNoGL) {
    // Another window's context is current; a GlApp without a context of its own must leave it be.
    AppRecord other;
    TestApp& a = create();
    // The stages are called by hand instead of through run(), so the context is still alive for
    // the checks. The window class has to be registered before initGraphics makes the window.
    a.readSettings();
    WindowClass windowClass{};
    windowClass.windowProc = appWindowProc;
    windowClass.className = "Velmo";
    ASSERT_NE(registerWindowClass(windowClass), 0);
    ASSERT_TRUE(a.probeCapabilities());
    ASSERT_TRUE(a.initGraphics());
    ASSERT_NE(currentGLContext(), nullptr);
    // An unusual size that serves as a marker: a glViewport call from the other application would
    // replace it.
    glViewport(0, 0, 17, 19);
    TestApp fresh(other);
    fresh.onSize(800, 600);
    int viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 17);
    EXPECT_EQ(viewport[3], 19);
    // The size is still taken over; just the GL call is left out.
    EXPECT_EQ(fresh.width, 800);
    a.exitGraphics();
}

TEST_F(Lifecycle, DeadWidgetIsDeletedByTheNextOverlayAndTheRestDrawn) {
    TestApp& a = create();
    bool deleted = false;
    auto* first = new ProbeWidget(0, 0, 1, 1);
    // The key-binding dialog; deleting it deletes the probe on its page.
    auto* dying = new Dialog(0, 0, 1, 1, true, false);
    dying->addWidget(dying->addTab("Keys"), new ProbeWidget(0, 0, 1, 1, &deleted));
    auto* last = new ProbeWidget(0, 0, 1, 1);
    auto* hidden = new ProbeWidget(0, 0, 1, 1);
    hidden->visible = false;
    // The dying widget sits between two live ones, so removing it during the pass must not make
    // the loop skip its neighbour.
    a.widgets = {first, dying, last, hidden};
    a.keysDialog = dying;
    a.drawOverlay();
    dying->dead = true;
    // The first pass drew the live widgets once with nothing to delete. This one removes the dead
    // dialog and draws first and last again, which makes 2 draws for both.
    a.drawOverlay();
    EXPECT_TRUE(deleted);
    // The dialog has a second pointer outside the widget list, which would dangle if it weren't
    // cleared along with the deletion.
    EXPECT_EQ(a.keysDialog, nullptr);
    EXPECT_EQ(a.widgets, (std::vector<Widget*>{first, last, hidden}));
    EXPECT_EQ(first->draws, 2);
    EXPECT_EQ(last->draws, 2);
    EXPECT_EQ(hidden->draws, 0);
}

}  // namespace

namespace {

// With 00, 02 and 03 taken, the first shot must become 01 and the second 04.
TEST_F(Lifecycle, ScreenshotTakesTheFirstFreeNumberAndNeverOverwrites) {
    std::string desktop = sandbox->path() + "/Desktop";
    ASSERT_EQ(mkdir(desktop.c_str(), 0755), 0);
    for (const char* taken : {"/Screenshot00.tga", "/Screenshot02.tga"}) {
        std::FILE* f = std::fopen((desktop + taken).c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Known contents, read back at the end to prove that an existing file was left alone.
        std::fputs("keep", f);
        std::fclose(f);
    }
    // A link that points nowhere takes its name too: the second shot skips it, and its target is
    // never created.
    ASSERT_EQ(symlink("../linked.tga", (desktop + "/Screenshot03.tga").c_str()), 0);
    writeRegistryDword("WindowedWidth", 4);
    writeRegistryDword("WindowedHeight", 2);
    TestApp& a = create();
    a.onFrame = [this](TestApp& t, int frame) {
        if (frame == 1) {
            glClearColor(0, 1, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // One shot in frame 1 and one in frame 2; the quit waits for frame 3 so that both key
        // presses have been handled.
        if (frame <= 2) press(unsigned(t.screenshotKey));
        if (frame == 3) press(VKEY_ESCAPE);
    };
    run();
    EXPECT_TRUE(headlessMessageBoxes().empty());
    Image shot;
    ASSERT_TRUE(shot.readTga((desktop + "/Screenshot01.tga").c_str()));
    EXPECT_EQ(shot.width, 4);
    EXPECT_EQ(shot.height, 2);
    ASSERT_EQ(channelCount[shot.format], 3);
    // Red 0 and green 255 match the green that frame 1 cleared to, so the file shows that frame's
    // picture.
    EXPECT_EQ(shot.pixels[0], 0);
    EXPECT_EQ(shot.pixels[1], 255);
    std::FILE* kept = std::fopen((desktop + "/Screenshot02.tga").c_str(), "r");
    ASSERT_NE(kept, nullptr);
    char text[8] = {};
    // Reads 4 bytes into a zeroed buffer of 8, so the text is terminated for the comparison below.
    EXPECT_EQ(std::fread(text, 1, 4, kept), 4u);
    std::fclose(kept);
    EXPECT_STREQ(text, "keep");
    Image second;
    EXPECT_TRUE(second.readTga((desktop + "/Screenshot04.tga").c_str()));
    EXPECT_FALSE(std::filesystem::exists(sandbox->path() + "/linked.tga"));
    EXPECT_TRUE(std::filesystem::is_symlink(desktop + "/Screenshot03.tga"));
}

}  // namespace

namespace {

TEST_F(Lifecycle, NoContextEndsTheRunWithAMessageInsteadOfRunningWindowless) {
    headlessSetPixelFormats({});  // nothing to render with
    TestApp& a = create();
    // Any frame at all fails the test.
    a.onFrame = [](TestApp&, int) { ADD_FAILURE() << "a frame without a context"; };
    EXPECT_EQ(run(), 1);
    // Unlike the row above where initGraphics is made to fail, exitGraphics is expected here; load
    // is not reached in either case.
    EXPECT_EQ(record.calls, (std::vector<std::string>{"init", "resetCamera", "probe", "initGraphics", "exitGraphics",
                                                      "exit"}));
    ASSERT_EQ(headlessMessageBoxes().size(), 1u);
    EXPECT_EQ(headlessMessageBoxes()[0].text, "Couldn't create an OpenGL context");
    EXPECT_TRUE(record.destroyed);
}

}  // namespace

namespace {

// Non-black pixels of the window's top-left 64x64 corner, as the last frame left them.
int litPixelsTopLeft(WindowHandle window) {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    // -1 keeps a failed read apart from a black corner, which gives 0, and fails both kinds of
    // check made on the counts.
    if (!headlessReadPixels(window, rgba, w, h)) return -1;
    int lit = 0;
    // The window must be at least 64 by 64, as the loops don't check its size.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The rows are stored bottom first, so y from the top is turned round: with a height
            // of 480, y = 0 reads row 479. A pixel takes 4 bytes, and alpha is left out of the
            // sum.
            const std::uint8_t* p = &rgba[(std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)) * 4];
            if (p[0] + p[1] + p[2] > 0) ++lit;
        }
    return lit;
}

TEST_F(Lifecycle, FrameCounterIsDrawnOverTheFrameWhileShown) {
    TestApp& a = create();
    std::vector<int> lit;
    int font = -1;
    a.onFrame = [&](TestApp& t, int frame) {
        font = t.defaultFont;
        // Has to come before the clear. The entry added in frame n shows frame n - 1, so lit[2],
        // added in frame 3, is frame 2's picture.
        lit.push_back(litPixelsTopLeft(t.hwnd));  // what the previous frame showed
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The key arrives after frame 3 is finished, so that frame still has its counter and
        // lit[3] is lit.
        if (frame == 3) press(unsigned(t.fpsKey));  // off from frame 4 on
        if (frame == 6) press(VKEY_ESCAPE);
    };
    run();
    EXPECT_NE(font, -1);
    ASSERT_EQ(lit.size(), 6u);
    EXPECT_GT(lit[2], 20);  // frame 2's counter
    EXPECT_GT(lit[3], 20);  // frame 3's
    // The callback clears to black, so without the counter not one pixel of the corner may be lit.
    EXPECT_EQ(lit[5], 0);   // frame 5 drew no counter
    EXPECT_TRUE(headlessMessageBoxes().empty());
}

}  // namespace

// Clipboard protocol and message boxes through the headless backend.
#include "platform/Platform.h"
#include "platform/headless/HeadlessControl.h"

#include <gtest/gtest.h>

namespace {

// Checks the clipboard and message-box services against state that the headless backend exposes
// for inspection. SetUp starts that backend, registers a class and creates one popup, and TearDown
// shuts the platform down, so each test begins from a fresh start. The order matters: the window
// needs its registered class, and the clipboard calls need the window as their opener.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platformInit(PlatformBackend::Headless));
        WindowClass wc{};
        wc.windowProc = defaultWindowProc;
        wc.className = "Velmo";
        registerWindowClass(wc);
        window = createWindow(0, "Velmo", "t", WINDOW_STYLE_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { platformShutdown(); }
    WindowHandle window = nullptr;
};

TEST_F(Services, ClipboardTextFollowsTheOpenEmptySetCloseProtocol) {
    EXPECT_FALSE(setClipboardText("not open"));
    ASSERT_TRUE(openClipboard(window));
    EXPECT_FALSE(openClipboard(window));  // already open
    ASSERT_TRUE(emptyClipboard());
    ASSERT_TRUE(setClipboardText("wx = 0.500000000000000f;\r\n"));
    ASSERT_TRUE(closeClipboard());
    EXPECT_EQ(headlessClipboardText(), "wx = 0.500000000000000f;\r\n");
    EXPECT_FALSE(closeClipboard());

    // The clipboard is closed at this point, so the refusal below can only come from the busy
    // flag. The successful open after it shows that a refused attempt leaves nothing behind.
    headlessSetClipboardBusy(true);
    EXPECT_FALSE(openClipboard(window));  // another program holds it: the caller skips silently
    headlessSetClipboardBusy(false);
    EXPECT_TRUE(openClipboard(window));
    closeClipboard();
}

TEST_F(Services, MessageBoxesAreRecordedAndAlwaysWrittenToStderr) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(nullptr, "Couldn't set fullscreen mode", "Error", MESSAGE_BOX_OK | MESSAGE_BOX_ICONERROR),
              MESSAGE_BOX_RESULT_OK);
    showErrorBox("Couldn't save screenshot");
    // The whole captured text must equal the one "caption: text" line from messageBox, so
    // showErrorBox must add nothing to stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Couldn't set fullscreen mode\n");
    const auto& boxes = headlessMessageBoxes();
    // ASSERT rather than EXPECT, because the lines below index both entries.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Couldn't set fullscreen mode");
    EXPECT_NE(boxes[0].flags & MESSAGE_BOX_ICONERROR, 0u);
    EXPECT_FALSE(boxes[0].hadOwner);
    EXPECT_EQ(boxes[1].text, "Couldn't save screenshot");  // showErrorMessage wrote stderr for it
}

}  // namespace

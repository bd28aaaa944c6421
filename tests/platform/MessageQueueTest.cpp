// Message-queue and window semantics the application's window procedure relies on.
#include "platform/Platform.h"
#include "platform/headless/HeadlessControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One message as the window procedure received it. lParam is stored as a bare value, so where it
// carries a pointer it must not be followed later.
struct Seen {
    WindowHandle window;
    unsigned message;
    WParam wParam;
    LParam lParam;
};
// These lists are global because a window procedure is a plain function with no place for test
// state. SetUp empties this one; the resize test empties placementFlags itself.
std::vector<Seen> seen;
std::vector<unsigned> placementFlags;  // WindowPos flags, read while the message is being sent

// Records a message before acting on it, so messages sent from inside a handler come after the one
// that caused them. MSG_CREATE therefore stays first even though showWindow runs inside it.
LResult recordingProc(WindowHandle w, unsigned m, WParam wp, LParam lp) {
    seen.push_back({w, m, wp, lp});
    // The WindowPos belongs to the sender and can be read while the message is being handled, so
    // its flags are copied out now.
    if (m == MSG_WINDOWPOSCHANGED) placementFlags.push_back(reinterpret_cast<const WindowPos*>(lp)->flags);
    if (m == MSG_CREATE) showWindow(w, SHOW_NORMAL);  // as the application's procedure does
    if (m == MSG_DESTROY) postQuitMessage(7);
    // Returning without the default procedure keeps the window alive.
    if (m == MSG_CLOSE) return 0;  // the application closes through its own path
    return defaultWindowProc(w, m, wp, lp);
}

std::vector<unsigned> messagesOf(const std::vector<Seen>& list) {
    std::vector<unsigned> out;
    for (const Seen& s : list) out.push_back(s.message);
    return out;
}

// Takes and dispatches everything queued, as the main loop does; returns the quit code or -1.
int pump(std::vector<Message>* taken = nullptr) {
    Message m;
    while (peekMessage(m, nullptr, 0, 0, PEEK_REMOVE)) {
        // The message is stored before the quit check, so the quit message also appears in the
        // list.
        if (taken) taken->push_back(m);
        // Leaves at the quit message without dispatching it; its wParam holds the exit code.
        if (m.message == MSG_QUIT) return int(m.wParam);
        dispatchMessage(m);
    }
    return -1;
}

class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platformInit(PlatformBackend::Headless));
        seen.clear();
        WindowClass wc{};
        wc.windowProc = recordingProc;
        wc.className = "Velmo";
        wc.cursor = CURSOR_ARROW;
        ASSERT_NE(registerWindowClass(wc), 0);
    }
    void TearDown() override { platformShutdown(); }

    // The outer size of 656x519 at (100, 50) gives a client area of 640x480 whose corner is at
    // (108, 81) on the screen. The pointer tests subtract these two numbers.
    WindowHandle open(unsigned style = WINDOW_STYLE_OVERLAPPEDWINDOW | WINDOW_STYLE_CLIPSIBLINGS | WINDOW_STYLE_CLIPCHILDREN) {
        return createWindow(0, "Velmo", "Marrowlight (640x480)", style, 100, 50, 656, 519, nullptr, nullptr, nullptr,
                            nullptr);
    }
};

TEST_F(MessageQueue, CreateAndSizeArriveBeforeCreateWindowReturns) {
    WindowHandle w = open();
    ASSERT_NE(w, nullptr);
    std::vector<unsigned> order = messagesOf(seen);
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], MSG_CREATE);
    // showWindow inside MSG_CREATE shows the window at once; the size follows creation.
    auto size = std::find(order.begin(), order.end(), MSG_SIZE);
    ASSERT_NE(size, order.end());
    const Seen& sizeMessage = seen[std::size_t(size - order.begin())];
    // 656 - 16 = 640 wide and 519 - 39 = 480 high.
    EXPECT_EQ(loWord(WParam(sizeMessage.lParam)), 640u);  // Win32 frame: 8 + 8 wide, 31 + 8 high
    EXPECT_EQ(hiWord(WParam(sizeMessage.lParam)), 480u);
    Rect client;
    ASSERT_TRUE(getClientRect(w, client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    Point origin{0, 0};
    ASSERT_TRUE(clientToScreen(w, origin));
    // The client area starts 8 to the right of and 31 below the window's corner: 100 + 8 and 50 +
    // 31.
    EXPECT_EQ(origin.x, 108);
    EXPECT_EQ(origin.y, 81);
}

TEST_F(MessageQueue, DestroyIsSentInsideDestroyWindowAndQuitEndsTheLoop) {
    WindowHandle w = open();
    postMessage(w, MSG_USER, 1, 2);
    // Drops the messages of creation, so that what follows records the destruction alone.
    seen.clear();
    ASSERT_TRUE(destroyWindow(w));
    // Nothing has been pumped yet, so the message must have been sent directly from within
    // destroyWindow.
    ASSERT_EQ(messagesOf(seen), std::vector<unsigned>{MSG_DESTROY});
    EXPECT_FALSE(isWindow(w));
    // The user message queued for the dead window is gone; the quit message carries its code.
    std::vector<Message> taken;
    // 7 is the code the procedure posted while handling MSG_DESTROY.
    EXPECT_EQ(pump(&taken), 7);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, MSG_QUIT);
    Message m;
    EXPECT_FALSE(peekMessage(m, nullptr, 0, 0, PEEK_REMOVE));  // nothing left, and no wait
}

TEST_F(MessageQueue, QuitComesAfterMessagesPostedBeforeIt) {
    WindowHandle w = open();
    // Empties the queue first, so that the two messages counted below are the ones posted here.
    pump();
    // The quit is requested first, yet the user message is taken before it: a quit waits until the
    // other queued messages are gone.
    postQuitMessage(3);
    postMessage(w, MSG_USER, 0, 0);
    std::vector<Message> taken;
    EXPECT_EQ(pump(&taken), 3);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, MSG_USER);
}

TEST_F(MessageQueue, PeekWithoutRemovalKeepsTheMessage) {
    WindowHandle w = open();
    pump();
    postMessage(w, MSG_USER + 1, 5, 6);
    Message m;
    ASSERT_TRUE(peekMessage(m, nullptr, 0, 0, PEEK_NOREMOVE));
    // The first peek left the message queued, so this one returns it again and takes it out; the
    // third finds nothing.
    ASSERT_TRUE(peekMessage(m, nullptr, 0, 0, PEEK_REMOVE));
    EXPECT_EQ(m.message, MSG_USER + 1);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_FALSE(peekMessage(m, nullptr, 0, 0, PEEK_REMOVE));
}

TEST_F(MessageQueue, CloseRequestReachesTheProcedureAndDefaultProcessingDestroys) {
    WindowHandle w = open();
    pump();
    seen.clear();
    // Stands for the user closing the window. The request goes through the queue, so it needs the
    // pump to arrive.
    headlessRequestClose(w);
    pump();
    EXPECT_EQ(messagesOf(seen), std::vector<unsigned>{MSG_CLOSE});
    EXPECT_TRUE(isWindow(w));  // our procedure did not pass it on
    // A class with the default procedure (the dummy window of the pixel-format probe).
    WindowClass plain{};
    plain.windowProc = defaultWindowProc;
    plain.className = "PFrmt";
    ASSERT_NE(registerWindowClass(plain), 0);
    // A class name can be registered once; the second attempt returns 0 and leaves the reason in
    // the last error.
    EXPECT_EQ(registerWindowClass(plain), 0);
    EXPECT_EQ(platformLastError(), PLATFORM_ERROR_CLASS_ALREADY_EXISTS);
    // The class is found as "pfrmt" although it was registered as "PFrmt", so the lookup ignores
    // case.
    WindowHandle dummy = createWindow(0, "pfrmt", "PFormat", WINDOW_STYLE_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dummy, nullptr);
    // sendMessage calls the procedure directly, so the window is already gone on return and no
    // pump is needed.
    sendMessage(dummy, MSG_CLOSE, 0, 0);
    EXPECT_FALSE(isWindow(dummy));
}

TEST_F(MessageQueue, ResizeSendsWindowPosChangedWithSizeFlags) {
    WindowHandle w = open();
    pump();
    seen.clear();
    placementFlags.clear();
    headlessResizeClient(w, 800, 600);
    pump();
    ASSERT_EQ(placementFlags.size(), 1u);
    // A set flag means that the aspect did not change. A pure resize therefore has NOSIZE clear
    // and NOMOVE set.
    EXPECT_EQ(placementFlags[0] & WINDOWPOS_NOSIZE, 0u);
    EXPECT_NE(placementFlags[0] & WINDOWPOS_NOMOVE, 0u);
    auto size = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.message == MSG_SIZE; });
    ASSERT_NE(size, seen.end());  // the default procedure turned the change into a size message
    EXPECT_EQ(lParamX(size->lParam), 800);
    EXPECT_EQ(lParamY(size->lParam), 600);
}

TEST_F(MessageQueue, PointerMovementIsCoalescedPerPass) {
    WindowHandle w = open();
    pump();
    // Three movements with no pump between them become one message that carries the last position.
    headlessMovePointer(200, 200);
    headlessMovePointer(210, 220);
    headlessMovePointer(230, 240);
    std::vector<Message> taken;
    pump(&taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, MSG_MOUSEMOVE);
    // Mouse movement uses client coordinates: (230, 240) on the screen is (122, 159) in the
    // window.
    EXPECT_EQ(lParamX(taken[0].lParam), 230 - 108);
    EXPECT_EQ(lParamY(taken[0].lParam), 240 - 81);
    // A warp produces one movement at its target, later, through the queue; no change, no message.
    ASSERT_TRUE(setCursorPos(108 + 320, 81 + 240));
    taken.clear();
    pump(&taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(lParamX(taken[0].lParam), 320);
    EXPECT_EQ(lParamY(taken[0].lParam), 240);
    // The pointer is already at this point, so the second warp must not queue a movement.
    ASSERT_TRUE(setCursorPos(108 + 320, 81 + 240));
    taken.clear();
    pump(&taken);
    EXPECT_TRUE(taken.empty());
    (void)w;
}

TEST_F(MessageQueue, ButtonsFollowTheMovementBeforeThemAndWheelUsesScreenCoordinates) {
    open();
    pump();
    // The movement is reported before the button press that follows it, so the press refers to the
    // new position.
    headlessMovePointer(150, 100);
    headlessMouseButton(0, true);
    headlessMouseButton(0, false);
    // One wheel notch counts 120, so -240 is two notches towards the user. The sign must survive
    // the packing into wParam.
    headlessWheel(-240);
    std::vector<Message> taken;
    pump(&taken);
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].message, MSG_MOUSEMOVE);
    EXPECT_EQ(taken[1].message, MSG_LBUTTONDOWN);
    EXPECT_EQ(lParamX(taken[1].lParam), 150 - 108);
    EXPECT_EQ(taken[2].message, MSG_LBUTTONUP);
    EXPECT_EQ(taken[3].message, MSG_MOUSEWHEEL);
    EXPECT_EQ(wheelDelta(taken[3].wParam), -240);
    // The wheel message keeps the screen position 150, where the button message above has 150 -
    // 108 = 42.
    EXPECT_EQ(lParamX(taken[3].lParam), 150);
    EXPECT_EQ(lParamY(taken[3].lParam), 100);
}

TEST_F(MessageQueue, KeysBecomeSystemKeysWithAltAndRepeatWithoutKeyUps) {
    open();
    pump();
    // One key event and what its message must say: alt is the Alt state after the event, wasDown
    // the state of the key itself before it.
    struct Step {
        unsigned vk;
        bool pressed;
        unsigned message;
        bool alt;
        bool wasDown;
    };
    // Releasing Alt still gives a system key message, but with the alt bit clear, because Alt is
    // up by then. F10 gives system key messages without Alt being held.
    const Step steps[] = {
        {'A', true, MSG_KEYDOWN, false, false},
        {'A', true, MSG_KEYDOWN, false, true},  // autorepeat
        {'A', true, MSG_KEYDOWN, false, true},
        {'A', false, MSG_KEYUP, false, true},
        {VKEY_MENU, true, MSG_SYSKEYDOWN, true, false},
        {VKEY_RETURN, true, MSG_SYSKEYDOWN, true, false},
        {VKEY_RETURN, false, MSG_SYSKEYUP, true, true},
        {VKEY_MENU, false, MSG_SYSKEYUP, false, true},
        {VKEY_F10, true, MSG_SYSKEYDOWN, false, false},
        {VKEY_F10, false, MSG_SYSKEYUP, false, true},
    };
    // All the events are queued before the first is taken, so the key states must be recorded per
    // event and not read at dispatch. Unlike movements, repeated presses are not merged.
    for (const Step& s : steps) headlessKey(s.vk, s.pressed);
    std::vector<Message> taken;
    pump(&taken);
    ASSERT_EQ(taken.size(), std::size(steps));
    for (std::size_t i = 0; i < taken.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(taken[i].message, steps[i].message);
        EXPECT_EQ(taken[i].wParam, steps[i].vk);
        EXPECT_EQ(keyLParamAlt(taken[i].lParam), steps[i].alt);
        EXPECT_EQ(keyLParamWasDown(taken[i].lParam), steps[i].wasDown);
    }
}

TEST_F(MessageQueue, CursorDisplayCounterHidesBelowZero) {
    EXPECT_FALSE(headlessCursorHidden());
    // The counter starts at 0, and showCursor returns its new value. The cursor is hidden while
    // the counter is negative, so each hide needs a show of its own.
    EXPECT_EQ(showCursor(false), -1);
    EXPECT_TRUE(headlessCursorHidden());
    EXPECT_EQ(showCursor(false), -2);
    EXPECT_EQ(showCursor(true), -1);
    EXPECT_TRUE(headlessCursorHidden());  // one show does not undo two hides
    EXPECT_EQ(showCursor(true), 0);
    EXPECT_FALSE(headlessCursorHidden());
    // The counter also rises above 0, so after this a single hide would not hide the cursor.
    EXPECT_EQ(showCursor(true), 1);
    EXPECT_FALSE(headlessCursorHidden());
}

TEST_F(MessageQueue, NothingBlocksWithoutWindowsOrMessages) {
    Message m;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(peekMessage(m, nullptr, 0, 0, PEEK_REMOVE));
    // An empty message has no window, so there is no procedure to call and the result is 0.
    EXPECT_EQ(dispatchMessage(Message{}), 0);
}

}  // namespace

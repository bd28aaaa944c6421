// The win32 backend's windows, messages and input on the real user32 (under Wine on the build
// machine, with an X display). Win32 itself is called only to look at what the interface did.
#include "platform/Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One message as the procedure received it. For some messages lParam points to data that is valid
// only during the call, so what the tests need from it is copied into the later fields.
struct Seen {
    unsigned message;
    WParam wParam;
    LParam lParam;
    WindowPos pos{};  // copied for MSG_WINDOWPOSCHANGED
    std::string text;  // className|title for MSG_CREATE
    void* userParam = nullptr;
};
// Globals, because a window procedure is a plain function and has no fixture to write to. SetUp()
// resets all three.
std::vector<Seen> seen;
// When false, recordingProc() answers 0 and Win32's default handling is left out.
bool passToDefault = true;
bool quitOnDestroy = false;

// Records a message and then handles it. The tests act on a window and compare what is in the list
// afterwards.
LResult recordingProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    Seen s{message, wParam, lParam, {}, {}, nullptr};
    if (message == MSG_CREATE) {
        const auto* params = reinterpret_cast<const CreateParams*>(lParam);
        s.text = std::string(params->className) + "|" + params->title;
        s.userParam = params->userParam;
    }
    if (message == MSG_WINDOWPOSCHANGED) s.pos = *reinterpret_cast<const WindowPos*>(lParam);
    // Recorded before the default processing runs, so a message caused by that processing, such as
    // the destroy that follows a close, stands after its cause.
    seen.push_back(s);
    // The 7 is an arbitrary exit code that the quit message must carry back.
    if (message == MSG_DESTROY && quitOnDestroy) postQuitMessage(7);
    return passToDefault ? defaultWindowProc(window, message, wParam, lParam) : 0;
}

// The message numbers alone, in order of arrival, for comparing sequences.
std::vector<unsigned> messagesSeen() {
    std::vector<unsigned> list;
    for (const Seen& s : seen) list.push_back(s.message);
    return list;
}

bool saw(unsigned message) {
    for (const Seen& s : seen)
        if (s.message == message) return true;
    return false;
}

// Takes and dispatches everything queued, a few times over, so that input injected into the
// system (which Wine routes through its server) has arrived; with a condition, until it holds
// (or 3 s have passed, on a loaded machine).
template <typename Done>
void pumpUntil(Done done) {
    // The condition is tested before each round, so nothing is dispatched if it already holds.
    // Running out of time is not reported; the caller's own checks have to notice what is missing.
    for (int i = 0; i < 600 && !done(); ++i) {
        Message m;
        while (peekMessage(m, nullptr, 0, 0, PEEK_REMOVE)) dispatchMessage(m);
        Sleep(5);
    }
}

// Pumps for a fixed time when there is no particular message to wait for.
void pump() {
    int rounds = 0;
    // The condition counts its own calls: it is false 20 times and true on the 21st, which makes
    // 20 rounds of 5 ms, at least 100 ms.
    pumpUntil([&] { return ++rounds > 20; });
}

// Counts the messages from first to last, both included; each comparison adds 0 or 1.
std::size_t countSeen(unsigned first, unsigned last) {
    std::size_t n = 0;
    for (const Seen& s : seen) n += s.message >= first && s.message <= last;
    return n;
}

// Gives each test a running backend, an empty record and a class whose procedure is
// recordingProc().
class Win32Windows : public ::testing::Test {
protected:
    static constexpr const char* kClass = "Velmo";
    void SetUp() override {
        ASSERT_TRUE(platformInit(PlatformBackend::Win32));
        // The record outlives a test, so what an earlier one left is removed before any window is
        // made.
        seen.clear();
        passToDefault = true;
        quitOnDestroy = false;
        WindowClass wc{};
        wc.windowProc = recordingProc;
        wc.instance = GetModuleHandleA(nullptr);
        wc.iconResource = 101;
        wc.cursor = CURSOR_ARROW;
        wc.className = kClass;
        ASSERT_NE(registerWindowClass(wc), 0);
    }
    void TearDown() override {
        // Windows still open are destroyed here, which has to happen before their class can be
        // unregistered.
        platformShutdown();
        unregisterWindowClass(kClass, GetModuleHandleA(nullptr));
    }
    // A visible overlapped window whose client area is w x h, as the framework makes it.
    WindowHandle makeWindow(int w, int h, void* userParam = nullptr) {
        // The requested size is the client area's, so the frame and caption are added before the
        // window is made.
        Rect r{0, 0, w, h};
        adjustWindowRect(r, WINDOW_STYLE_OVERLAPPEDWINDOW, false);
        // The title is the same for all sizes, and the creation test compares it letter by letter.
        return createWindow(0, kClass, "Marrowlight (640x480)", WINDOW_STYLE_OVERLAPPEDWINDOW | WINDOW_STYLE_VISIBLE, 50, 40,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), userParam);
    }
};

// Looks at the registered class through Win32, then checks that a second registration fails and
// that other backends are refused.
TEST_F(Win32Windows, ClassCarriesTheIconResourceAndOnlyWin32IsOffered) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), "velmo", &wc));  // names match case-insensitively
    EXPECT_NE(wc.hIcon, nullptr);
    EXPECT_NE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101)), nullptr);
    EXPECT_EQ(wc.hbrBackground, nullptr);
    // The class from SetUp() still exists under this name, so registering it again returns 0 and
    // sets the error checked next.
    EXPECT_EQ(registerWindowClass(WindowClass{0, recordingProc, 0, 0, nullptr, 0, 0, nullptr, nullptr, kClass}), 0);
    EXPECT_EQ(platformLastError(), PLATFORM_ERROR_CLASS_ALREADY_EXISTS);

    EXPECT_EQ(platformBackend(), PlatformBackend::Win32);
    EXPECT_FALSE(platformInit(PlatformBackend::Headless));
    EXPECT_FALSE(platformInit(PlatformBackend::X11));
    // Asking for the running backend again succeeds, even after the two refusals.
    EXPECT_TRUE(platformInit(PlatformBackend::Win32));
}

// Does not pump, so whatever is in the record was sent while createWindow() was still running.
TEST_F(Win32Windows, CreateAndSizeArriveBeforeCreateWindowReturns) {
    // Only its address matters: it goes in as the user parameter and must come out of the create
    // message unchanged.
    int marker = 0;
    WindowHandle window = makeWindow(320, 200, &marker);
    ASSERT_NE(window, nullptr);
    std::vector<unsigned> order = messagesSeen();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], MSG_CREATE);
    EXPECT_EQ(seen[0].text, "Velmo|Marrowlight (640x480)");
    EXPECT_EQ(seen[0].userParam, &marker);
    bool sized = false;
    for (const Seen& s : seen)
        if (s.message == MSG_SIZE) sized = loWord(WParam(s.lParam)) == 320 && hiWord(WParam(s.lParam)) == 200;
    EXPECT_TRUE(sized) << "no MSG_SIZE with the client size during creation";
    // Only the interface's messages reach the procedure: nothing non-client, no painting.
    for (unsigned m : order) {
        EXPECT_NE(m, unsigned(WM_NCCREATE));
        EXPECT_NE(m, unsigned(WM_PAINT));
        EXPECT_NE(m, unsigned(WM_GETMINMAXINFO));
    }

    Rect client{};
    ASSERT_TRUE(getClientRect(window, client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    char title[8];
    // The buffer has 8 bytes, which leaves room for 7 characters and the terminator. The return
    // value counts the characters copied, not the full title.
    EXPECT_EQ(getWindowText(window, title, sizeof title), 7);  // cut to the buffer
    EXPECT_STREQ(title, "Marrowl");
    ASSERT_TRUE(setWindowText(window, "Marrowlight (320x200)"));
    char full[64];
    getWindowText(window, full, sizeof full);
    EXPECT_STREQ(full, "Marrowlight (320x200)");
}

// Destroys a window that still has messages waiting, then follows the queue down to the quit
// message.
TEST_F(Win32Windows, DestroyIsSentInsideDestroyWindowAndQuitComesLast) {
    quitOnDestroy = true;
    WindowHandle window = makeWindow(200, 100);
    ASSERT_NE(window, nullptr);
    pump();
    // Left in the queue on purpose, to show that destroying the window drops them.
    ASSERT_TRUE(postMessage(window, MSG_USER + 1, 11, 0));
    ASSERT_TRUE(postMessage(window, MSG_USER + 2, 22, 0));
    seen.clear();
    ASSERT_TRUE(destroyWindow(window));
    // Checked before anything is dispatched, so the message must have been sent inside
    // destroyWindow().
    EXPECT_TRUE(saw(MSG_DESTROY));
    EXPECT_FALSE(isWindow(window));
    // The quit message posted from MSG_DESTROY is taken after everything else and carries its
    // code; what was posted to the window never reaches its procedure once it is gone.
    Message m{};
    Message peeked{};
    while (true) {
        // Looks first and takes afterwards; both calls have to see the same message. The
        // assertions also end the loop if the queue runs empty without a quit message.
        ASSERT_TRUE(peekMessage(peeked, nullptr, 0, 0, PEEK_NOREMOVE));
        ASSERT_TRUE(peekMessage(m, nullptr, 0, 0, PEEK_REMOVE));
        EXPECT_EQ(peeked.message, m.message);  // peeking without removal kept it
        if (m.message == MSG_QUIT) break;
        dispatchMessage(m);
    }
    EXPECT_EQ(m.wParam, 7u);
    // A quit message belongs to the thread and not to a window.
    EXPECT_EQ(m.window, nullptr);
    EXPECT_FALSE(saw(MSG_USER + 1));
    EXPECT_FALSE(peekMessage(m, nullptr, 0, 0, PEEK_REMOVE));  // nothing blocks once it is empty
}

TEST_F(Win32Windows, PostedMessagesKeepTheirOrderAndCloseDestroysByDefault) {
    WindowHandle window = makeWindow(200, 100);
    ASSERT_NE(window, nullptr);
    pump();
    seen.clear();
    // Each message carries its number and the negative of it, so the third has 3 and -3. This
    // shows that lParam keeps its sign on the way through the queue.
    for (unsigned i = 1; i <= 3; ++i) ASSERT_TRUE(postMessage(window, MSG_USER + i, i, LParam(-int(i))));
    // The default processing answers a close by destroying the window, which the last two checks
    // rely on.
    ASSERT_TRUE(postMessage(window, MSG_CLOSE, 0, 0));
    pump();
    std::vector<unsigned> order = messagesSeen();
    std::vector<unsigned> expected = {MSG_USER + 1, MSG_USER + 2, MSG_USER + 3, MSG_CLOSE};
    // Keeps only the posted messages, since the system may send others in between, and destroying
    // the window does.
    std::vector<unsigned> relevant;
    for (unsigned m : order)
        if (m >= MSG_USER || m == MSG_CLOSE) relevant.push_back(m);
    EXPECT_EQ(relevant, expected);
    // The queue was drained and the record cleared before posting, so the first entry is the first
    // posted message.
    EXPECT_EQ(seen[0].lParam, LParam(-1));
    EXPECT_TRUE(saw(MSG_DESTROY));
    EXPECT_FALSE(isWindow(window));
}

// Changes the size alone and then the position alone, and checks which messages follow from each.
TEST_F(Win32Windows, PlacementChangeReachesTheProcedureInOurRecordAndResizes) {
    WindowHandle window = makeWindow(200, 100);
    ASSERT_NE(window, nullptr);
    pump();
    seen.clear();
    // With WINDOWPOS_NOMOVE the two zeros are ignored. 400 x 300 is the outer size, frame
    // included.
    ASSERT_TRUE(setWindowPos(window, 0, 0, 400, 300, WINDOWPOS_NOMOVE));
    // Points into the record, so it holds only until the record grows or is cleared.
    const Seen* changed = nullptr;
    for (const Seen& s : seen)
        if (s.message == MSG_WINDOWPOSCHANGED) changed = &s;
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->pos.window, window);
    EXPECT_EQ(changed->pos.width, 400);
    EXPECT_EQ(changed->pos.height, 300);
    EXPECT_TRUE(changed->pos.flags & WINDOWPOS_NOMOVE);
    EXPECT_FALSE(changed->pos.flags & WINDOWPOS_NOSIZE);
    // defaultWindowProc gave Win32 its own record back, which turned it into MSG_SIZE.
    Rect outer{}, client{};
    getWindowRect(window, outer);
    getClientRect(window, client);
    EXPECT_EQ(outer.right - outer.left, 400);
    bool sized = false;
    for (const Seen& s : seen)
        if (s.message == MSG_SIZE)
            sized = int(loWord(WParam(s.lParam))) == client.right && int(hiWord(WParam(s.lParam))) == client.bottom;
    EXPECT_TRUE(sized);
    // Runs the sum backwards: the client area plus its frame has to give the outer width of 400
    // again.
    Rect grown = client;
    adjustWindowRect(grown, WINDOW_STYLE_OVERLAPPEDWINDOW, false);
    EXPECT_EQ(grown.right - grown.left, 400);

    // A move alone: Win32's default processing reads its own record's flags and reports the new
    // client origin without a size message.
    seen.clear();
    // Now the size is ignored, and the zeros do not shrink the window.
    ASSERT_TRUE(setWindowPos(window, 120, 90, 0, 0, WINDOWPOS_NOSIZE));
    // MSG_MOVE reports where the client area begins on the screen, which the frame and caption
    // shift away from 120, 90.
    Point origin{0, 0};
    clientToScreen(window, origin);
    bool moved = false;
    for (const Seen& s : seen)
        if (s.message == MSG_MOVE) moved = lParamX(s.lParam) == origin.x && lParamY(s.lParam) == origin.y;
    EXPECT_TRUE(moved);
    EXPECT_FALSE(saw(MSG_SIZE));
}

// Keyboard input injected into the system arrives as Win32 shapes it: Alt makes system keys
// with the context bit, F10 is a system key on its own, a repeat has the previous-state bit.
TEST_F(Win32Windows, InjectedKeysArriveAsSystemKeysWithAltAndRepeat) {
    WindowHandle window = makeWindow(200, 100);
    ASSERT_NE(window, nullptr);
    // Injected keys go to the window that has the keyboard focus, so this one must be in front and
    // have it.
    SetForegroundWindow(reinterpret_cast<HWND>(window));
    SetFocus(reinterpret_cast<HWND>(window));
    pump();
    // Some desktops don't hand over the focus. Without it no key would arrive, so the test is
    // skipped and not failed.
    if (GetFocus() != reinterpret_cast<HWND>(window)) GTEST_SKIP() << "the window has no keyboard focus here";
    passToDefault = false;  // no menu mode from F10 and Alt
    seen.clear();
    auto key = [](WORD vk, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        return in;
    };
    // Alt with A pressed inside it, then F10, then W pressed twice without a release in between,
    // which is what a repeat looks like.
    std::vector<INPUT> inputs = {key(VK_MENU, false), key('A', false), key('A', true), key(VK_MENU, true),
                                 key(VK_F10, false), key(VK_F10, true),
                                 key('W', false), key('W', false), key('W', true)};
    ASSERT_EQ(SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
    // Nine inputs should give nine key messages, so it waits for that many and not for a fixed
    // time.
    pumpUntil([&] { return countSeen(MSG_KEYDOWN, MSG_SYSKEYUP) >= inputs.size(); });
    struct Row {
        unsigned message, vk;
        bool alt, wasDown;
    };
    std::vector<Row> got;
    for (const Seen& s : seen)
        if (s.message >= MSG_KEYDOWN && s.message <= MSG_SYSKEYUP)
            got.push_back({s.message, unsigned(s.wParam), keyLParamAlt(s.lParam), keyLParamWasDown(s.lParam)});
    // Letter keys have the codes of their capitals, so VKEY_A + ('W' - 'A') is VKEY_A + 22, the
    // key W. The last two columns are the Alt bit and whether the key was down before.
    const Row expected[] = {
        {MSG_SYSKEYDOWN, VKEY_MENU, true, false},
        {MSG_SYSKEYDOWN, VKEY_A, true, false},
        {MSG_SYSKEYUP, VKEY_A, true, true},
        {MSG_KEYUP, VKEY_MENU, false, true},  // Alt released after another key: a plain key-up
        {MSG_SYSKEYDOWN, VKEY_F10, false, false},
        {MSG_SYSKEYUP, VKEY_F10, false, true},
        {MSG_KEYDOWN, VKEY_A + ('W' - 'A'), false, false},
        {MSG_KEYDOWN, VKEY_A + ('W' - 'A'), false, true},  // the repeat
        {MSG_KEYUP, VKEY_A + ('W' - 'A'), false, true},
    };
    // An assertion and not an expectation, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, expected[i].message);
        EXPECT_EQ(got[i].vk, expected[i].vk);
        EXPECT_EQ(got[i].alt, expected[i].alt);
        EXPECT_EQ(got[i].wasDown, expected[i].wasDown);
    }
}

// Puts the cursor at a known client point, injects a click and a wheel step, and compares the
// coordinates each message reports.
TEST_F(Win32Windows, MouseButtonsWheelAndCursorInClientAndScreenCoordinates) {
    WindowHandle window = makeWindow(300, 200);
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(reinterpret_cast<HWND>(window));
    pump();
    Point p{30, 40};
    ASSERT_TRUE(clientToScreen(window, p));
    Point back = p;
    ASSERT_TRUE(screenToClient(window, back));
    EXPECT_EQ(back.x, 30);
    EXPECT_EQ(back.y, 40);
    // The injected events carry no position of their own and take place where the cursor is, so it
    // is moved first.
    ASSERT_TRUE(setCursorPos(p.x, p.y));
    Point now{};
    ASSERT_TRUE(getCursorPos(now));
    EXPECT_EQ(now.x, p.x);
    EXPECT_EQ(now.y, p.y);
    pump();
    seen.clear();
    INPUT in[3]{};
    for (INPUT& i : in) i.type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    in[2].mi.dwFlags = MOUSEEVENTF_WHEEL;
    // The field is unsigned, so -120 is stored as 0xFFFFFF88; the wheelDelta() check below shows
    // that the sign comes back.
    in[2].mi.mouseData = DWORD(-WHEEL_DELTA);
    ASSERT_EQ(SendInput(3, in, sizeof(INPUT)), 3u);
    // The wheel step is injected last, so once it has arrived the button messages should be in the
    // record as well.
    pumpUntil([] { return saw(MSG_MOUSEWHEEL); });
    const Seen* down = nullptr;
    const Seen* wheel = nullptr;
    for (const Seen& s : seen) {
        if (s.message == MSG_LBUTTONDOWN) down = &s;
        if (s.message == MSG_MOUSEWHEEL) wheel = &s;
    }
    if (!down) GTEST_SKIP() << "injected mouse input did not reach the window here";
    EXPECT_EQ(lParamX(down->lParam), 30);
    EXPECT_EQ(lParamY(down->lParam), 40);
    EXPECT_TRUE(saw(MSG_LBUTTONUP));
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheelDelta(wheel->wParam), -WHEEL_DELTA);
    EXPECT_EQ(lParamX(wheel->lParam), p.x);  // the wheel reports screen coordinates
    EXPECT_EQ(lParamY(wheel->lParam), p.y);

    // Win32 keeps a counter and shows the cursor while it is 0 or more. It starts at 0, and the
    // two hides and two shows bring it back there for later tests.
    EXPECT_EQ(showCursor(false), -1);
    EXPECT_EQ(showCursor(false), -2);
    EXPECT_EQ(showCursor(true), -1);
    EXPECT_EQ(showCursor(true), 0);
}

TEST_F(Win32Windows, ShutdownDestroysLeftoversWithoutMessages) {
    WindowHandle window = makeWindow(200, 100);
    ASSERT_NE(window, nullptr);
    // Removes the creation messages, so what is recorded from here on comes from the shutdown.
    seen.clear();
    // TearDown() calls this again, so a second shutdown in a row has to be harmless.
    platformShutdown();
    // Asks Win32 directly, because the backend that knew the window has been shut down.
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(window)));
    EXPECT_FALSE(saw(MSG_DESTROY));
}

}  // namespace

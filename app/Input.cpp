// Window messages and input: the window procedure of the class "Velmo" and AppBase's handling of
// the mouse (look, widgets, capture) and the keyboard (fixed keys, bindings, key states).
#include "app/AppBase.h"

#include "util/ErrorMessage.h"

namespace {

// Pressed-key flag of a key state, recorded only for the 16-bit codes.
void recordKey(std::uint8_t* keys, unsigned key, bool pressed) {
    if (key < unsigned(KEY_STATE_COUNT)) keys[key] = pressed ? 1 : 0;
}

void onWheelMessage(AppBase& application, WindowHandle window, WParam wParam, LParam lParam) {
    int total = application.wheelRemainder + wheelDelta(wParam);
    int steps = total / WHEEL_DELTA;  // truncates towards zero; the remainder keeps the sign
    application.wheelRemainder = total % WHEEL_DELTA;
    // The wheel's position comes in screen coordinates.
    Point point{lParamX(lParam), lParamY(lParam)};
    screenToClient(window, point);
    if (steps != 0) application.onMouseWheel(point.x, point.y, steps);
}

void onPositionChanged(AppBase& application, WindowHandle window, LParam lParam) {
    const WindowPos* pos = reinterpret_cast<const WindowPos*>(lParam);
    if (pos && (pos->flags & WINDOWPOS_NOSIZE)) return;
    Rect client;
    if (!getClientRect(window, client)) return;
    int w = client.right - client.left, h = client.bottom - client.top;
    if (w >= 1 && h >= 1) application.onSize(w, h);
}

}  // namespace

LResult appWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    AppBase* a = app;
    if (!a) return defaultWindowProc(window, message, wParam, lParam);
    // x is the low word as an unsigned number, y the high word as a signed one.
    int x = int(loWord(std::uintptr_t(lParam)));
    int y = lParamY(lParam);
    switch (message) {
        case MSG_CREATE:
            showWindow(window, SHOW_NORMAL);
            return 0;
        case MSG_DESTROY:
            postQuitMessage(0);
            return 0;
        case MSG_SIZE:
            a->onSize(int(loWord(std::uintptr_t(lParam))), int(hiWord(std::uintptr_t(lParam))));
            return 0;
        case MSG_CLOSE:
            // No default processing: the window goes only through exitGraphics.
            a->closeWindow(true, true);
            return 0;
        case MSG_WINDOWPOSCHANGED:
            onPositionChanged(*a, window, lParam);
            return 0;
        case MSG_KEYDOWN:
            a->onKey(unsigned(wParam), true);
            return 0;
        case MSG_KEYUP:
        case MSG_SYSKEYUP:
            a->onKey(unsigned(wParam), false);
            return 0;
        case MSG_SYSKEYDOWN:
            // System keys never reach the default procedure: Alt, F10 and Alt+F4 do nothing there.
            if (keyLParamAlt(lParam) && wParam == VKEY_RETURN)
                a->toggleFullscreen();
            else
                a->onKey(unsigned(wParam), true);
            return 0;
        case MSG_MOUSEMOVE:
            a->onMouseMove(x, y, x - a->lastMouseX, y - a->lastMouseY);
            a->lastMouseX = x;
            a->lastMouseY = y;
            return 0;
        case MSG_LBUTTONDOWN:
        case MSG_LBUTTONUP:
            a->onMouseButton(x, y, MOUSE_LEFT, message == MSG_LBUTTONDOWN);
            return 0;
        case MSG_RBUTTONDOWN:
        case MSG_RBUTTONUP:
            a->onMouseButton(x, y, MOUSE_RIGHT, message == MSG_RBUTTONDOWN);
            return 0;
        case MSG_MOUSEWHEEL:
            onWheelMessage(*a, window, wParam, lParam);
            return 0;
        default:
            return defaultWindowProc(window, message, wParam, lParam);
    }
}

// ---- mouse ---------------------------------------------------------------------------------

int AppBase::mouseTarget(int x, int y) const {
    for (int i = int(widgets.size()) - 1; i >= 0; --i) {
        Widget* w = widgets[std::size_t(i)];
        if (w->enabled && w->visible && (w->hitTest(x, y) || w->capturing)) return i;
    }
    return -1;
}

Widget* AppBase::raiseWidget(int index) {
    Widget* widget = widgets[std::size_t(index)];
    widgets.erase(widgets.begin() + index);
    widgets.push_back(widget);
    return widget;
}

bool AppBase::onMouseMove(int x, int y, int, int) {
    if (mouseCaptured) {
        bool skip = skipMouseMove;
        skipMouseMove = !skipMouseMove;
        if (skip) return true;  // the echo of our own re-centring
        int halfW = width / 2, halfH = height / 2;
        float s = invertMouse ? 1.0f : -1.0f;
        wx += s * float(halfH - y) * mouseSensibility;
        wy += float(halfW - x) * mouseSensibility;
        setCursorPos(halfW, halfH);
        return true;
    }
    int target = mouseTarget(x, y);
    if (target < 0) return false;
    return widgets[std::size_t(target)]->onMouseMove(x, y);  // a move does not raise
}

bool AppBase::onMouseButton(int x, int y, MouseButton button, bool pressed) {
    if (mouseCaptured) return false;
    int target = mouseTarget(x, y);
    if (target >= 0) return raiseWidget(target)->onMouseButton(x, y, button, pressed);
    if (button == MOUSE_LEFT && pressed) {
        setMouseLook(true);
        return true;
    }
    return false;
}

bool AppBase::onMouseWheel(int x, int y, int scroll) {
    if (mouseCaptured) return false;
    int target = mouseTarget(x, y);
    if (target < 0) return false;
    return raiseWidget(target)->onMouseWheel(x, y, scroll);
}

void AppBase::setMouseLook(bool capture) {
    if (capture == mouseCaptured) return;
    if (capture) {
        getCursorPos(savedCursorPos);
        setCursorPos(width / 2, height / 2);
    } else {
        ::setCursorPos(savedCursorPos.x, savedCursorPos.y);
    }
    showCursor(!capture);
    mouseCaptured = capture;
}

void AppBase::setCursorPos(int x, int y) {
    Point point{x, y};
    clientToScreen(hwnd, point);
    ::setCursorPos(point.x, point.y);
}

void AppBase::toggleFullscreen() {
    closeWindow(false, true);
    settings.setBool("Fullscreen", !fullscreen);
}

// ---- keyboard ------------------------------------------------------------------------------

bool AppBase::onKey(unsigned int key, bool pressed) {
    // The options key comes before every other binding it may share a key with (one written into
    // the settings by hand, say): losing it would lock the user out of the dialog that mends it.
    const unsigned options = reachableOptionsKey();
    const bool optionsKeyPress = pressed && key == options;
    // F12 puts the camera on the clipboard and goes on: it is neither a binding nor consumed.
    if (pressed && key == VKEY_F12) copyCameraText();
    // Screenshot and benchmark come before the widgets and are not recorded as held.
    if (!optionsKeyPress && pressed && key == unsigned(screenshotKey)) {
        if (!saveScreenshot()) showErrorMessage(("Couldn't save screenshot" + screenshotFailure).c_str());
        return true;
    }
    if (!optionsKeyPress && pressed && key == unsigned(benchmarkKey)) {
        toggleBenchmark();
        return true;
    }
    // Their releases skip the widgets too: a key button waiting for its key takes releases, and
    // would otherwise bind the key whose press just saved a screenshot or toggled the log.
    if (!pressed && key != options && (key == unsigned(screenshotKey) || key == unsigned(benchmarkKey))) {
        recordKey(keys, key, pressed);
        return false;
    }

    if (!mouseCaptured) {
        for (int i = int(widgets.size()) - 1; i >= 0; --i) {
            Widget* w = widgets[std::size_t(i)];
            if (!(w->visible || w->capturing)) continue;
            if (raiseWidget(i)->onKey(key, pressed)) {
                recordKey(keys, key, pressed);
                return true;
            }
            break;
        }
    }

    bool result = false;
    if (pressed) {
        if (key == VKEY_ESCAPE) {
            if (mouseCaptured && !fullscreen)
                setMouseLook(false);
            else
                closeWindow(true, true);
            result = true;
        } else if (optionsKeyPress) {
            if (optionsDialogVisible()) {
                showOptionsDialogs(false);
            } else {
                setMouseLook(false);
                showOptionsDialogs(true);
            }
            result = true;
        } else if (key == unsigned(fpsKey)) {
            showFPS = !showFPS;
            result = true;
        } else if (key == unsigned(resetKey)) {
            resetCamera();
            result = true;
        }
    }
    recordKey(keys, key, pressed);
    return result;
}

// The message box: a small modal window of our own.
#include "platform/x11/X11Backend.h"

#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

namespace x11 {

// ---- message box ---------------------------------------------------------------------------

// A small modal window of our own: the text, an OK button; Enter, Escape, a click on OK or the
// close box dismiss it. Clipboard requests are still answered while it waits; other events stay
// queued for the program's message pump.
int X11Backend::showMessageBox(PlatformWindow* owner, const char* text, const char* caption, unsigned) {
    // The font may be null; every use below then falls back to fixed measures: 10 above the
    // baseline, 13 per line and 6 per character.
    XFontStruct* font = XLoadQueryFont(display_, "fixed");
    const std::vector<std::string> lines = messageBoxLines(text);
    int ascent = font ? font->ascent : 10, lineHeight = font ? font->ascent + font->descent : 13;
    int textWidth = 0;
    for (const std::string& l : lines)
        textWidth = std::max(textWidth, font ? XTextWidth(font, l.c_str(), int(l.size())) : int(l.size()) * 6);
    const int margin = 20, buttonW = 80, buttonH = 26;
    // The box fits its widest line plus a margin on both sides, between 240 and 1200 pixels: a 300
    // pixel line gives 340. Three lines of 13 give a height of 20 + 39 + 20 + 26 + 20 = 125.
    int width = std::min(std::max(textWidth + 2 * margin, 240), 1200);
    int height = std::min(margin + int(lines.size()) * lineHeight + margin + buttonH + margin, 900);
    Rect area{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
    std::vector<MonitorInfo> screens = monitors();
    // The box is centred in the first monitor's work area; the whole screen serves only if the
    // list is empty.
    if (!screens.empty()) area = screens[0].workArea;
    int x = (area.left + area.right - width) / 2, y = (area.top + area.bottom - height) / 2;
    // In a box of 240 by 125 the button spans 80 to 160 across and 79 to 105 down. These are
    // window coordinates, like those of the button events tested against them.
    Rect button{(width - buttonW) / 2, height - margin - buttonH, (width + buttonW) / 2, height - margin};

    XSetWindowAttributes wa{};
    wa.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    wa.background_pixel = 0xE0E0E0;
    wa.cursor = arrow_;
    Window box = XCreateWindow(display_, root_, x, y, unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWEventMask | CWBackPixel | CWCursor, &wa);
    setTitleProperties(box, caption);
    Atom protocols[] = {atoms_[WM_DELETE_WINDOW]};
    // With this protocol announced, the close box sends a ClientMessage; without it the window
    // manager may cut the program's connection.
    XSetWMProtocols(display_, box, protocols, 1);
    Atom type = atoms_[NET_WM_WINDOW_TYPE_DIALOG];
    XChangeProperty(display_, box, atoms_[NET_WM_WINDOW_TYPE], XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    // A client may write its window state directly only before mapping. The type, state, owner and
    // size hints are therefore all in place before XMapRaised.
    Atom states[] = {atoms_[NET_WM_STATE_MODAL], atoms_[NET_WM_STATE_ABOVE]};
    XChangeProperty(display_, box, atoms_[NET_WM_STATE], XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states), 2);
    if (owner) XSetTransientForHint(display_, box, record(*owner)->top);
    XSizeHints size{};
    size.flags = USPosition | PPosition | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    // Equal minimum and maximum sizes ask the window manager not to offer resizing; the layout is
    // computed once and never adapted.
    size.min_width = size.max_width = width;
    size.min_height = size.max_height = height;
    XSetWMNormalHints(display_, box, &size);
    XClassHint classHint{const_cast<char*>("velmo-message"), const_cast<char*>("Velmo")};
    XSetClassHint(display_, box, &classHint);
    GC gc = XCreateGC(display_, box, 0, nullptr);
    if (font) XSetFont(display_, gc, font->fid);
    XMapRaised(display_, box);
    XFlush(display_);

    // Paints everything anew, as the server need not keep a window's contents. Text is placed by
    // its baseline: with the fallback measures the lines sit at 30, 43, 56 and so on.
    auto draw = [&]() {
        XSetForeground(display_, gc, 0x000000);
        for (std::size_t i = 0; i < lines.size(); ++i)
            XDrawString(display_, box, gc, margin, margin + ascent + int(i) * lineHeight, lines[i].c_str(), int(lines[i].size()));
        XSetForeground(display_, gc, 0xF8F8F8);
        XFillRectangle(display_, box, gc, button.left, button.top, unsigned(buttonW), unsigned(buttonH));
        XSetForeground(display_, gc, 0x404040);
        // XDrawRectangle covers one pixel more than the width and height given, so the 1 taken off
        // keeps the outline on the button's edge.
        XDrawRectangle(display_, box, gc, button.left, button.top, unsigned(buttonW - 1), unsigned(buttonH - 1));
        int okWidth = font ? XTextWidth(font, "OK", 2) : 12;
        XSetForeground(display_, gc, 0x000000);
        XDrawString(display_, box, gc, button.left + (buttonW - okWidth) / 2, button.top + (buttonH + ascent) / 2 - 1, "OK", 2);
        XFlush(display_);
    };
    struct Match {
        Window box;
    } match{box};
    // Takes the box's own events, and selection events for whichever window, since those go to the
    // helper window. It runs inside Xlib's queue scan and must not call Xlib itself.
    auto predicate = [](Display*, XEvent* e, XPointer arg) -> Bool {
        const Match* m = reinterpret_cast<const Match*>(arg);
        return e->xany.window == m->box || e->type == SelectionRequest || e->type == SelectionClear;
    };
    bool done = false, pressedOnButton = false;
    while (!done) {
        XEvent event;
        // XCheckIfEvent never blocks, and it removes only the event that matched, leaving the
        // others in their order. With no match the loop sleeps for up to 50 ms instead of
        // spinning.
        if (!XCheckIfEvent(display_, &event, predicate, reinterpret_cast<XPointer>(&match))) {
            waitForEvents(display_, 50);
            continue;
        }
        auto inButton = [&](int px, int py) { return px >= button.left && px < button.right && py >= button.top && py < button.bottom; };
        switch (event.type) {
            case Expose:
                // One exposure can arrive as several events; count is 0 in the last, so the box is
                // painted once per batch.
                if (event.xexpose.count == 0) draw();
                break;
            case MapNotify: {
                ErrorTrap trap(display_);  // focus may be refused while the WM is busy
                // Focus can be set only on a viewable window, so this waits for MapNotify instead
                // of following XMapRaised.
                XSetInputFocus(display_, box, RevertToParent, CurrentTime);
                break;
            }
            case KeyPress: {
                // Index 0 is the unshifted symbol, so held modifiers make no difference. The space
                // bar dismisses the box as well.
                KeySym sym = XLookupKeysym(&event.xkey, 0);
                if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space) done = true;
                break;
            }
            case ButtonPress:
                // A click counts only if it begins and ends on the button: pressing OK and letting
                // go elsewhere leaves the box open.
                pressedOnButton = event.xbutton.button == Button1 && inButton(event.xbutton.x, event.xbutton.y);
                break;
            case ButtonRelease:
                if (pressedOnButton && inButton(event.xbutton.x, event.xbutton.y)) done = true;
                pressedOnButton = false;
                break;
            case ClientMessage:
                if (event.xclient.message_type == atoms_[WM_PROTOCOLS] && Atom(event.xclient.data.l[0]) == atoms_[WM_DELETE_WINDOW])
                    done = true;
                break;
            case SelectionRequest: serveSelection(event.xselectionrequest); break;
            case SelectionClear:
                // Another client has taken the clipboard. From here on serveSelection refuses
                // requests, until publishClipboardText claims it again.
                if (event.xselectionclear.selection == atoms_[CLIPBOARD]) clipboardOwned_ = false;
                break;
            default: break;
        }
    }
    XFreeGC(display_, gc);
    XDestroyWindow(display_, box);
    if (font) XFreeFont(display_, font);
    // Sends the destruction now, so that the box does not linger until the next request happens to
    // flush the buffer.
    XFlush(display_);
    // The box had the keyboard: keys let go meanwhile (the one that opened it) are up now.
    if (WindowSystem* system = windowSystem()) resyncKeys(*system);
    // OK is the only button, so the answer is the same however the box was dismissed.
    return MESSAGE_BOX_RESULT_OK;
}

}  // namespace x11

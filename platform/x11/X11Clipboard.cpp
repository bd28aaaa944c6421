// The CLIPBOARD selection: owned by our helper window, served inside the message pump.
#include "platform/x11/X11Backend.h"

namespace x11 {

// ICCCM 2.2: answer for TARGETS, UTF8_STRING, TEXT and STRING whichever window asks; anything
// else, or a request without a property, is refused with property None.
void X11Backend::serveSelection(const XSelectionRequestEvent& request) {
    // The reply starts out as a refusal. Only a branch that has written the requestor's property
    // names that property here, so falling through the conditions below still sends a valid
    // answer.
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    if (request.selection == atoms_[CLIPBOARD] && clipboardOwned_ && request.property != None) {
        ErrorTrap trap(display_);
        // Both calls count in units of four bytes, and the extended one gives 0 when the server
        // lacks big requests. The text must fit in one request, with 64 bytes kept free for its
        // header: a limit of 65535 admits texts shorter than 262076 bytes, and longer ones are
        // refused.
        long limit = XExtendedMaxRequestSize(display_) ? XExtendedMaxRequestSize(display_) : XMaxRequestSize(display_);
        if (request.target == atoms_[TARGETS]) {
            Atom targets[] = {atoms_[TARGETS], atoms_[UTF8_STRING], XA_STRING, atoms_[TEXT]};
            XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 4);
            reply.property = request.property;
        } else if ((request.target == atoms_[UTF8_STRING] || request.target == atoms_[TEXT] ||
                    request.target == XA_STRING) &&
                   long(clipboardText_.size()) < limit * 4 - 64) {
            std::string data = clipboardText_;
            Atom type = atoms_[UTF8_STRING];
            if (request.target == XA_STRING) {
                // STRING is Latin-1: characters beyond it become '?'.
                std::string latin;
                for (std::size_t i = 0; i < data.size(); ++i) {
                    unsigned char c = static_cast<unsigned char>(data[i]);
                    if (c < 0x80) {
                        latin += char(c);
                    } else if ((c & 0xE0) == 0xC0 && i + 1 < data.size()) {
                        // Two-byte UTF-8 carries 5 + 6 bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9,
                        // which is the Latin-1 byte itself. Codes from 0x100 on do not fit.
                        unsigned code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(data[i + 1]) & 0x3Fu);
                        latin += code < 0x100 ? char(code) : '?';
                        ++i;
                    } else if (c >= 0xC0) {
                        // A longer sequence yields a single '?', and its continuation bytes are
                        // skipped with it. A continuation byte met on its own matches no branch
                        // and is dropped.
                        latin += '?';
                        while (i + 1 < data.size() && (static_cast<unsigned char>(data[i + 1]) & 0xC0) == 0x80) ++i;
                    }
                }
                data = latin;
                type = XA_STRING;
            }
            XChangeProperty(display_, request.requestor, request.property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            reply.property = request.property;
        }
        // Property writes are asynchronous, so a requestor's window that has vanished shows up
        // only after the sync in failed().
        if (trap.failed()) reply.property = None;
    }
    ErrorTrap trap(display_);  // the requestor may be gone already
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}
// ---- clipboard -----------------------------------------------------------------------------

bool X11Backend::publishClipboardText(PlatformWindow*, const std::string& text) {
    // The text is stored before ownership is taken, so a request that arrives right afterwards
    // finds the new text.
    clipboardText_ = text;
    // The server ignores a claim whose time is older than the selection's last change, so a real
    // server timestamp is used.
    Time now = serverTime();
    XSetSelectionOwner(display_, atoms_[CLIPBOARD], helper_, now);
    // XSetSelectionOwner reports nothing back; asking for the owner is the only proof that the
    // claim held. If it did not, serveSelection refuses requests although the text is kept.
    clipboardOwned_ = XGetSelectionOwner(display_, atoms_[CLIPBOARD]) == helper_;
    return clipboardOwned_;
}

}  // namespace x11

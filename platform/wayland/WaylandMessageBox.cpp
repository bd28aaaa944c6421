// The modal message box.
#include "platform/wayland/WaylandBackend.h"

namespace wayland {

int WaylandBackend::showMessageBox(PlatformWindow*, const char*, const char*, unsigned) { return MESSAGE_BOX_RESULT_OK; }

}  // namespace wayland

// The marrowlight program: its one application object, created before main runs, and main, which
// starts the system's backend (Win32 on Windows, X11 elsewhere) and runs the framework's entry point.
#include "demo/DemoApp.h"

#include <new>

namespace {

const bool created = (app = new (std::nothrow) DemoApp, true);

}  // namespace

int main() {
    (void)created;
    const int code = runOnSystemBackend();
    // The entry point gives the quit message's code, 0 even after a failed start; a script must
    // see that failure.
    return DemoApp::startFailed ? 1 : code;
}

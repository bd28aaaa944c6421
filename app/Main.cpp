// The process entry: the X11 backend for the display named by $DISPLAY, then the framework's entry
// point for the application that the program's static initializer created.
#include "app/AppBase.h"

#include "util/ErrorMessage.h"

#include <cstdio>

int main() {
    if (!app) {
        std::fprintf(stderr, "Error: the program created no application\n");
        return 1;
    }
    if (!platformInit(PlatformBackend::X11)) {
        // platformInit said why on stderr; there is no display to show a box on.
        delete app;
        app = nullptr;
        return 1;
    }
    int code = runApplication(nullptr);
    platformShutdown();
    return code;
}

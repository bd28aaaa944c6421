#include "app/AppBase.h"

#include <cstdio>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>

namespace {
// A page is closed or reloaded rather than quit: the settings are written then (the page's script
// keeps the written file in the browser's storage), as a quit writes them.
const char* savePageSettings(int, const void*, void*) {
    if (app) {
        app->storeSettings();
        app->settings.flush();
    }
    EM_ASM({ if (Module.velmoPage) Module.velmoPage.saveSettings(); });
    return nullptr;  // no "leave the page?" question
}
}  // namespace
#endif

int runOnSystemBackend(const std::vector<std::string>& arguments) {
    if (!app) {
        std::fprintf(stderr, "Error: the program created no application\n");
        return 1;
    }
    // The application's file work begins while the display connection, the driver and the
    // window are made.
    prepareApplicationStart(arguments);
    PlatformBackend backend = PlatformBackend::X11;
    if (!platformBackendFromEnvironment(backend) || !platformInit(backend)) {
        // platformInit said why on stderr; there is no display to show a box on.
        delete app;
        app = nullptr;
        return 1;
    }
#ifdef __EMSCRIPTEN__
    emscripten_set_beforeunload_callback(nullptr, savePageSettings);
#endif
    const int code = runApplication(nullptr, arguments);
    platformShutdown();
    return code;
}

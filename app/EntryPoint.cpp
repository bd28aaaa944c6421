// The entry point's work: prepare the process, let the application initialise once, then run one
// window cycle after another until the user quits.
#include "app/AppBase.h"

#include "app/KeptFiles.h"
#include "util/ErrorMessage.h"

#include <cstdio>
#include <cstdlib>

#include <cstring>

namespace {

// All data paths of the program are relative to the executable's folder. If the path can't be
// had, the working directory stays as it is.
void enterExecutableFolder() {
    char path[260];
    if (getModuleFileName(path, sizeof path) == 0) return;
    char* cut = std::strrchr(path, PATH_SEPARATOR);
    if (!cut) return;
    if (cut == path) ++cut;  // the root folder keeps its separator
    *cut = 0;
    setCurrentDirectory(path);
}

bool registerAppWindowClass(InstanceHandle instance) {
    WindowClass windowClass{};
    windowClass.style = 0;
    windowClass.windowProc = appWindowProc;
    windowClass.instance = instance;
    windowClass.iconResource = 101;
    windowClass.cursor = CURSOR_ARROW;
    windowClass.className = "Velmo";
    return registerWindowClass(windowClass) != 0;
}

// Takes and dispatches every queued message without waiting. True while the cycle goes on; false
// once the quit message was taken (its code in exitCode).
bool pumpMessages(int& exitCode) {
    Message message;
    while (peekMessage(message, nullptr, 0, 0, PEEK_REMOVE)) {
        // Leave at the quit message itself: input that arrives after it belongs to no window of
        // this cycle.
        if (message.message == MSG_QUIT) {
            exitCode = int(message.wParam);
            return false;
        }
        dispatchMessage(message);
    }
    return true;
}

// The display is gone (its server ended): nothing of the window system may be called any more, so
// the run ends here, on every backend alike: the window's settings are stored and written as a
// normal end would, the user is told, and the exit code is 1.
void onDisplayLost(const char*) {
    bool saved = true;
    if (app) {
        app->storeSettings();
        app->closeBenchmarkLog();
        saved = app->settings.flush();
    }
    std::fprintf(stderr, "Error: Lost the connection to the display%s\n", saved ? "; the settings are saved" : "");
    if (!saved) std::fprintf(stderr, "Error: %s\n", SettingsStore::flushFailureText().c_str());
    std::fflush(nullptr);
    // Not exit(): its handlers (the driver's among them) would talk to the dead connection.
    std::_Exit(1);
}

}  // namespace

void prepareApplicationStart(const std::vector<std::string>& arguments) {
    if (!app || app->startPrepared) return;
    app->startPrepared = true;
    app->arguments = arguments;
    enterExecutableFolder();
    app->startPreparing();
}

int runApplication(InstanceHandle instance, const std::vector<std::string>& arguments) {
    // Every user-visible failure goes to the platform's message box ("Error", error icon).
    setErrorMessageHandler(showErrorBox);
    setDisplayLostHandler(onDisplayLost);

    prepareApplicationStart(arguments);
    app->arguments = arguments;
    enterExecutableFolder();
    if (!registerAppWindowClass(instance)) {
        delete app;
        app = nullptr;
        return 1;
    }
    // Said once, before anything is made: without a writable home nothing of this run is kept.
    if (const std::string unkept = unkeptFilesWarning(app->settings.path()); !unkept.empty())
        std::fprintf(stderr, "Warning: %s\n", unkept.c_str());
    app->hInstance = instance;

    app->initTime();
    app->readSettings();
    app->buildOptionsDialog();
    pinThreadToFirstProcessor();

    int exitCode = 0;
    bool failed = false;  // a stage failed after its message: the run ends with 1
    if (app->init()) {
        app->resetCamera();  // once for the whole run: restarts keep the camera
        for (;;) {
            app->readSettings();
            if (!app->probeCapabilities() || !app->initGraphics()) {
                failed = true;
                break;
            }
            // A failed load shows its own message; the window goes without onClose or unload.
            if (!app->load()) {
                failed = true;
                app->closeWindow(true, false);
            }
            while (pumpMessages(exitCode)) {
                app->updateTime();
                app->runFrame();
            }
            if (app->done) break;
        }
        app->exit();
    } else {
        failed = true;
    }

    AppBase::settingsLost = false;
    delete app;  // writes the settings
    app = nullptr;
    unregisterWindowClass("Velmo", instance);
    setDisplayLostHandler(nullptr);
    return failed || AppBase::settingsLost ? 1 : exitCode;
}

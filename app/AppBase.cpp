#include "app/AppBase.h"

#include "render/Renderer.h"
#include "util/FileService.h"

#include <cstdio>
#include <cstring>

AppBase* app = nullptr;

AppBase::AppBase() : settings("SOFTWARE\\Velmo") { settings.load(); }

bool AppBase::settingsLost = false;

AppBase::~AppBase() {
    // The window is gone by now, so the failure goes to stderr only (a message box here would
    // hold the program's end); the exit code says it too.
    if (!settings.flush()) {
        settingsLost = true;
        std::fprintf(stderr, "Error: %s\n", SettingsStore::flushFailureText().c_str());
    }
    closeBenchmarkLog();
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) delete *it;
    widgets.clear();
    optionsDialog = nullptr;
    keysDialog = nullptr;
    keysNote = nullptr;
}

bool AppBase::init() { return true; }
void AppBase::exit() {}
bool AppBase::load() { return true; }
void AppBase::unload() {}

// ---- settings ------------------------------------------------------------------------------

void AppBase::readSettings() {
    std::memset(keys, 0, sizeof keys);
    done = false;

    showFPS = settings.getBool("ShowFPS", true);
    invertMouse = settings.getBool("InvertMouse", false);
    mouseSensibility = settings.getFloat("MouseSensibility", 0.003f);
    screen = settings.getInt("Screen", 0);
    fullscreenWidth = settings.getInt("FullscreenWidth", 640);
    fullscreenHeight = settings.getInt("FullscreenHeight", 480);
    fullscreen = settings.getBool("Fullscreen", false);
    if (fullscreen) {
        width = fullscreenWidth;
        height = fullscreenHeight;
    } else {
        width = settings.getInt("WindowedWidth", 640);
        height = settings.getInt("WindowedHeight", 480);
    }
    antiAliasSamples = settings.getInt("AntiAliasSamples", 0);

    leftKey = settings.getInt("KeyLeft", VKEY_LEFT);
    rightKey = settings.getInt("KeyRight", VKEY_RIGHT);
    upKey = settings.getInt("KeyUp", VKEY_CONTROL);
    downKey = settings.getInt("KeyDown", VKEY_SHIFT);
    forwardKey = settings.getInt("KeyForward", VKEY_UP);
    backwardKey = settings.getInt("KeyBackward", VKEY_DOWN);
    resetKey = settings.getInt("KeyReset", VKEY_RETURN);
    fpsKey = settings.getInt("KeyFPS", VKEY_SPACE);
    optionsKey = settings.getInt("KeyOptions", VKEY_F1);
    screenshotKey = settings.getInt("KeyScreenshot", VKEY_F1 + 8);
    benchmarkKey = settings.getInt("KeyBenchmark", VKEY_F10);
}

// Screen and KeyBenchmark are read but never written.
void AppBase::storeSettings() {
    settings.setBool("ShowFPS", showFPS);
    settings.setBool("InvertMouse", invertMouse);
    settings.setFloat("MouseSensibility", mouseSensibility);
    settings.setBool("Fullscreen", fullscreen);
    settings.setInt("FullscreenWidth", fullscreenWidth);
    settings.setInt("FullscreenHeight", fullscreenHeight);
    if (!fullscreen) {
        // The current client size, so a resized window reopens at its last size.
        settings.setInt("WindowedWidth", width);
        settings.setInt("WindowedHeight", height);
    }
    settings.setInt("AntiAliasSamples", antiAliasSamples);
    settings.setInt("KeyLeft", leftKey);
    settings.setInt("KeyRight", rightKey);
    settings.setInt("KeyUp", upKey);
    settings.setInt("KeyDown", downKey);
    settings.setInt("KeyForward", forwardKey);
    settings.setInt("KeyBackward", backwardKey);
    settings.setInt("KeyReset", resetKey);
    settings.setInt("KeyFPS", fpsKey);
    settings.setInt("KeyOptions", optionsKey);
    settings.setInt("KeyScreenshot", screenshotKey);
}

bool AppBase::optionsDialogVisible() const { return optionsDialog && optionsDialog->visible; }

// ---- time and frames -----------------------------------------------------------------------

void AppBase::initTime() {
    time = 0;
    frameTime = 0;
    queryPerformanceCounter(&currentCounter);
    queryPerformanceFrequency(&counterFrequency);
    if (counterFrequency <= 0) counterFrequency = 1;
}

void AppBase::updateTime() {
    previousCounter = currentCounter;
    queryPerformanceCounter(&currentCounter);
    frameTime = float(double(currentCounter - previousCounter) / double(counterFrequency));
    time += frameTime;
}

void AppBase::runFrame() {
    // While the options dialog is shown, held movement keys do not move the camera.
    if (!optionsDialogVisible()) applyMovementKeys();
    if (renderer) renderer->resetDrawCallCount();
    beginFrame();
    drawFrame();
    drawOverlay();
    endFrame();
    benchmarkSample();
}

void AppBase::drawOverlay() {
    if (renderer) renderer->begin2D(0, float(width), 0, float(height));
    for (std::size_t i = 0; i < widgets.size();) {
        Widget* widget = widgets[i];
        if (widget->dead) {
            if (widget == keysDialog) keysDialog = nullptr, keysNote = nullptr;
            if (widget == optionsDialog) optionsDialog = nullptr;
            delete widget;
            widgets.erase(widgets.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (widget->visible) widget->draw(renderer, defaultFont, linearClamp, blendSrcAlpha, noDepthTest);
        ++i;
    }
    if (showFPS) drawFrameCounter();
}

void AppBase::closeWindow(bool quit, bool callUnload) {
    done = quit;
    if (callUnload) {
        onClose();
        unload();
    }
    exitGraphics();
    // The renderer and its textures are gone; the widgets make theirs again with the next one.
    forgetCachedGuiTextures();
}

// ---- window --------------------------------------------------------------------------------

void AppBase::onSize(int w, int h) {
    width = w;
    height = h;
    char title[256];
    std::snprintf(title, sizeof title, "%s (%dx%d)", getTitle(), w, h);
    setWindowTitle(title);
}

void AppBase::setWindowTitle(const char* text) {
    if (hwnd) setWindowText(hwnd, text);
}

void AppBase::onClose() {
    storeSettings();
    setMouseLook(false);
}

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
void AppBase::startPreparing() {}

// ---- settings ------------------------------------------------------------------------------

void AppBase::readSettings() {
    std::memset(keys, 0, sizeof keys);
    done = false;
    for (int i = 0; i < settingCount; ++i) {
        const Setting& s = settingTable[i];
        if (s.use == SETTING_WINDOWED && fullscreen) continue;  // Fullscreen comes first in the table
        if (s.flag) this->*s.flag = settings.getBool(s.name, s.defaultValue != 0);
        else if (s.number) this->*s.number = settings.getInt(s.name, int(s.defaultValue));
        else if (s.real) this->*s.real = settings.getFloat(s.name, float(s.defaultValue));
    }
    if (fullscreen) {
        width = fullscreenWidth;
        height = fullscreenHeight;
    }
}

// Screen and KeyBenchmark are read but never written; the window's size only in a window (the
// current client size, so a resized window reopens at its last size).
void AppBase::storeSettings() {
    for (int i = 0; i < settingCount; ++i) {
        const Setting& s = settingTable[i];
        if (s.use == SETTING_READ_ONLY || (s.use == SETTING_WINDOWED && fullscreen)) continue;
        if (s.flag) settings.setBool(s.name, this->*s.flag);
        else if (s.number) settings.setInt(s.name, this->*s.number);
        else if (s.real) settings.setFloat(s.name, this->*s.real);
    }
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

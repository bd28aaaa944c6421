// The window operations of AppBase on the platform's windows and OpenGL contexts: the probe of the
// pixel-format extensions on a hidden window, the display mode, the application window, the pixel
// format with the wanted multisample count, the context, the renderer and its common resources,
// and their teardown.
#pragma once

#include "app/AppBase.h"
#include "app/DisplayChoice.h"

class GlApp : public AppBase {
public:
    GlApp();

    bool probeCapabilities() override;
    bool initGraphics() override;
    void exitGraphics() override;
    void beginFrame() override;
    void endFrame() override;
    void onSize(int w, int h) override;
    bool captureFrame(Image& img) override;

    DeviceContextHandle hdc = nullptr;
    GLContextHandle glContext = nullptr;
    DisplayDevice displayDevice{};
    // The rectangle and work area of the chosen monitor.
    MonitorInfo monitorInfo{};

    // The pixel-format descriptor of every choice: window, OpenGL, double buffer, RGBA with the
    // application's colour, depth and stencil bits.
    PixelFormatDescriptor pixelFormatDescriptor() const;
    // initGraphics step 16: the common render resources made on `renderer`, stored in their fields.
    // Also for code that replaces the renderer of a running cycle (tests, benchmarks).
    void createCommonResources();

private:
    // Steps of initGraphics.
    void chooseMonitor();
    void prepareDisplayMode(DisplayMode& wanted);
    int choosePixelFormatBySamples();
    // The options dialog's lists, filled and selected by every initGraphics (app/OptionsDialog.cpp).
    void fillResolutionList(const ModeChoice& choice);
    void selectAntiAliasingEntry(int index);
    // After a failed full-screen switch: the "Fullscreen" box shows the window actually opened.
    void showWindowedInOptions();
};

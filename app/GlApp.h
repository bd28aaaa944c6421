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

    // A hidden window and context that learn which pixel-format extensions (WGL_ARB_pixel_format,
    // multisampling) the driver has; false, with a message, when no context can be made.
    bool probeCapabilities() override;
    // The display mode (full screen: the FullscreenWidth x FullscreenHeight mode nearest 85 Hz,
    // else a window), the window, the pixel format with the anti-aliasing samples, the context,
    // the extensions, `renderer` and the common resources with the GUI font; false with a message.
    bool initGraphics() override;
    // Deletes the renderer (and every GPU resource), the context and the window; restores the
    // display mode.
    void exitGraphics() override;
    // The viewport covers the client area.
    void beginFrame() override;
    // Swaps the buffers.
    void endFrame() override;
    // Keeps width and height and the renderer's viewport size at the client area's w x h.
    void onSize(int w, int h) override;
    // The back buffer as an RGB8 image, top row first; false without a context.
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

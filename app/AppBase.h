// The abstract application of the framework: settings, input state, camera, top-level widgets,
// timer and the frame sequence. Exactly one exists, reached through the global `app`; the entry
// point (runApplication) and the window procedure call it only through its virtual operations.
// GlApp implements the window and OpenGL operations; a concrete application adds the rest.
#pragma once

#include "app/SettingsStore.h"
#include "gui/Dialog.h"
#include "gui/Widget.h"
#include "math/Vector.h"
#include "platform/Platform.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class OutputFile;
class Label;

struct Image;
class Renderer;

// Number of key states: one per 16-bit key code.
constexpr int KEY_STATE_COUNT = 65536;

class AppBase : public SliderObserver, public CheckBoxObserver, public DropDownObserver, public ButtonObserver {
public:
    AppBase();

    // The virtual operations (their slot order is fixed: 0 is the destructor, 1 sliderMoved).
    // An application overrides init, load, drawFrame and what else it needs; GlApp supplies the
    // window and OpenGL ones.

    // Writes the changed settings to the registry and closes the benchmark log.
    ~AppBase() override;
    // The options dialog's mouse-sensitivity slider moved: takes its value.
    void sliderMoved(Slider* slider) override;
    // The window title's start; the title reads "TITLE (WIDTHxHEIGHT)".
    virtual const char* getTitle() const = 0;
    // Once before the first window (working directory: the program's folder, `arguments` set):
    // load what outlives the windows. False ends the program with exit code 1 (say why first).
    virtual bool init();
    // Once after the last window: frees what init made.
    virtual void exit();
    // Learns the pixel-format extensions on a hidden window and context (GlApp). False ends the run.
    virtual bool probeCapabilities() = 0;
    // Display mode, window, pixel format, context, renderer, common resources and font (GlApp).
    virtual bool initGraphics() = 0;
    // Destroys what initGraphics made and restores the display mode (GlApp).
    virtual void exitGraphics() = 0;
    // Each window cycle after initGraphics: make the GPU resources (renderer is ready). False
    // ends the program with exit code 1 (say why first).
    virtual bool load();
    // Each cycle before exitGraphics: nothing to do for resources the renderer owns.
    virtual void unload();
    // Starts a frame: viewport of the whole client area (GlApp).
    virtual void beginFrame() = 0;
    // Draws the application's frame (the 3D scene); the overlay follows.
    virtual void drawFrame() = 0;
    // Ends a frame: swaps the buffers (GlApp).
    virtual void endFrame() = 0;
    // Moves the camera by the held movement keys, frameTime seconds at `speed` units a second.
    virtual void applyMovementKeys();
    // Puts the camera at the application's start view (Return; once at start).
    virtual void resetCamera();
    // Moves the camera by dir (world units); an application adds collision here.
    virtual void moveCamera(const vec3& dir);
    // Input, client-area pixels (origin top left, y down) and Windows virtual-key codes; true when
    // handled. deltaX, deltaY: the motion since the last message.
    virtual bool onMouseMove(int x, int y, int deltaX, int deltaY);
    virtual bool onMouseButton(int x, int y, MouseButton button, bool pressed);
    // scroll: wheel notches, positive away from the user.
    virtual bool onMouseWheel(int x, int y, int scroll);
    virtual bool onKey(unsigned int key, bool pressed);
    // The client area is now w x h pixels.
    virtual void onSize(int w, int h);
    // The window is closing: stores the settings into the store (written at exit).
    virtual void onClose();
    // Reads the back buffer into img as RGB8, top row first (GlApp); false without a context.
    virtual bool captureFrame(Image& img) = 0;
    // Once, before the window system starts (working directory: the program's folder,
    // `arguments` set): an application may begin here, on worker threads, the work of its start
    // that needs neither windows nor GL, and take the results in init and load. Nothing here may
    // show a message; what it could not do is done, and said, where it would be without it.
    virtual void startPreparing();

    // The other observer callbacks: a check box toggled, a list's selection changed (nothing to
    // do), a push button pressed (Apply, Configure keys).
    void checkBoxToggled(CheckBox* box) override;
    void selectionChanged(DropDownList* list) override;
    void buttonPressed(PushButton* button) override;

    // Timer: initTime starts it; updateTime measures the frame just finished (time and frameTime,
    // seconds).
    void initTime();
    void updateTime();

    // One frame: movement, draw-call reset, beginFrame, drawFrame, drawOverlay, endFrame, benchmark.
    void runFrame();
    // The 2D pass: dead widgets are deleted, visible ones drawn bottom to top, then the counter.
    void drawOverlay();
    // Ends the window cycle: quit says whether the program ends, callUnload whether onClose and
    // unload run before the window, context and renderer go.
    void closeWindow(bool quit, bool callUnload);

    // The settings (settingTable) from the store into the fields, and back into the store.
    void readSettings();
    void storeSettings();
    // The options dialog (hidden until the options key), from the fields.
    void buildOptionsDialog();
    // "Configure keys": a modal key-binding dialog on top of every widget.
    void buildKeysDialog();
    // "Apply": restarts the cycle with the box's full-screen state, the chosen resolution and
    // anti-aliasing level.
    void applyOptions();
    // Shows or hides the options dialog and, with it, the key-binding dialog if one exists.
    void showOptionsDialogs(bool show);
    // The key that shows and hides the options dialog: its binding, or F1 where the binding can
    // never be pressed as the options key (Escape, which quits, or no key code at all), so that
    // the dialog, and with it every binding, can always be reached.
    unsigned reachableOptionsKey() const;
    // The key-binding dialog's check before a key button stores a key: a key that another action
    // has is refused, and the dialog's note says which action has it.
    bool keyIsFree(const int* binding, unsigned key);

    // Sets the window's title text (copied).
    void setWindowTitle(const char* text);
    // Mouse look on (the cursor hidden and held in the window) or off.
    void setMouseLook(bool capture);
    // Moves the cursor to a point of the client area.
    void setCursorPos(int x, int y);
    // Alt+Enter: restarts the window cycle in the other of window and full screen.
    void toggleFullscreen();

    // Tools every application gets: the camera as source text on the clipboard, the benchmark
    // log, screenshots on the desktop and the frame counter.
    // F12: "camPos = vec3(...);" and the angles as source text on the clipboard.
    void copyCameraText();
    // F10: opens or ends the benchmark log "Benchmark.xls" (one frame rate a line).
    void toggleBenchmark();
    // Ends the benchmark log, if one is open.
    void closeBenchmarkLog();
    // Writes the frame rate into an open benchmark log (about once a second).
    void benchmarkSample();
    // F9: the frame as the first free "ScreenshotNN.tga" on the desktop; false, with
    // screenshotFailure set, when none could be written.
    bool saveScreenshot();
    // After a failed saveScreenshot: what follows "Couldn't save screenshot" in its message, the
    // folder and the reason (" in \"/home/u/Desktop\": Permission denied").
    std::string screenshotFailure;
    // The frame counter's text in the top-left corner, while showFPS.
    void drawFrameCounter();

    // Whether the options dialog exists and is shown.
    bool optionsDialogVisible() const;

    // The renderer of the current window cycle (made by initGraphics, owned here), else null.
    Renderer* renderer = nullptr;

    vec3 camPos;                // the camera's position, world units
    float wx = 0, wy = 0;       // its pitch (x) and yaw (y), radians
    float speed = 1000.0f;      // flying speed, world units a second
    float time = 0, frameTime = 0;  // seconds since initTime, and the last frame's length

    // Common render resources made by initGraphics; -1 while there is no renderer.
    FontHandle defaultFont = -1;
    SamplerHandle linearClamp = -1;
    BlendStateHandle blendSrcAlpha = -1;
    DepthStateHandle noDepthTest = -1, noDepthWrite = -1;
    RasterStateHandle cullNone = -1, cullBack = -1, cullFront = -1;

    InstanceHandle hInstance = nullptr;
    // The program's arguments for the application (its operands, and what options it leaves to
    // the application, as marrowlight's "--light=X,Y,Z"), handed over by the entry point before
    // init; empty for a program that takes none.
    std::vector<std::string> arguments;
    // Set once prepareApplicationStart has called startPreparing.
    bool startPrepared = false;
    WindowHandle hwnd = nullptr;

    std::int64_t counterFrequency = 1, previousCounter = 0, currentCounter = 0;

    // Bottom (drawn first) to top (asked first for input); the application owns them.
    std::vector<Widget*> widgets;
    // The options dialog (built once) and the key-binding dialog (null when there is none).
    Dialog* optionsDialog = nullptr;
    Dialog* keysDialog = nullptr;
    // The options dialog's controls (app/OptionsDialog.cpp).
    CheckBox* invertMouseBox = nullptr;
    CheckBox* fullscreenBox = nullptr;
    Slider* sensitivitySlider = nullptr;
    DropDownList* resolutionList = nullptr;
    std::vector<DisplayMode> resolutionModes;  // the display mode of each resolution list entry
    DropDownList* antiAliasingList = nullptr;
    PushButton* applyButton = nullptr;
    PushButton* configureKeysButton = nullptr;
    // The key-binding dialog's note line (why a key was refused), while that dialog exists.
    Label* keysNote = nullptr;

    std::uint8_t keys[KEY_STATE_COUNT] = {};

    // Key bindings (virtual-key codes).
    int leftKey = 0, rightKey = 0, upKey = 0, downKey = 0, forwardKey = 0, backwardKey = 0;
    int resetKey = 0, fpsKey = 0, optionsKey = 0, screenshotKey = 0, benchmarkKey = 0;

    SettingsStore settings;
    // One setting the application keeps in the registry: the value's name, the field it fills
    // (one of the three), its default and when it is written. readSettings, storeSettings and the
    // key-binding dialog all work from the one table of them, settingTable.
    enum SettingUse {
        SETTING_STORED,     // read at every cycle, written back at exit when changed
        SETTING_READ_ONLY,  // read, never written
        SETTING_WINDOWED,   // the window's size: read and written only while not full screen
    };
    struct Setting {
        const char* name;
        bool AppBase::*flag;
        int AppBase::*number;
        float AppBase::*real;
        double defaultValue;
        SettingUse use;
        // Key bindings: the action's name in the key-binding dialog and in its notes, its place
        // among the actions (the dialog's order) and its button there (width 0: no button).
        const char* action;
        int actionOrder;
        float x, y, w, h;
    };
    static const Setting settingTable[];
    static const int settingCount;
    // The key bindings' rows, in the order of their actions.
    static std::vector<const Setting*> keyBindingsInActionOrder();
    // Set by the destructor when the settings could not be written: the entry point then ends the
    // program with exit code 1 after the message on stderr.
    static bool settingsLost;

    int width = 0, height = 0;
    int fullscreenWidth = 0, fullscreenHeight = 0;
    int screen = 0;
    int colorBits = 32, depthBits = 24, stencilBits = 0;
    int antiAliasSamples = 0;
    bool fullscreen = false;
    bool mouseCaptured = false;
    bool done = false;
    bool invertMouse = false;
    float mouseSensibility = 0.003f;
    bool showFPS = true;
    OutputFile* benchmarkFile = nullptr;  // the open benchmark log, or null

    // Window procedure state: the last mouse position seen and the wheel remainder.
    int lastMouseX = 0, lastMouseY = 0;
    int wheelRemainder = 0;
    // Mouse capture: the cursor's screen position when capture began; every second movement
    // message in mouse look is the echo of the re-centring and is skipped.
    Point savedCursorPos{0, 0};
    bool skipMouseMove = false;

    // Frame counter and benchmark accumulators.
    float fpsTime = 0.1f;
    int fpsFrames = 0;
    int fpsValue = 0;
    float benchmarkTime = 0;
    int benchmarkFrames = 0;

private:
    // The index of the top-level widget that takes a mouse event at (x, y), or -1: from the top,
    // the first enabled and visible one that contains the point or is capturing.
    int mouseTarget(int x, int y) const;
    // Moves widget i to the top keeping the order of the others; returns it.
    Widget* raiseWidget(int index);
};

// The one application, created by a static initializer of the program before the entry point runs.
extern AppBase* app;

// The window procedure of the class "Velmo".
LResult appWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

// The entry point: hands `arguments` to the application, then working directory, window class,
// timer, settings, pinning, init, the window cycles, exit and destruction of `app`. Returns the
// code of the quit message (0 for a normal quit), or 1 when the window class can't be registered,
// init, probeCapabilities, initGraphics or load failed (after their message), or the settings
// could not be saved at the end. The platform backend must be running.
int runApplication(InstanceHandle instance, const std::vector<std::string>& arguments = {});

// Hands `arguments` to the application, enters the program's folder and calls startPreparing,
// once however often it is called (runApplication calls it too): a program calls it before it
// starts its backend, so that the preparation overlaps the backend's start.
void prepareApplicationStart(const std::vector<std::string>& arguments = {});

// A program's whole run: starts the system's own backend (Win32 on Windows, X11 for the display
// named by $DISPLAY elsewhere), runs the entry point for `app` with the program's operands and
// shuts the backend down. Returns the entry point's code, or 1 when there is no application or no
// backend could start.
int runOnSystemBackend(const std::vector<std::string>& arguments = {});

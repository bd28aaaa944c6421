// Shared pieces of the application tests: a private registry and working folder per test, the
// headless backend with a manual clock, and a GlApp whose hooks record what the framework called.
#pragma once

#include "app/GlApp.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessControl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A fresh temporary folder as $XDG_CONFIG_HOME (the registry), $HOME (the desktop) and the
// working directory, removed again with everything in it.
class ScopedSandbox {
public:
    ScopedSandbox();
    ~ScopedSandbox();
    const std::string& path() const { return root; }

private:
    std::string root, oldConfig, oldHome, oldCwd;
    bool hadConfig = false, hadHome = false;
};

// Runs body in a forked child and returns the text body returned there: for what must not touch
// the test process (dropping to another user, a mount namespace of its own, spoilt folders).
std::string textFromChild(const std::function<std::string()>& body);
// In a child: becomes the user nobody where it runs as root (as root the rights are not enforced
// otherwise); false where that fails.
bool becomeNobodyIfRoot();

// Values under HKEY_CURRENT_USER\SOFTWARE\Velmo.
void writeRegistryDword(const char* name, std::uint32_t value);
void writeRegistryString(const char* name, const char* value);
// The value's type and, for a DWORD, its value; false if absent.
bool readRegistryValue(const char* name, unsigned& type, std::uint32_t& value);
std::vector<std::string> registryValueNames();

// What a TestApp saw; it outlives the application, which the entry point deletes.
struct AppRecord {
    std::vector<std::string> calls;  // "init", "probe", "initGraphics", "load", "onClose", "unload", ...
    std::vector<float> frameTimes;
    std::vector<std::string> argumentsAtInit;  // what the application held when init ran
    int wheelSteps = 0, wheelCalls = 0;
    bool destroyed = false;
    int count(const std::string& call) const;
};

class TestApp : public GlApp {
public:
    explicit TestApp(AppRecord& record) : record(record) {}
    ~TestApp() override { record.destroyed = true; }

    const char* getTitle() const override { return "Test"; }
    bool init() override;
    void exit() override;
    bool probeCapabilities() override;
    bool initGraphics() override;
    void exitGraphics() override;
    bool load() override;
    void unload() override;
    void onClose() override;
    void resetCamera() override;
    void drawFrame() override;
    bool onMouseWheel(int x, int y, int scroll) override;

    AppRecord& record;
    bool failInit = false, failProbe = false, failInitGraphics = false, failLoad = false;
    // Clock time spent inside init and load (manual clock), nanoseconds.
    std::int64_t initNanoseconds = 0, loadNanoseconds = 0;
    // Called in every drawFrame with the frame number of the whole run (from 1).
    std::function<void(TestApp&, int)> onFrame;
    int frame = 0;
};

// A widget that counts its draws and can take events.
class ProbeWidget : public Widget {
public:
    ProbeWidget(float x, float y, float w, float h, bool* deletedFlag = nullptr)
        : Widget(x, y, w, h), deleted(deletedFlag) {}
    ~ProbeWidget() override {
        if (deleted) *deleted = true;
    }
    bool onMouseMove(int, int) override { ++moves; return true; }
    bool onMouseButton(int, int, MouseButton, bool) override { ++buttons; return true; }
    bool onKey(unsigned int, bool) override { ++keys; return takesKeys; }
    void draw(Renderer*, FontHandle, SamplerHandle, BlendStateHandle, DepthStateHandle) override { ++draws; }

    bool* deleted;
    bool takesKeys = false;
    int moves = 0, buttons = 0, keys = 0, draws = 0;
};

// The headless backend for one test, with the manual clock on.
class HeadlessAppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    ScopedSandbox* sandbox = nullptr;
};

// Settings: defaults on a first run, what reaches the registry at exit and what never does.
#include "AppTestSupport.h"

#include "app/SettingsStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace {

using Settings = HeadlessAppTest;

const char* const writtenNames[] = {
    "ShowFPS", "InvertMouse", "MouseSensibility", "Fullscreen", "FullscreenWidth", "FullscreenHeight",
    "WindowedWidth", "WindowedHeight", "AntiAliasSamples", "KeyLeft", "KeyRight", "KeyUp", "KeyDown",
    "KeyForward", "KeyBackward", "KeyReset", "KeyFPS", "KeyOptions", "KeyScreenshot",
};

// One run as the program makes it: construction (load), readSettings, the window closes
// (storeSettings), destruction (flush).
void runOnce(const std::function<void(TestApp&)>& duringRun = nullptr) {
    AppRecord record;
    TestApp* a = new TestApp(record);
    a->readSettings();
    if (duringRun) duringRun(*a);
    a->storeSettings();
    delete a;
}

std::string registryFile() { return std::string(registryFolder()) + "/SOFTWARE/Velmo.reg"; }

TEST_F(Settings, FirstRunUsesDefaultsAndWritesNineteenDwords) {
    AppRecord record;
    TestApp* a = new TestApp(record);
    a->readSettings();
    EXPECT_EQ(a->width, 640);
    EXPECT_EQ(a->height, 480);
    EXPECT_TRUE(a->showFPS);
    EXPECT_FALSE(a->invertMouse);
    EXPECT_FALSE(a->fullscreen);
    EXPECT_EQ(a->mouseSensibility, 0.003f);
    EXPECT_EQ(a->antiAliasSamples, 0);
    EXPECT_EQ(a->screen, 0);
    const int bindings[] = {a->leftKey, a->rightKey, a->upKey, a->downKey, a->forwardKey, a->backwardKey,
                            a->resetKey, a->fpsKey, a->optionsKey, a->screenshotKey, a->benchmarkKey};
    const int defaults[] = {37, 39, 17, 16, 38, 40, 13, 32, 112, 120, 121};
    EXPECT_TRUE(std::equal(std::begin(bindings), std::end(bindings), std::begin(defaults)));
    a->storeSettings();
    delete a;

    std::vector<std::string> names = registryValueNames();
    EXPECT_EQ(names, std::vector<std::string>(std::begin(writtenNames), std::end(writtenNames)));
    for (const char* name : writtenNames) {
        unsigned type = 0;
        std::uint32_t value = 0;
        ASSERT_TRUE(readRegistryValue(name, type, value)) << name;
        EXPECT_EQ(type, REGISTRY_DWORD) << name;
    }
    unsigned type = 0;
    std::uint32_t value = 0;
    ASSERT_TRUE(readRegistryValue("MouseSensibility", type, value));
    EXPECT_EQ(value, 994352038u);
    ASSERT_TRUE(readRegistryValue("KeyOptions", type, value));
    EXPECT_EQ(value, 112u);
}

TEST_F(Settings, RunThatChangesNothingWritesNothing) {
    runOnce();
    struct stat before{};
    ASSERT_EQ(stat(registryFile().c_str(), &before), 0);
    // Every write replaces the file by a new one, so an unchanged inode means no write at all.
    runOnce();
    struct stat after{};
    ASSERT_EQ(stat(registryFile().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A changed value is written, and only then.
    runOnce([](TestApp& a) { a.invertMouse = true; });
    ASSERT_EQ(stat(registryFile().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    unsigned type = 0;
    std::uint32_t value = 0;
    ASSERT_TRUE(readRegistryValue("InvertMouse", type, value));
    EXPECT_EQ(value, 1u);
}

TEST_F(Settings, NamesMatchCaseInsensitively) {
    writeRegistryDword("showfps", 0);
    writeRegistryDword("keybenchmark", 123);
    AppRecord record;
    TestApp* a = new TestApp(record);
    a->readSettings();
    EXPECT_FALSE(a->showFPS);
    EXPECT_EQ(a->benchmarkKey, 123);
    delete a;
}

TEST_F(Settings, StringValueIsReplacedByDwordExceptNeverWrittenNames) {
    writeRegistryString("ShowFPS", "0");
    writeRegistryString("Screen", "2");
    writeRegistryString("KeyBenchmark", "F10");
    runOnce([](TestApp& a) {
        EXPECT_TRUE(a.showFPS);  // the string is ignored: the default applies
        EXPECT_EQ(a.screen, 0);
        EXPECT_EQ(a.benchmarkKey, 121);
    });
    struct Case {
        const char* name;
        unsigned type;
    } cases[] = {{"ShowFPS", REGISTRY_DWORD}, {"Screen", REGISTRY_SZ}, {"KeyBenchmark", REGISTRY_SZ}};
    for (const Case& c : cases) {
        unsigned type = 0;
        std::uint32_t value = 0;
        ASSERT_TRUE(readRegistryValue(c.name, type, value)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
}

TEST_F(Settings, FullscreenQuitKeepsLastWindowedSize) {
    runOnce([](TestApp& a) { a.width = 1000, a.height = 700; });
    runOnce([](TestApp& a) {
        a.fullscreen = true;
        a.width = 1920, a.height = 1080;
    });
    unsigned type = 0;
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(readRegistryValue("WindowedWidth", type, w));
    ASSERT_TRUE(readRegistryValue("WindowedHeight", type, h));
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(h, 700u);
}

TEST_F(Settings, StoreKeepsFirstMatchAndMarksOnlyRealChanges) {
    SettingsStore store("SOFTWARE\\Velmo");
    store.setInt("Value", 3);
    store.setFloat("Speed", 0.5f);
    store.setInt("value", 4);  // the same entry
    EXPECT_EQ(store.entryCount(), 2u);
    EXPECT_EQ(store.getInt("VALUE", 0), 4);
    EXPECT_EQ(store.getFloat("speed", 0), 0.5f);
    EXPECT_EQ(store.getInt("Missing", -7), -7);
    EXPECT_TRUE(store.flush());
    std::vector<std::string> names = registryValueNames();
    EXPECT_EQ(names, (std::vector<std::string>{"Value", "Speed"}));
}

TEST_F(Settings, FlushReportsAKeyThatCannotBeCreated) {
    // The registry folder's place is taken by a plain file, so no key can be created under it.
    std::string config = sandbox->path() + "/config";
    std::FILE* blocker = std::fopen(config.c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    SettingsStore store("SOFTWARE\\Velmo");
    EXPECT_TRUE(store.flush());  // nothing dirty: nothing to write
    store.setInt("ShowFPS", 0);
    EXPECT_FALSE(store.flush());
}

}  // namespace

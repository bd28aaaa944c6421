// Settings: defaults on a first run, what reaches the registry at exit and what never does.
#include "AppTestSupport.h"

#include "app/SettingsStore.h"
#include "platform/posix/RegistryFile.h"
#include "util/FileService.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// ---- flushes that fail, and what they say ----------------------------------------------------

// How a place is spoilt before the flush, in the child that flushes.
enum class Spoil { KeyFileIsFolder, KeyFileIsFifo, KeyFileLoops, NoHome, ConfigIsAFile, ReadOnlyConfig, FullDisk, Oversized };

// Spoils the place, flushes one changed setting, and sends back "saved" or the failure's text. Runs
// in a child: it may drop to the user nobody, or mount a tiny file system of its own (in a mount
// namespace of its own, gone with the child). "skip: ..." when the machine does not allow it.
std::string flushInChild(Spoil spoil, const std::string& sandbox) {
    return textFromChild([&]() -> std::string {
        const std::string config = sandbox + "/config", software = config + "/velmo/registry/SOFTWARE";
        const std::string keyFile = software + "/Velmo.reg";
        switch (spoil) {
            case Spoil::KeyFileIsFolder:
                std::filesystem::create_directories(keyFile);
                break;
            case Spoil::KeyFileIsFifo:
                std::filesystem::create_directories(software);
                if (mkfifo(keyFile.c_str(), 0600) != 0) return "skip: mkfifo";
                break;
            case Spoil::KeyFileLoops:
                std::filesystem::create_directories(software);
                std::filesystem::create_symlink("Velmo.reg", keyFile);
                break;
            case Spoil::NoHome:
                unsetenv("HOME");
                unsetenv("XDG_CONFIG_HOME");
                break;
            case Spoil::ConfigIsAFile:
                std::ofstream(config) << "not a folder";
                break;
            case Spoil::ReadOnlyConfig:
                // The config folder exists but its owner may not write in it; as root the rights
                // are not enforced, so the child becomes nobody, who owns nothing here.
                std::filesystem::create_directories(config);
                chmod(sandbox.c_str(), 0755);
                chmod(config.c_str(), 0555);
                if (!becomeNobodyIfRoot()) return "skip: can't become nobody";
                break;
            case Spoil::FullDisk: {
                // A tiny file system, filled to the last byte before the flush.
                std::filesystem::create_directories(software);
                if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount("tmpfs", software.c_str(), "tmpfs", 0, "size=16k") != 0)
                    return "skip: can't mount a small file system here";
                std::FILE* filler = std::fopen((software + "/filler").c_str(), "wb");
                const std::vector<char> block(4096, 'x');
                while (filler && std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
                }
                if (filler) std::fclose(filler);
                break;
            }
            case Spoil::Oversized: {
                std::filesystem::create_directories(software);
                std::ofstream(keyFile) << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\n";
                std::filesystem::resize_file(keyFile, (16u << 20) + 1);  // sparse: costs no disk
                break;
            }
        }
        SettingsStore store("SOFTWARE\\Velmo");
        store.load();
        store.setInt("ShowFPS", 0);
        return store.flush() ? "saved" : SettingsStore::flushFailureText();
    });
}

// Every place where the settings can't be written says so, naming the file and the reason.
TEST_F(Settings, FailedFlushNamesTheFileAndTheReason) {
    const std::string keyFile = sandbox->path() + "/config/velmo/registry/SOFTWARE/Velmo.reg";
    const std::string prefix = "Couldn't save the settings to \"" + keyFile + "\": ";
    struct Case {
        Spoil spoil;
        std::string text;
    } const cases[] = {
        {Spoil::KeyFileIsFolder, prefix + "Is a directory"},
        {Spoil::KeyFileIsFifo, prefix + "not a regular file (a pipe, device or socket)"},
        {Spoil::KeyFileLoops, prefix + "Too many levels of symbolic links"},
        {Spoil::NoHome, "Couldn't save the settings to \"~/.config/velmo/registry/SOFTWARE/Velmo.reg\": "
                        "neither XDG_CONFIG_HOME nor HOME is set"},
        {Spoil::ConfigIsAFile, prefix + "can't create the folder \"" + sandbox->path() + "/config\": Not a directory"},
        {Spoil::ReadOnlyConfig,
         prefix + "can't create the folder \"" + sandbox->path() + "/config/velmo\": Permission denied"},
        {Spoil::FullDisk, prefix + "No space left on device"},
        {Spoil::Oversized, prefix + "it is over 16 MiB, more than a settings file holds; it is left as it is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::error_code ignored;
        std::filesystem::remove_all(sandbox->path() + "/config", ignored);
        const std::string said = flushInChild(c.spoil, sandbox->path());
        if (said.rfind("skip: ", 0) == 0) {
            std::printf("[ note ] %s: row left out\n", said.c_str() + 6);
            continue;
        }
        EXPECT_EQ(said, c.text);
    }
    // The oversized file was left as it was, not replaced by the one setting.
    EXPECT_EQ(std::filesystem::file_size(keyFile), (16u << 20) + 1);
}

// ---- a flush killed at any moment --------------------------------------------------------

// The value of each written setting in the key's file, read straight from the text; a missing
// value is -1.
std::vector<long long> valuesOnDisk() {
    std::ifstream in(registryFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    RegistryFileContents contents = parseRegistryFile(text.str());
    std::vector<long long> values;
    for (const char* name : writtenNames) {
        int i = findRegistryValue(contents.values, name);
        const auto& d = i < 0 ? std::vector<std::uint8_t>() : contents.values[std::size_t(i)].data;
        values.push_back(d.size() == 4 ? (d[0] | d[1] << 8 | d[2] << 16 | (long long)d[3] << 24) : -1);
    }
    return values;
}

// Every setting at base + its index, or every one missing (base < 0).
std::vector<long long> settingsAt(int base) {
    std::vector<long long> values;
    for (std::size_t i = 0; i < std::size(writtenNames); ++i) values.push_back(base < 0 ? -1 : base + (long long)i);
    return values;
}

// A store that holds the 19 settings at base + index, all marked to be written.
void setAll(SettingsStore& store, int base) {
    for (std::size_t i = 0; i < std::size(writtenNames); ++i) store.setInt(writtenNames[i], base + int(i));
}

// Temporaries of the key file in its folder: what a killed writer leaves.
int leftoverTemporaries() {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(registryFolder()) + "/SOFTWARE", error))
        if (entry.path().filename().string().rfind("Velmo.reg.tmp-", 0) == 0) ++count;
    return count;
}

// The old settings on disk: none at all (the first exit of a program) or all at 100 + index.
void prepareOldSettings(bool firstExit) {
    std::error_code ignored;
    std::filesystem::remove(registryFile(), ignored);
    if (firstExit) return;
    SettingsStore old("SOFTWARE\\Velmo");
    setAll(old, 100);
    ASSERT_TRUE(old.flush());
}

int killAtStep = 0, stepsSeen = 0;

// Dies by SIGKILL just before file operation number killAtStep of this process.
void killBeforeStep(FileStep) {
    if (++stepsSeen == killAtStep) kill(getpid(), SIGKILL);
}

// Kills a child flushing 19 changed settings before each of its file operations in turn, and at
// a range of moments: the file always holds all the old values or all the new ones, and the
// temporaries a killed flush leaves are gone after the next flush.
TEST_F(Settings, FlushKilledAnywhereLeavesAllOldOrAllNewValues) {
    for (bool firstExit : {true, false}) {
        SCOPED_TRACE(firstExit ? "first exit" : "later exit");
        const std::vector<long long> oldValues = settingsAt(firstExit ? -1 : 100), newValues = settingsAt(200);
        int oldSeen = 0;
        bool completed = false;
        for (int step = 1; step < 40 && !completed; ++step) {
            SCOPED_TRACE("killed before file operation " + std::to_string(step));
            prepareOldSettings(firstExit);
            const int debrisBefore = leftoverTemporaries();
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                killAtStep = step;
                setFileStepHook(killBeforeStep);
                SettingsStore store("SOFTWARE\\Velmo");
                store.load();
                setAll(store, 200);
                _exit(store.flush() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (WIFEXITED(status)) {
                ASSERT_EQ(WEXITSTATUS(status), 0);
                completed = true;
                EXPECT_EQ(valuesOnDisk(), newValues);
                EXPECT_EQ(leftoverTemporaries(), 0);
                continue;
            }
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            // Before the rename the old file stands; after it, the new one.
            const std::vector<long long> onDisk = valuesOnDisk();
            oldSeen += onDisk == oldValues;
            EXPECT_TRUE(onDisk == oldValues || onDisk == newValues);
            // The killed flush cleared what earlier ones left before writing; at most its own remains.
            EXPECT_LE(leftoverTemporaries(), 1) << "before: " << debrisBefore;
        }
        EXPECT_TRUE(completed);
        EXPECT_GE(oldSeen, 5);  // a kill before each of create, write, sync, close and rename

        // Killed from outside at moments spread over the flush.
        for (int delay = 0; delay <= 3000; delay += 60) {
            SCOPED_TRACE("killed after " + std::to_string(delay) + " microseconds");
            prepareOldSettings(firstExit);
            SettingsStore next("SOFTWARE\\Velmo");
            next.load();
            setAll(next, 200);
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {  // says it starts, then flushes
                const bool told = write(ready[1], "go", 1) == 1;
                _exit(told && next.flush() ? 0 : 1);
            }
            char go = 0;
            ASSERT_EQ(read(ready[0], &go, 1), 1);
            close(ready[0]);
            close(ready[1]);
            usleep(useconds_t(delay));
            kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            const std::vector<long long> onDisk = valuesOnDisk();
            EXPECT_TRUE(onDisk == oldValues || onDisk == newValues);
        }

        // The next flush removes whatever the kills left.
        SettingsStore last("SOFTWARE\\Velmo");
        last.load();
        setAll(last, 300);
        ASSERT_TRUE(last.flush());
        EXPECT_EQ(valuesOnDisk(), settingsAt(300));
        EXPECT_EQ(leftoverTemporaries(), 0);
    }
}

// One flush of many changed values is one replacement of the file, whatever their number.
TEST_F(Settings, FlushOfNineteenValuesReplacesTheFileOnce) {
    static int renames;
    renames = 0;
    setFileStepHook([](FileStep step) { renames += step == FILE_STEP_RENAME; });
    SettingsStore store("SOFTWARE\\Velmo");
    setAll(store, 7);
    EXPECT_TRUE(store.flush());
    setFileStepHook(nullptr);
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(valuesOnDisk(), settingsAt(7));
}

}  // namespace

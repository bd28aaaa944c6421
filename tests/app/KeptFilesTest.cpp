// What a run can keep for the next one: the one warning at start when the settings or the caches
// have no writable folder, and the end of a run whose settings could not be saved.
#include "AppTestSupport.h"

#include "app/CacheFile.h"
#include "app/KeptFiles.h"
#include "util/FileService.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using KeptFiles = HeadlessAppTest;

// The warning as a child sees it after `prepare`, run as the user nobody when asNobody (as root
// the rights are not enforced otherwise). "skip" when the child can't become nobody.
std::string warningInChild(const std::function<void()>& prepare, bool asNobody) {
    return textFromChild([&]() -> std::string {
        prepare();
        if (asNobody && !becomeNobodyIfRoot()) return "skip";
        return unkeptFilesWarning("SOFTWARE\\Velmo");
    });
}

TEST_F(KeptFiles, StartWarningNamesWhatCantBeKeptAndWhere) {
    const std::string root = sandbox->path(), config = root + "/config", work = root + "/work";
    const std::string settingsFolder = config + "/velmo/registry/SOFTWARE";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool asNobody;
        std::string warning;
    } const cases[] = {
        {"a writable home and program folder", [] {}, false, ""},
        {"no home at all", [] { unsetenv("HOME"), unsetenv("XDG_CONFIG_HOME"); }, false,
         "can't keep the settings (neither XDG_CONFIG_HOME nor HOME is set)"},
        {"the config folder is a file", [&] { std::ofstream(config) << "x"; }, false,
         "can't keep the settings (looked in \"" + settingsFolder + "\": \"" + config + "\" is not a folder)"},
        {"a read-only home, the program's folder writable",
         [&] {
             chmod(root.c_str(), 0755);
             std::filesystem::create_directories(config);
             chmod(config.c_str(), 0555);
             chmod(work.c_str(), 0777);
         },
         true, "can't keep the settings (looked in \"" + settingsFolder + "\": \"" + config + "\" is not writable)"},
        {"a read-only home and program folder",
         [&] {
             chmod(root.c_str(), 0755);
             chmod(work.c_str(), 0555);
             setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
         },
         true,
         "can't keep the settings (looked in \"" + settingsFolder + "\": \"" + root +
             "\" is not writable) nor the caches and the benchmark log (looked in \"" + root + "/cache/velmo\": \"" +
             root + "\" is not writable)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove_all(config, ignored);
        const std::string said = warningInChild(c.prepare, c.asNobody);
        if (said == "skip") {
            std::printf("[ note ] can't become nobody: row \"%s\" left out\n", c.what);
            continue;
        }
        EXPECT_EQ(said, c.warning);
    }
}

// A run whose settings can't be written ends with the message on stderr and exit code 1.
TEST_F(KeptFiles, UnsavedSettingsEndTheRunWithExitCodeOne) {
    const std::string keyFile = sandbox->path() + "/config/velmo/registry/SOFTWARE/Velmo.reg";
    std::filesystem::create_directories(keyFile);  // a folder where the file goes
    AppRecord record;
    testing::internal::CaptureStderr();
    app = new TestApp(record);  // reads the settings
    static_cast<TestApp*>(app)->onFrame = [](TestApp& t, int frame) {
        if (frame == 1) headlessRequestClose(t.hwnd);
    };
    const int code = runApplication(nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(record.destroyed);
    EXPECT_NE(said.find("Warning: the settings in \"" + keyFile + "\" can't be read (Is a directory): the defaults apply\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Error: Couldn't save the settings to \"" + keyFile + "\": Is a directory\n"), std::string::npos)
        << said;

    // Once the folder is gone, the same run saves and ends with 0.
    std::filesystem::remove(keyFile);
    app = new TestApp(record);
    static_cast<TestApp*>(app)->onFrame = [](TestApp& t, int frame) {
        if (frame == 1) headlessRequestClose(t.hwnd);
    };
    EXPECT_EQ(runApplication(nullptr), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(keyFile));
}

}  // namespace

namespace {

// A cache folder the user may not write in: the one warning names the cache and the reason. Run
// as the user nobody in a child (as root the rights are not enforced otherwise).
TEST_F(KeptFiles, ACacheInAnUnwritableFolderWarnsWithTheReason) {
    const std::string folder = sandbox->path() + "/cache", cache = folder + "/velmo/LightMap.dds";
    std::filesystem::create_directories(folder + "/velmo");
    chmod(sandbox->path().c_str(), 0755);
    chmod(folder.c_str(), 0755);
    chmod((folder + "/velmo").c_str(), 0555);
    const std::string said = textFromChild([&]() -> std::string {
        if (!becomeNobodyIfRoot()) return "skip";
        testing::internal::CaptureStderr();
        const bool written = writeCacheFile(cache, [](const char* path) {
            OutputFile out;
            return out.open(path) && out.write("x", 1) && out.finish();
        });
        return (written ? "written\n" : "") + testing::internal::GetCapturedStderr();
    });
    if (said == "skip") GTEST_SKIP() << "can't become nobody";
    EXPECT_EQ(said, "Warning: couldn't write the cache \"" + cache +
                        "\": Permission denied; it is made again at the next start\n");
    EXPECT_FALSE(std::filesystem::exists(cache));
}

}  // namespace

// Where the caches and the benchmark log go: beside the program, or the user's cache folder.
#include "app/CacheFile.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace {

TEST(CacheFile, BesideTheProgramUnlessItsFolderIsReadOnlyOrInstalled) {
    const std::string sep(1, PATH_SEPARATOR);
    const std::string inCache = "/home/u/.cache" + sep + "velmo" + sep + "LightMap.dds";
    struct Row {
        bool writable;
        const char* userCacheFolder;
        bool installed;
        std::string expected;
    };
    const Row rows[] = {
        {true, "/home/u/.cache", false, "LightMap.dds"},
        {false, "/home/u/.cache", false, inCache},
        {false, "/home/u/.cache/", false, "/home/u/.cache/velmo" + sep + "LightMap.dds"},
        {false, "", false, "LightMap.dds"},  // no cache folder known: the write fails, the bake runs again
        // An installed tree is never written, even where its folder is writable (root).
        {true, "/home/u/.cache", true, inCache},
        {false, "/home/u/.cache", true, inCache},
        {true, "", true, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(chooseCacheFilePath("LightMap.dds", row.writable, row.userCacheFolder, row.installed), row.expected)
            << row.writable << " " << row.userCacheFolder << " " << row.installed;
}

}  // namespace

#ifndef _WIN32
#include "util/FileService.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Writes one small cache file through the file service, as the demo's image writers do.
bool writeSmallCache(const char* path) {
    OutputFile out;
    return out.open(path) && out.write("cache", 5) && out.finish();
}

// A cache that can't be written says so once per place, naming it and the reason; a name as long
// as a file name may be is written (its temporary fits too).
TEST(CacheFile, AWriteThatFailsWarnsOnceNamingThePlaceAndTheReason) {
    namespace fs = std::filesystem;
    std::random_device random;
    const fs::path root = fs::temp_directory_path() / ("velmo-cache-" + std::to_string(random()));
    fs::create_directories(root / "LightMap.dds");  // a folder where the cache goes
    std::ofstream(root / "cachehome") << "a file where the cache folder should be";
    const std::string folderInTheWay = (root / "LightMap.dds").string();
    const std::string underAFile = chooseCacheFilePath("Noise.dds", false, (root / "cachehome").string());
    const std::string longest = (root / (std::string(251, 'm') + ".dds")).string();
    const std::string tooLong = (root / (std::string(252, 'm') + ".dds")).string();
    const auto warning = [](const std::string& path, const char* reason) {
        return "Warning: couldn't write the cache \"" + path + "\": " + reason + "; it is made again at the next start\n";
    };
    struct Case {
        std::string path;
        bool written;
        std::string said;
    } const cases[] = {
        {folderInTheWay, false, warning(folderInTheWay, "Is a directory")},
        {underAFile, false, warning(underAFile, "Not a directory")},
        {longest, true, ""},
        {tooLong, false, warning(tooLong, "File name too long")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (int attempt = 0; attempt < 2; ++attempt) {  // a restart writes the noise again
            testing::internal::CaptureStderr();
            EXPECT_EQ(writeCacheFile(c.path, writeSmallCache), c.written);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), attempt == 0 ? c.said : "");
        }
    }
    EXPECT_TRUE(fs::is_regular_file(longest));
    fs::remove_all(root);
}

}  // namespace
#endif

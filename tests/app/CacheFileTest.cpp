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

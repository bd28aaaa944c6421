// Where the caches and the benchmark log go: beside the program, or the user's cache folder.
#include "app/CacheFile.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace {

TEST(CacheFile, BesideTheProgramUnlessItsFolderIsReadOnly) {
    const std::string sep(1, PATH_SEPARATOR);
    const std::string inCache = "/home/u/.cache" + sep + "velmo" + sep + "LightMap.dds";
    struct Row {
        bool writable;
        const char* userCacheFolder;
        std::string expected;
    };
    const Row rows[] = {
        {true, "/home/u/.cache", "LightMap.dds"},
        {false, "/home/u/.cache", inCache},
        {false, "/home/u/.cache/", "/home/u/.cache/velmo" + sep + "LightMap.dds"},
        {false, "", "LightMap.dds"},  // no cache folder known: the write fails, the bake runs again
    };
    for (const Row& row : rows)
        EXPECT_EQ(chooseCacheFilePath("LightMap.dds", row.writable, row.userCacheFolder), row.expected)
            << row.writable << " " << row.userCacheFolder;
}

}  // namespace

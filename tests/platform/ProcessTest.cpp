// Process services: the desktop-folder rules, module path, counter, processor pinning.
#include "platform/posix/DesktopFolder.h"
#include "platform/Platform.h"
#include "platform/posix/ThreadAffinity.h"
#include "platform/headless/HeadlessControl.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

namespace {

TEST(DesktopFolder, FollowsTheXdgRules) {
    struct Row {
        const char* what;
        const char* userDirs;  // null: no user-dirs.dirs
        // Drives the existence check below. The rows with a valid entry and false here show that a
        // configured folder is accepted without being looked up.
        bool desktopExists;
        const char* expected;
    };
    // Results carry no trailing slash: "/data/desk/" gives "/data/desk". An invalid value counts
    // as no entry, so the unquoted row ends at ~/Desktop because that exists, while the relative
    // one ends at home. The last row differs: "$HOME/" is a valid choice of home and wins although
    // ~/Desktop exists.
    const Row rows[] = {
        {"user dir relative to home", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", false, "/home/u/Schreibtisch"},
        {"absolute user dir", "# comment\nXDG_DESKTOP_DIR=\"/data/desk/\"\n", false, "/data/desk"},
        {"escaped quote", "XDG_DESKTOP_DIR=\"$HOME/my \\\"desk\\\"\"\n", false, "/home/u/my \"desk\""},
        {"last assignment wins", "XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", false, "/home/u/b"},
        {"other dirs only, Desktop exists", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", true, "/home/u/Desktop"},
        {"no file, Desktop exists", nullptr, true, "/home/u/Desktop"},
        {"no file, no Desktop", nullptr, false, "/home/u"},
        {"relative value is invalid", "XDG_DESKTOP_DIR=\"Desktop\"\n", false, "/home/u"},
        {"unquoted value is invalid", "XDG_DESKTOP_DIR=$HOME/x\n", true, "/home/u/Desktop"},
        {"unterminated quote", "XDG_DESKTOP_DIR=\"$HOME/x\n", false, "/home/u"},
        {"$HOMEX is not $HOME", "XDG_DESKTOP_DIR=\"$HOMEX/d\"\n", false, "/home/u"},
        {"set to home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", true, "/home/u"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DesktopFolderInputs in;
        in.home = "/home/u";
        in.hasUserDirs = row.userDirs != nullptr;
        if (row.userDirs) in.userDirs = row.userDirs;
        bool exists = row.desktopExists;
        EXPECT_EQ(chooseDesktopFolder(in, [exists](const std::string& p) { return exists && p == "/home/u/Desktop"; }),
                  row.expected);
    }
}

// The second field is the configuration folder. It is used when absolute; a relative one is
// ignored in favour of .config under home. With neither it nor a home, the result is an empty
// path.
TEST(DesktopFolder, UserDirsFileLocation) {
    EXPECT_EQ(userDirsFilePath({"/home/u", "", "", false}), "/home/u/.config/user-dirs.dirs");
    EXPECT_EQ(userDirsFilePath({"/home/u", "/cfg", "", false}), "/cfg/user-dirs.dirs");
    EXPECT_EQ(userDirsFilePath({"/home/u", "relative", "", false}), "/home/u/.config/user-dirs.dirs");
    EXPECT_EQ(userDirsFilePath({"", "", "", false}), "");
}

// Runs getDesktopFolder against a temporary home whose stages build on one another. ~/Desktop,
// once made, stays in place, so the unusable user-dirs.dirs files that follow must fall back to
// it, and the final regular file must override it.
TEST(DesktopFolder, ReadFromTheUsersFilesWithoutBlocking) {
    char pattern[] = "/tmp/velmo-desktop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string home = pattern;
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    // Makes the lookup use .config under the temporary home, where the test puts its files. A
    // value inherited from the environment would lead elsewhere.
    unsetenv("XDG_CONFIG_HOME");
    mkdir((home + "/.config").c_str(), 0700);
    char path[4096];
    ASSERT_GT(getDesktopFolder(path, sizeof path), 0u);
    EXPECT_EQ(std::string(path), home);  // no user dirs, no ~/Desktop
    mkdir((home + "/Desktop").c_str(), 0700);
    getDesktopFolder(path, sizeof path);
    EXPECT_EQ(std::string(path), home + "/Desktop");
    // A FIFO where user-dirs.dirs belongs is not waited on, nor a device read to its end.
    ASSERT_EQ(mkfifo((home + "/.config/user-dirs.dirs").c_str(), 0600), 0);
    // A plain blocking open of a FIFO for reading waits until a writer appears. There is none
    // here, so such an open would hang the test instead of failing it.
    getDesktopFolder(path, sizeof path);
    EXPECT_EQ(std::string(path), home + "/Desktop");
    unlink((home + "/.config/user-dirs.dirs").c_str());
    ASSERT_EQ(symlink("/dev/zero", (home + "/.config/user-dirs.dirs").c_str()), 0);
    getDesktopFolder(path, sizeof path);
    EXPECT_EQ(std::string(path), home + "/Desktop");
    unlink((home + "/.config/user-dirs.dirs").c_str());
    FILE* f = std::fopen((home + "/.config/user-dirs.dirs").c_str(), "w");
    std::fputs("XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", f);
    std::fclose(f);
    getDesktopFolder(path, sizeof path);
    EXPECT_EQ(std::string(path), home + "/Bureau");
    char tiny[4];
    // Even the bare home path is longer than four bytes, so the result is 0 in place of a
    // shortened path.
    EXPECT_EQ(getDesktopFolder(tiny, sizeof tiny), 0u);
    setenv("HOME", oldHome.c_str(), 1);
    std::filesystem::remove_all(home);
}

// The table tests the pure rule with both settings passed as arguments; the part after it tests
// the function that takes XDG_CACHE_HOME from the environment. An absolute cache folder needs no
// home, and with neither set the result is empty.
TEST(CacheFolder, FollowsTheXdgRules) {
    struct Row {
        const char* home;
        const char* cacheHome;  // "" stands for unset
        const char* expected;
    };
    const Row rows[] = {
        {"/home/u", "", "/home/u/.cache"},
        {"/home/u", "/var/cache/u/", "/var/cache/u"},
        {"/home/u", "relative/cache", "/home/u/.cache"},  // invalid, ignored
        {"", "/c", "/c"},
        {"", "", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(chooseCacheFolder(row.home, row.cacheHome), row.expected) << row.home << " " << row.cacheHome;

    setenv("XDG_CACHE_HOME", "/tmp/velmo-cache-home", 1);
    // The path has 21 characters plus its terminator: it fits in 64 bytes but not in 8, where 0 is
    // returned.
    char path[64], tiny[8];
    ASSERT_GT(getUserCacheFolder(path, sizeof path), 0u);
    EXPECT_STREQ(path, "/tmp/velmo-cache-home");
    EXPECT_EQ(getUserCacheFolder(tiny, sizeof tiny), 0u);
    unsetenv("XDG_CACHE_HOME");
}

TEST(CacheFolder, FoldersAreCreatedWithTheirParents) {
    char pattern[] = "/tmp/velmo-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    EXPECT_TRUE(createFolders((root + "/a/b/c").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b/c"));
    EXPECT_TRUE(createFolders((root + "/a/b").c_str()));  // there already
    EXPECT_TRUE(isFolderWritable((root + "/a/b").c_str()));
    std::FILE* f = std::fopen((root + "/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A file where a folder belongs is a failure, not a folder.
    EXPECT_FALSE(createFolders((root + "/file").c_str()));
    EXPECT_FALSE(createFolders((root + "/file/x").c_str()));
    EXPECT_FALSE(isFolderWritable((root + "/file").c_str()));
    EXPECT_FALSE(isFolderWritable((root + "/missing").c_str()));
    EXPECT_FALSE(createFolders(""));
    // Rights count where they are enforced (not for root).
    if (geteuid() != 0) {
        // Mode 0500 lets the owner list and enter the folder but not add entries, so both the
        // writability check and the creation must fail.
        chmod((root + "/a").c_str(), 0500);
        EXPECT_FALSE(isFolderWritable((root + "/a").c_str()));
        EXPECT_FALSE(createFolders((root + "/a/new").c_str()));
        // Write permission has to come back before the clean-up, since removing the entries inside
        // this folder needs it.
        chmod((root + "/a").c_str(), 0700);
    }
    std::filesystem::remove_all(root);
}

// A background thread that lowers its priority goes below the others; the thread that started it
// (the one the frames are drawn on) keeps its own.
TEST(ProcessServices, LoweringAThreadsPriorityLeavesTheOthersAlone) {
    // On Linux the nice value belongs to a thread, and PRIO_PROCESS accepts a thread id. Asking by
    // id therefore reads one particular thread.
    const int mainBefore = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    int workerBefore = 0, workerAfter = 0;
    bool lowered = false;
    std::thread worker([&] {
        const id_t self = id_t(syscall(SYS_gettid));
        workerBefore = getpriority(PRIO_PROCESS, self);
        lowered = lowerThreadPriority();
        workerAfter = getpriority(PRIO_PROCESS, self);
    });
    // The worker fills the captured variables without a lock; joining it first makes them readable
    // here.
    worker.join();
    ASSERT_TRUE(lowered);
    EXPECT_EQ(workerBefore, mainBefore);
    // A higher nice value means a lower priority, and 19 is the ceiling: a start at 0 ends at 10,
    // a start at 12 ends at 19 and not 22.
    EXPECT_EQ(workerAfter, std::min(mainBefore + 10, 19));
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), mainBefore);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), mainBefore);
}

TEST(ProcessServices, ModulePathWorkingDirectoryAndCounter) {
    char path[4096];
    std::size_t n = getModuleFileName(path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(std::strstr(path, "platform_tests"), nullptr);
    char tiny[4];
    EXPECT_EQ(getModuleFileName(tiny, sizeof tiny), 0u);  // does not fit: no truncated path

    char cwd[4096];
    // The working directory is shared by the whole process, so it is saved here and put back below
    // for the tests that run later.
    ASSERT_GT(getCurrentDirectory(cwd, sizeof cwd), 0u);
    ASSERT_TRUE(setCurrentDirectory("/"));
    char now[4096];
    getCurrentDirectory(now, sizeof now);
    EXPECT_STREQ(now, "/");
    EXPECT_FALSE(setCurrentDirectory("/no/such/folder/here"));
    ASSERT_TRUE(setCurrentDirectory(cwd));

    std::int64_t f = 0, a = 0, b = 0;
    ASSERT_TRUE(queryPerformanceFrequency(&f));
    // A billion ticks per second makes one tick a nanosecond.
    EXPECT_EQ(f, 1000000000);
    ASSERT_TRUE(queryPerformanceCounter(&a));
    ASSERT_TRUE(queryPerformanceCounter(&b));
    // Two quick reads may return the same tick, so equality is allowed.
    EXPECT_GE(b, a);
}

TEST(ProcessServices, ManualClockMovesOnlyWhenAdvanced) {
    ASSERT_TRUE(platformInit(PlatformBackend::Headless));
    headlessUseManualClock(true);
    std::int64_t a = 0, b = 0;
    queryPerformanceCounter(&a);
    // A real wait of 2 ms would show up as roughly 2,000,000 ticks if the counter still followed
    // real time.
    usleep(2000);
    queryPerformanceCounter(&b);
    EXPECT_EQ(a, b);
    headlessAdvanceClock(20000000);
    queryPerformanceCounter(&b);
    EXPECT_EQ(b - a, 20000000);
    platformShutdown();
}

TEST(ProcessServices, PinningKeepsTheFirstAllowedProcessor) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // The first allowed processor need not be number 0: with a mask of {2, 3}, the search stops at
    // 2 and pinning must choose that one.
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &before)) first = c;
    ASSERT_TRUE(pinThreadToFirstProcessor());
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_EQ(CPU_COUNT(&after), 1);
    EXPECT_TRUE(CPU_ISSET(first, &after));
    // Undoes the pinning, which would otherwise stay on this thread and pass to threads started by
    // later tests.
    sched_setaffinity(0, sizeof before, &before);
}

// Threads a driver starts while a context is created get the mask the program had before it pinned
// its main thread (a Linux thread inherits its creator's mask); the main thread stays pinned.
TEST(ProcessServices, ThreadsStartedForTheDriverAreNotPinned) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // With a single processor the pinned and unpinned masks are the same, so the comparisons below
    // would prove nothing.
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor only";
    ASSERT_TRUE(pinThreadToFirstProcessor());
    cpu_set_t worker, during, after;
    // Starts empty so that a failed query in the worker leaves a mask that cannot equal the
    // original one.
    CPU_ZERO(&worker);
    {
        // The mask is widened for the lifetime of this object and narrowed again when the block
        // ends. A thread takes its creator's mask at the moment it starts, so the worker has to be
        // started inside the block.
        DriverThreadsUnpinned unpinned;
        ASSERT_EQ(sched_getaffinity(0, sizeof during, &during), 0);
        std::thread([&worker] { sched_getaffinity(0, sizeof worker, &worker); }).join();
    }
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&worker, &before));
    EXPECT_TRUE(CPU_EQUAL(&during, &before));
    EXPECT_EQ(CPU_COUNT(&after), 1);
    // A thread started outside the scope inherits the pinning, which is what the scope is for.
    cpu_set_t outside;
    std::thread([&outside] { sched_getaffinity(0, sizeof outside, &outside); }).join();
    EXPECT_EQ(CPU_COUNT(&outside), 1);
    sched_setaffinity(0, sizeof before, &before);
}

}  // namespace

// The file service: whole-file replacement, exclusive creation and writing in place, through
// symbolic links and keeping permissions; leftovers of killed writers.
#include "util/FileService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using fs::perms;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A symbolic link at `link` holding `points` (Windows: a file link, which needs developer mode or
// a privilege there; Wine makes them).
bool makeLink(const fs::path& points, const fs::path& link) {
#ifdef _WIN32
    std::string text = points.string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return CreateSymbolicLinkA(link.string().c_str(), text.c_str(), 0x2 /* unprivileged */) != 0;
#else
    std::error_code error;
    fs::create_symlink(points, link, error);
    return !error;
#endif
}

bool isLink(const fs::path& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.string().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return fs::is_symlink(path);
#endif
}

// Whether this system lets us make symbolic links.
bool canLink(const fs::path& folder) {
    writeFile(folder / "probe-target", "x");
    // Wine reports success without making a link: only a link that is there counts.
    const bool linked = makeLink(folder / "probe-target", folder / "probe-link") && isLink(folder / "probe-link");
    std::error_code ignored;
    fs::remove(folder / "probe-link", ignored);
    fs::remove(folder / "probe-target", ignored);
    return linked;
}

class FileService : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root = fs::temp_directory_path() / ("velmo-files-" + std::to_string(random()));
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes text as one file in the given mode; the result of open and finish together.
    bool put(const fs::path& path, const std::string& text, OutputMode mode) {
        OutputFile out;
        return out.open(path.string().c_str(), mode) && out.write(text.data(), text.size()) && out.finish();
    }

    // Everything in the folder (links included), sorted: a failed write must leave nothing new.
    std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root;
};

// The rows that need symbolic links: each writes "new" through a link and checks that the link
// is still a link and its target holds the text.
TEST_F(FileService, WritingThroughALinkReachesItsTarget) {
    if (!canLink(root)) GTEST_SKIP() << "no symbolic links here";
    struct Row {
        const char* what;
        OutputMode mode;
        const char* link;    // relative to root
        const char* points;  // the link's text
        const char* target;  // the file that must receive the bytes, relative to root
        bool targetExists;
    } rows[] = {
        {"replace, absolute link", OUTPUT_REPLACE, "a/link.dds", "ABS:b/real.dds", "b/real.dds", true},
        {"replace, relative link into another folder", OUTPUT_REPLACE, "a/link.dds", "../b/real.dds", "b/real.dds", true},
        {"replace, chain of two links", OUTPUT_REPLACE, "a/link.dds", "middle.dds", "b/real.dds", true},
#ifndef _WIN32  // Win32 names a link's target only once it exists: such a write fails there
        {"replace, link whose target is missing", OUTPUT_REPLACE, "a/link.dds", "../b/new.dds", "b/new.dds", false},
#endif
        {"in place, relative link", OUTPUT_IN_PLACE, "a/log.xls", "../b/real.xls", "b/real.xls", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(root / "a");
        fs::remove_all(root / "b");
        fs::create_directories(root / "a");
        fs::create_directories(root / "b");
        if (row.targetExists) writeFile(root / row.target, "old contents");
        std::string points = row.points;
        if (points.rfind("ABS:", 0) == 0) points = (root / points.substr(4)).string();
        if (points == "middle.dds") {
            ASSERT_TRUE(makeLink("../b/real.dds", root / "a/middle.dds"));
        }
        ASSERT_TRUE(makeLink(points, root / row.link));

        ASSERT_TRUE(put(root / row.link, "new", row.mode));
        EXPECT_TRUE(isLink(root / row.link));
        EXPECT_EQ(readFile(root / row.target), "new");
        // Nothing else appeared beside the link or the target (no temporary left behind).
        EXPECT_EQ(entries(root / "b").size(), 1u);
    }
}

// A link at the name of an exclusive file takes the name, even when it points nowhere: the
// link's target is never created or written.
TEST_F(FileService, ExclusiveCreateTreatsALinkAsATakenName) {
    if (!canLink(root)) GTEST_SKIP() << "no symbolic links here";
    ASSERT_TRUE(makeLink(root / "elsewhere.tga", root / "Screenshot00.tga"));
    OutputFile out;
    EXPECT_FALSE(out.open((root / "Screenshot00.tga").string().c_str(), OUTPUT_CREATE_NEW));
    EXPECT_TRUE(out.nameTaken());
    EXPECT_FALSE(fs::exists(root / "elsewhere.tga"));
}

#ifndef _WIN32
// Permissions: a replaced or rewritten file keeps its own, a new file gets the requested ones
// less the umask, on its own and behind a link.
TEST_F(FileService, PermissionsOfTheTargetAreKept) {
    const mode_t mask = umask(022);
    struct Row {
        const char* what;
        OutputMode mode;
        int existing;  // the target's permissions before, or -1 for no target
        bool throughLink;
        unsigned requested;  // for a new file
        unsigned expected;
    } rows[] = {
        {"replace, group-readable file", OUTPUT_REPLACE, 0640, false, 0666, 0640},
        {"replace, private file", OUTPUT_REPLACE, 0600, false, 0666, 0600},
        {"replace, executable file behind a link", OUTPUT_REPLACE, 0750, true, 0666, 0750},
        {"replace, new file", OUTPUT_REPLACE, -1, false, 0666, 0644},
        {"replace, new private file", OUTPUT_REPLACE, -1, false, 0600, 0600},
        {"in place, private file behind a link", OUTPUT_IN_PLACE, 0600, true, 0666, 0600},
        {"in place, new file", OUTPUT_IN_PLACE, -1, false, 0666, 0644},
        {"create new", OUTPUT_CREATE_NEW, -1, false, 0666, 0644},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path target = root / "real.tga", name = row.throughLink ? root / "link.tga" : target;
        fs::remove(target);
        fs::remove(root / "link.tga");
        if (row.existing >= 0) {
            writeFile(target, "old");
            ASSERT_EQ(chmod(target.c_str(), mode_t(row.existing)), 0);
        }
        if (row.throughLink) fs::create_symlink("real.tga", name);
        OutputFile out;
        ASSERT_TRUE(out.open(name.c_str(), row.mode, row.requested));
        ASSERT_TRUE(out.writeText("new") && out.finish());
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.expected);
        EXPECT_EQ(readFile(target), "new");
    }
    umask(mask);
}

// Targets that are no plain file are refused, without waiting on a pipe.
// A file that can't be written says why, in the system's words where it gave them.
TEST_F(FileService, FailuresSayWhy) {
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
    fs::create_directories(root / "folder");
    writeFile(root / "taken.tga", "x");
    fs::create_symlink("loop", root / "loop");
    struct Case {
        const char* name;
        OutputMode mode;
        const char* reason;
    } const cases[] = {
        {"folder", OUTPUT_REPLACE, "Is a directory"},
        {"pipe", OUTPUT_REPLACE, "not a regular file (a pipe, device or socket)"},
        {"pipe", OUTPUT_IN_PLACE, "not a regular file (a pipe, device or socket)"},
        {"missing/file.dds", OUTPUT_REPLACE, "No such file or directory"},
        {"missing/Screenshot00.tga", OUTPUT_CREATE_NEW, "No such file or directory"},
        {"taken.tga", OUTPUT_CREATE_NEW, "File exists"},
        {"loop", OUTPUT_REPLACE, "Too many levels of symbolic links"},
        {"taken.tga/x", OUTPUT_REPLACE, "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFile out;
        EXPECT_FALSE(out.open((root / c.name).c_str(), c.mode));
        EXPECT_EQ(out.failureReason(), c.reason);
    }
    OutputFile fine;
    ASSERT_TRUE(fine.open((root / "fine.dds").c_str()));
    EXPECT_TRUE(fine.finish());
    EXPECT_EQ(fine.failureReason(), "");
}

TEST_F(FileService, PipesAndFoldersAreNotReplaced) {
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
    fs::create_directories(root / "folder");
    for (OutputMode mode : {OUTPUT_REPLACE, OUTPUT_IN_PLACE}) {
        SCOPED_TRACE(int(mode));
        OutputFile out;
        EXPECT_FALSE(out.open((root / "pipe").c_str(), mode));
        EXPECT_FALSE(out.open((root / "folder").c_str(), mode));
        EXPECT_TRUE(fs::is_fifo(root / "pipe"));
        EXPECT_TRUE(fs::is_directory(root / "folder"));
    }
    EXPECT_EQ(entries(root), (std::vector<std::string>{"folder", "pipe"}));
}
#endif

#ifdef _WIN32
// Windows: a replaced file keeps its attributes (ReplaceFile), as a POSIX one keeps its mode.
TEST_F(FileService, ReplacedFileKeepsItsAttributes) {
    const fs::path file = root / "Velmo.reg";
    writeFile(file, "old");
    ASSERT_TRUE(SetFileAttributesA(file.string().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(put(file, "new", OUTPUT_REPLACE));
    EXPECT_EQ(readFile(file), "new");
    EXPECT_TRUE(GetFileAttributesA(file.string().c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(entries(root).size(), 1u);
}
#endif

// The main roads of the three modes on plain files, and what an unfinished or failed write leaves.
TEST_F(FileService, ModesReplaceCreateAndWriteInPlace) {
    const fs::path file = root / "Noise.dds";
    struct Row {
        const char* what;
        OutputMode mode;
        bool exists;
        bool finishIt;
        bool expectOk;
        const char* expectContents;  // null: no file
    } rows[] = {
        {"replace a missing file", OUTPUT_REPLACE, false, true, true, "new"},
        {"replace an existing file", OUTPUT_REPLACE, true, true, true, "new"},
        {"unfinished replacement keeps the old file", OUTPUT_REPLACE, true, false, true, "old"},
        {"unfinished replacement of a missing file leaves none", OUTPUT_REPLACE, false, false, true, nullptr},
        {"create a missing file", OUTPUT_CREATE_NEW, false, true, true, "new"},
        {"create an existing file fails and keeps it", OUTPUT_CREATE_NEW, true, true, false, "old"},
        {"unfinished exclusive file is removed", OUTPUT_CREATE_NEW, false, false, true, nullptr},
        {"in place over an existing file", OUTPUT_IN_PLACE, true, true, true, "new"},
        {"unfinished in-place file keeps what was written", OUTPUT_IN_PLACE, true, false, true, "new"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(file);
        if (row.exists) writeFile(file, "old");
        {
            OutputFile out;
            bool ok = out.open(file.string().c_str(), row.mode) && out.writeText("new");
            if (row.finishIt) ok = ok && out.finish();
            EXPECT_EQ(ok, row.expectOk);
            if (row.mode == OUTPUT_CREATE_NEW) {
                EXPECT_EQ(out.nameTaken(), row.exists);
            }
        }
        if (row.expectContents) {
            EXPECT_EQ(readFile(file), row.expectContents);
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
        EXPECT_LE(entries(root).size(), 1u);  // no temporary left behind
    }
}

// A failed open names the reason: a missing folder is no taken name.
TEST_F(FileService, MissingFolderFailsEveryMode) {
    for (OutputMode mode : {OUTPUT_REPLACE, OUTPUT_CREATE_NEW, OUTPUT_IN_PLACE}) {
        SCOPED_TRACE(int(mode));
        OutputFile out;
        EXPECT_FALSE(out.open((root / "missing/file.tga").string().c_str(), mode));
        EXPECT_FALSE(out.nameTaken());
        EXPECT_FALSE(out.write("x", 1));
        EXPECT_FALSE(out.finish());
    }
    EXPECT_TRUE(entries(root).empty());
}

#ifndef _WIN32  // Win32's paths of these calls end at 260 characters in all
// Every name that fits as a file has a temporary that fits too: a long name's temporary is its
// start and a hash, still found (and only it) as a leftover of that file.
TEST_F(FileService, NamesUpToTheLongestFitWithTheirTemporaries) {
    for (std::size_t length : {200u, 244u, 245u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".dds";
        const fs::path target = root / name;
        ASSERT_TRUE(put(target, "old", OUTPUT_REPLACE));
        OutputFile out;
        ASSERT_TRUE(out.open(target.string().c_str())) << out.failureReason();
        ASSERT_TRUE(out.write("new", 3));
        std::vector<std::string> names = entries(root);
        ASSERT_EQ(names.size(), 2u);
        const std::string& temporary = names[0] == name ? names[1] : names[0];
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_EQ(temporary.compare(0, 100, name, 0, 100), 0);  // it says whose it is
        ASSERT_TRUE(out.finish()) << out.failureReason();
        EXPECT_EQ(readFile(target), "new");
        EXPECT_EQ(entries(root), std::vector<std::string>{name});
        fs::remove(target);
    }
    // A leftover of a long name goes with that name's cleaning, not with another long name's.
    const std::string first = std::string(250, 'a') + ".dds", second = std::string(250, 'a') + ".tga";
    for (const std::string& name : {first, second}) {
        OutputFile out;
        ASSERT_TRUE(out.open((root / name).string().c_str()));
        ASSERT_TRUE(out.write("x", 1));
        // Left open: its temporary stays while the other is cleaned.
        if (name == second) {
            EXPECT_EQ(removeLeftoverTemporaries((root / first).string().c_str()), 0);
            EXPECT_EQ(entries(root).size(), 1u);
        }
    }
}
#endif

// Large and small pieces arrive in order, the buffer's edge included.
TEST_F(FileService, PiecesOfEverySizeArriveInOrder) {
    std::string expected;
    OutputFile out;
    ASSERT_TRUE(out.open((root / "big.dds").string().c_str()));
    for (std::size_t size : {1u, 65535u, 2u, 200000u, 3u, 65536u}) {
        std::string piece(size, char('a' + expected.size() % 26));
        expected += piece;
        ASSERT_TRUE(out.write(piece.data(), piece.size()));
    }
    ASSERT_TRUE(out.finish());
    EXPECT_EQ(readFile(root / "big.dds"), expected);
}

// Only our temporaries of the named file go: not those of other files, not look-alikes.
TEST_F(FileService, LeftoverTemporariesOfOneFileAreRemoved) {
    for (const char* name : {"Velmo.reg", "Velmo.reg.tmp-a1B2c3", "Velmo.reg.tmp-zzzzzz", "Velmo.reg.tmp-short",
                             "Velmo.reg.tmp-toolong", "Other.reg.tmp-a1B2c3", "Velmo.reg.bak"})
        writeFile(root / name, "x");
    EXPECT_EQ(removeLeftoverTemporaries((root / "Velmo.reg").string().c_str()), 2);
    EXPECT_EQ(entries(root), (std::vector<std::string>{"Other.reg.tmp-a1B2c3", "Velmo.reg", "Velmo.reg.bak",
                                                        "Velmo.reg.tmp-short", "Velmo.reg.tmp-toolong"}));
}

}  // namespace

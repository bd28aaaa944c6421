// The reading service: one row per kind of file it refuses, each refused at once with its reason,
// and the files it reads whole (empty, exactly at the limit, grown after its size was taken).
#include "util/ByteCursor.h"
#include "util/FileRead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// What the size hook does to the file between its size and its read.
fs::path hookTarget;
std::string hookText;
void replaceWhileReading(const char*) { writeFile(hookTarget, hookText); }

// A named pipe nobody writes to: a reader that opened it blocking would wait for ever.
std::string makePipe(const fs::path& folder) {
#ifdef _WIN32
    (void)folder;
    // A fresh instance for every reader (the server end writes, as a writer to a FIFO would); the
    // handles stay open until the test program ends.
    const char* name = "\\\\.\\pipe\\velmo-read-test";
    HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    return pipe == INVALID_HANDLE_VALUE ? std::string() : name;
#else
    const fs::path pipe = folder / "pipe";
    fs::remove(pipe);
    return mkfifo(pipe.c_str(), 0600) == 0 ? pipe.string() : std::string();
#endif
}

// A device that never ends (a reader that read it until the end would never stop).
std::string endlessDevice() {
#ifdef _WIN32
    return "NUL";
#else
    return "/dev/zero";
#endif
}

class FileRead : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root = fs::temp_directory_path() / ("velmo-read-" + std::to_string(random()));
        fs::create_directories(root);
    }
    void TearDown() override {
        setReadSizeHook(nullptr);
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(FileRead, RefusesEveryFileItCannotReadWhole) {
    struct Row {
        const char* what;
        std::function<std::string(const fs::path&)> make;  // the path to read
        std::uint64_t limit;
        ReadFailure failure;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"missing", [](const fs::path& r) { return (r / "none.dds").string(); }, 100, READ_SYSTEM,
         std::strerror(ENOENT)},
        {"missing folder on the way", [](const fs::path& r) { return (r / "no" / "such.t3d").string(); }, 100,
         READ_SYSTEM, std::strerror(ENOENT)},
        {"a folder", [](const fs::path& r) { return r.string(); }, 100, READ_FOLDER, std::strerror(EISDIR)},
        {"a named pipe", makePipe, 100, READ_NOT_REGULAR, "not a regular file (a pipe, device or socket)"},
        {"a device", [](const fs::path&) { return endlessDevice(); }, 100, READ_NOT_REGULAR,
         "not a regular file (a pipe, device or socket)"},
        {"over the limit",
         [](const fs::path& r) {
             writeFile(r / "big", std::string(101, 'x'));
             return (r / "big").string();
         },
         100, READ_TOO_LARGE, "too large to read"},
        {"shrinks between its size and its read",
         [](const fs::path& r) {
             writeFile(r / "shrinks", std::string(64, 'x'));
             hookTarget = r / "shrinks";
             hookText = std::string(10, 'y');
             setReadSizeHook(replaceWhileReading);
             return hookTarget.string();
         },
         100, READ_SHORT, "the file changed while it was read"},
        {"grows past the limit while it is read",
         [](const fs::path& r) {
             writeFile(r / "grows", std::string(64, 'x'));
             hookTarget = r / "grows";
             hookText = std::string(101, 'y');
             setReadSizeHook(replaceWhileReading);
             return hookTarget.string();
         },
         100, READ_TOO_LARGE, "too large to read"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = row.make(root);
        ASSERT_FALSE(path.empty());
        std::vector<std::uint8_t> bytes = {1, 2, 3};
        const ReadStatus status = readWholeFile(path.c_str(), bytes, row.limit);
        setReadSizeHook(nullptr);
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(row.failure, status.failure);
        EXPECT_EQ(row.reason, status.reason());
        EXPECT_TRUE(bytes.empty());  // nothing of a failed read is kept
        std::string text = "old";  // the text form, from the same starting point
        ASSERT_EQ(path, row.make(root));
        EXPECT_EQ(row.failure, readWholeFile(path.c_str(), text, row.limit).failure);
        setReadSizeHook(nullptr);
        EXPECT_TRUE(text.empty());
    }
}

TEST_F(FileRead, ReadsWholeFiles) {
    struct Row {
        const char* what;
        std::string stored;
        std::uint64_t limit;
        std::string grownTo;  // replaced after its size was taken, when not empty
    };
    const std::vector<Row> rows = {
        {"empty", "", 0, ""},
        {"exactly at the limit", std::string(100, 'a'), 100, ""},
        {"with NULs and line ends", std::string("a\0b\r\n\0", 6), 1000, ""},
        {"larger than a read's buffer", std::string(3 << 20, 'z'), 4 << 20, ""},
        {"grown after its size was taken", "short", 100, "short, then longer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = root / "file";
        writeFile(path, row.stored);
        if (!row.grownTo.empty()) {
            hookTarget = path;
            hookText = row.grownTo;
            setReadSizeHook(replaceWhileReading);
        }
        std::string text;
        const ReadStatus status = readWholeFile(path.string().c_str(), text, row.limit);
        setReadSizeHook(nullptr);
        ASSERT_TRUE(status.ok()) << status.reason();
        EXPECT_EQ(row.grownTo.empty() ? row.stored : row.grownTo, text);
    }
}

TEST(ByteCursor, ReadsOnlyTheBytesThatAreThere) {
    const std::uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    ByteCursor in(bytes, sizeof bytes);
    std::uint8_t out[8] = {};
    EXPECT_TRUE(in.read(out, 2));
    EXPECT_EQ(2, out[1]);
    EXPECT_FALSE(in.read(out, 5));  // more than is left: fails and stays where it was
    EXPECT_EQ(2, in.position());
    EXPECT_FALSE(in.read(out, -1));
    EXPECT_FALSE(in.skip(5));
    EXPECT_TRUE(in.skip(1));
    EXPECT_EQ(4, *in.here());
    EXPECT_FALSE(in.seek(7));
    EXPECT_FALSE(in.seek(-1));
    std::vector<std::uint8_t> rest;
    EXPECT_TRUE(in.readUpTo(rest, 100));  // fewer where the bytes end first
    EXPECT_EQ((std::vector<std::uint8_t>{4, 5, 6}), rest);
    EXPECT_EQ(0, in.remaining());
    EXPECT_TRUE(in.seek(6));
    EXPECT_TRUE(in.readRest(rest));
    EXPECT_TRUE(rest.empty());
}

}  // namespace

// The registry layer: .reg files per key, case-insensitive names, atomic replacement.
#include "platform/Platform.h"
#include "platform/posix/RegistryFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
// empty string, which then fails the caller's comparison.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before a test opens the key.
    std::ofstream(path, std::ios::binary) << text;
}

// Joins four bytes, lowest first: {0x25, 0, 0, 0} gives 37. The top byte is widened to unsigned
// before its shift, because 128 or more would reach the sign bit of an int. Data of another length
// gives a marker that the expected values here do not use.
std::uint32_t dwordOf(const std::vector<std::uint8_t>& d) {
    return d.size() == 4 ? d[0] | d[1] << 8 | d[2] << 16 | std::uint32_t(d[3]) << 24 : 0xDEADBEEF;
}

// Gives each test its own configuration folder, so keys written by one test are not seen by the
// next. The helpers go through the public registry calls, while readFile and writeFile reach the
// same key behind the layer's back; together they check both the file's text and what a program
// reads from it.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmo-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Must come before the first registry call of the test, as this variable decides where the
        // key files are placed.
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        // The parts of a key path become folders and the last one names the file, so
        // SOFTWARE\Velmo lives in SOFTWARE/Velmo.reg.
        keyFile = root / "velmo/registry/SOFTWARE/Velmo.reg";
    }
    void TearDown() override { fs::remove_all(root); }

    // Also opens a key that is there already, which tests use to change existing files. The check
    // is an EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value. The caller owns the handle and has to close it for its changes to reach the file.
    RegistryKeyHandle create() {
        RegistryKeyHandle key = nullptr;
        EXPECT_EQ(registryCreateKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", "REG_SZ", REGISTRY_OPTION_NON_VOLATILE,
                                    REGISTRY_WRITE, &key),
                  REGISTRY_SUCCESS);
        return key;
    }
    long setDword(RegistryKeyHandle key, const char* name, std::uint32_t v) {
        // Registry numbers are stored lowest byte first, whatever the byte order of the machine;
        // 800 becomes 20 03 00 00.
        std::uint8_t bytes[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        return registrySetValue(key, name, REGISTRY_DWORD, bytes, 4);
    }
    // Every value of the key, as the settings store reads them.
    std::vector<RegistryValue> enumerate(const char* path = "SOFTWARE\\Velmo") {
        std::vector<RegistryValue> out;
        RegistryKeyHandle key = nullptr;
        // A key that does not open gives an empty list, so callers check the size before they
        // index into it.
        if (registryOpenKey(REGISTRY_CURRENT_USER, path, REGISTRY_READ, &key) != REGISTRY_SUCCESS) return out;
        for (unsigned i = 0;; ++i) {
            char name[256];
            // Both lengths go in as buffer sizes and come back as actual sizes, so they are set
            // afresh for every value. Kept from the previous round, they would make the buffers
            // look too small.
            unsigned nameLength = sizeof name, type = 0;
            std::uint8_t data[512];
            unsigned dataLength = sizeof data;
            long r = registryEnumValue(key, i, name, &nameLength, &type, data, &dataLength);
            if (r == REGISTRY_NO_MORE_ITEMS) break;
            EXPECT_EQ(r, REGISTRY_SUCCESS);
            out.push_back({name, type, std::vector<std::uint8_t>(data, data + dataLength)});
        }
        registryCloseKey(key);
        return out;
    }

    fs::path root, keyFile;
};

TEST_F(Registry, MissingKeyOpensNotAndCreateMakesTheReadableFile) {
    RegistryKeyHandle key = nullptr;
    EXPECT_EQ(registryOpenKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", REGISTRY_READ, &key), REGISTRY_FILE_NOT_FOUND);
    key = create();
    ASSERT_EQ(setDword(key, "ShowFPS", 1), REGISTRY_SUCCESS);
    // This number has four different bytes, so a mistake in byte order would show: it is kept as
    // a6 9b 44 3b but written to the file as 3b449ba6.
    ASSERT_EQ(setDword(key, "MouseSensibility", 994352038u), REGISTRY_SUCCESS);
    registryCloseKey(key);
    EXPECT_EQ(readFile(keyFile),
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\n"
              "\"ShowFPS\"=dword:00000001\n\"MouseSensibility\"=dword:3b449ba6\n\n");
    std::vector<RegistryValue> values = enumerate();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1].name, "MouseSensibility");
    EXPECT_EQ(values[1].type, REGISTRY_DWORD);
    EXPECT_EQ(dwordOf(values[1].data), 994352038u);
    // A newly made key file must not be readable by other users.
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::others_read, fs::perms::none);
}

// Takes a snapshot of a file with a string, binary data, a 64-bit number and a dword, changes one
// value and adds another, then compares. Width is replaced where it stands, at index 3, and Height
// goes to the end at index 4, so the first three must match the snapshot in name, type and bytes.
TEST_F(Registry, ValuesOfOtherTypesSurviveAWriteUntouched) {
    writeFile(keyFile,
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\n"
              "\"Screen\"=\"second \\\"big\\\" one\"\n"
              "\"Blob\"=hex:01,02,ff\n"
              "\"Big\"=hex(b):01,00,00,00,00,00,00,80\n"
              "\"Width\"=dword:00000280\n");
    std::vector<RegistryValue> before = enumerate();
    ASSERT_EQ(before.size(), 4u);
    RegistryKeyHandle key = create();
    ASSERT_EQ(setDword(key, "Width", 800), REGISTRY_SUCCESS);
    ASSERT_EQ(setDword(key, "Height", 600), REGISTRY_SUCCESS);
    registryCloseKey(key);
    std::vector<RegistryValue> after = enumerate();
    ASSERT_EQ(after.size(), 5u);
    for (int i : {0, 1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].type, before[i].type);
        EXPECT_EQ(after[i].data, before[i].data);
    }
    EXPECT_EQ(after[0].type, REGISTRY_SZ);
    // Building the string from a bare pointer relies on the terminating zero that string data
    // carries.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after[0].data.data())), "second \"big\" one");
    EXPECT_EQ(after[2].type, REGISTRY_QWORD);
    EXPECT_EQ(dwordOf(after[3].data), 800u);
    EXPECT_EQ(dwordOf(after[4].data), 600u);
}

TEST_F(Registry, KeyAndValueNamesMatchCaseInsensitively) {
    writeFile(keyFile, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\n\"showfps\"=dword:00000000\n");
    RegistryKeyHandle key = nullptr;
    // Both parts of the path differ in case from the folder and file on disk, so the lookup has to
    // compare names itself on a case-sensitive file system.
    ASSERT_EQ(registryOpenKey(REGISTRY_CURRENT_USER, "software\\VELMO", REGISTRY_ALL_ACCESS, &key), REGISTRY_SUCCESS);
    std::uint8_t data[4];
    unsigned length = 4, type = 0;
    ASSERT_EQ(registryQueryValue(key, "ShowFPS", &type, data, &length), REGISTRY_SUCCESS);
    EXPECT_EQ(dwordOf({data, data + 4}), 0u);
    ASSERT_EQ(setDword(key, "SHOWFPS", 1), REGISTRY_SUCCESS);
    registryCloseKey(key);
    std::vector<RegistryValue> values = enumerate();
    ASSERT_EQ(values.size(), 1u);  // replaced, not added
    // Setting SHOWFPS changes the data but keeps the spelling already stored.
    EXPECT_EQ(values[0].name, "showfps");
    EXPECT_EQ(dwordOf(values[0].data), 1u);
    EXPECT_FALSE(fs::exists(root / "velmo/registry/software"));  // the existing spelling was used
}

// A handle collects its changes and closing it writes them out. Queries through that handle see
// the pending state, while enumerate opens a handle of its own and sees what the file holds.
TEST_F(Registry, ChangesReachTheFileTogetherWhenTheKeyIsClosed) {
    RegistryKeyHandle key = create();
    ASSERT_EQ(setDword(key, "ShowFPS", 1), REGISTRY_SUCCESS);
    ASSERT_EQ(setDword(key, "KeyLeft", 37), REGISTRY_SUCCESS);
    EXPECT_FALSE(fs::exists(keyFile));  // a new key's file comes with its values
    std::uint8_t data[4];
    unsigned length = 4, type = 0;
    ASSERT_EQ(registryQueryValue(key, "keyleft", &type, data, &length), REGISTRY_SUCCESS);  // seen through the handle
    EXPECT_EQ(dwordOf({data, data + 4}), 37u);
    ASSERT_EQ(registryCloseKey(key), REGISTRY_SUCCESS);
    EXPECT_EQ(enumerate().size(), 2u);

    key = create();
    ASSERT_EQ(setDword(key, "ShowFPS", 0), REGISTRY_SUCCESS);
    ASSERT_EQ(registryDeleteValue(key, "KeyLeft"), REGISTRY_SUCCESS);
    // The second deletion fails although the file still contains KeyLeft, because the handle
    // already counts it as gone.
    EXPECT_EQ(registryDeleteValue(key, "KeyLeft"), REGISTRY_FILE_NOT_FOUND);
    ASSERT_EQ(setDword(key, "KeyRight", 39), REGISTRY_SUCCESS);
    // The file still holds ShowFPS and KeyLeft. After the close there are again two values, so the
    // names checked below are what tell the new state from the old.
    EXPECT_EQ(enumerate().size(), 2u);  // not yet
    ASSERT_EQ(registryCloseKey(key), REGISTRY_SUCCESS);
    std::vector<RegistryValue> values = enumerate();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "ShowFPS");
    EXPECT_EQ(dwordOf(values[0].data), 0u);
    EXPECT_EQ(values[1].name, "KeyRight");

    // A key created and closed with no values is an empty key file.
    RegistryKeyHandle empty = nullptr;
    ASSERT_EQ(registryCreateKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Other", "", 0, REGISTRY_WRITE, &empty), REGISTRY_SUCCESS);
    ASSERT_EQ(registryCloseKey(empty), REGISTRY_SUCCESS);
    EXPECT_TRUE(fs::exists(root / "velmo/registry/SOFTWARE/Other.reg"));
}

// Renaming a new file over the key's path would replace the link with a plain file and drop the
// permissions. The write therefore has to land on the link's target and leave its mode as it was.
TEST_F(Registry, WritingKeepsALinkedFileAndItsPermissions) {
    const fs::path real = root / "elsewhere/Velmo.reg";
    writeFile(real, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\n\"ShowFPS\"=dword:00000001\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_directories(keyFile.parent_path());
    fs::create_symlink(real, keyFile);
    RegistryKeyHandle key = create();
    ASSERT_EQ(setDword(key, "ShowFPS", 0), REGISTRY_SUCCESS);
    ASSERT_EQ(registryCloseKey(key), REGISTRY_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(keyFile));
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_NE(readFile(real).find("\"ShowFPS\"=dword:00000000"), std::string::npos);
}

TEST_F(Registry, WritersInSeveralProcessesLoseNoValue) {
    // Creates the key file up front, since the children open the key and do not create it.
    registryCloseKey(create());
    const int kWriters = 6, kValues = 15;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // A child has to leave through _exit on every path. If it returned, it would carry on with
        // the parent's test run and remove the shared folder in TearDown.
        if (child == 0) {
            RegistryKeyHandle key = nullptr;
            registryOpenKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", REGISTRY_WRITE, &key);
            for (int v = 0; v < kValues; ++v) {
                std::string name = "W" + std::to_string(w) + "V" + std::to_string(v);
                if (setDword(key, name.c_str(), std::uint32_t(v)) != REGISTRY_SUCCESS) _exit(1);
                // Each value on its own: every close rereads the file under the lock, so the
                // writers interleave and none may lose another's value.
                if (registryCloseKey(key) != REGISTRY_SUCCESS) _exit(1);
                registryOpenKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", REGISTRY_WRITE, &key);
            }
            _exit(registryCloseKey(key) == REGISTRY_SUCCESS ? 0 : 1);
        }
        children.push_back(child);
    }
    // Waiting starts after the last fork, so the writers overlap. A child that saw a registry call
    // fail exits with 1 and is reported here.
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Names such as W0V0 and W5V14 are unique to one writer, so 6 writers with 15 values each must
    // leave 90; a lost update would lower the count.
    EXPECT_EQ(enumerate().size(), std::size_t(kWriters * kValues));
}

// Short has two digits where a dword needs eight, BadHex contains a character that is no hex
// digit, and Cut stops after a comma. These stay as plain text, while Wrapped continues over a
// backslash and reads as one value of four bytes. Saving the key must then write the unreadable
// lines back beside the changed value.
TEST_F(Registry, MalformedFileKeepsEveryReadableValueAndLosesNoLine) {
    const std::string broken =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\r\n"
        "\"Good\"=dword:00000007\r\n"
        "\"NoEnd=dword:1\r\n"
        "garbage \x01\x02 here\r\n"
        "\"Short\"=dword:12\r\n"
        "\"BadHex\"=hex:0g,11\r\n"
        "\"Wrapped\"=hex:01,02,\\\r\n  03,04\r\n"
        "\"AlsoGood\"=dword:0000000a\r\n"
        "\"Cut\"=hex(2):41,";
    writeFile(keyFile, broken);
    std::vector<RegistryValue> values = enumerate();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, "Good");
    EXPECT_EQ(values[1].name, "Wrapped");
    EXPECT_EQ(values[1].data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(values[2].name, "AlsoGood");

    RegistryKeyHandle key = create();
    ASSERT_EQ(setDword(key, "Good", 8), REGISTRY_SUCCESS);
    registryCloseKey(key);
    const std::string rewritten = readFile(keyFile);
    for (const char* kept : {"\"NoEnd=dword:1", "garbage \x01\x02 here", "\"Short\"=dword:12", "\"BadHex\"=hex:0g,11",
                             "\"Cut\"=hex(2):41,"})
        EXPECT_NE(rewritten.find(kept), std::string::npos) << kept;
    EXPECT_EQ(dwordOf(enumerate()[0].data), 8u);
}

TEST_F(Registry, SomethingOtherThanAFileIsNeitherWaitedOnNorReplaced) {
    fs::create_directories(keyFile.parent_path());
    ASSERT_EQ(mkfifo(keyFile.c_str(), 0600), 0);
    RegistryKeyHandle key = nullptr;
    // The answer has to differ from "not found", which would invite a caller to create the key
    // over whatever stands there.
    EXPECT_EQ(registryOpenKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", REGISTRY_READ, &key), REGISTRY_ACCESS_DENIED);
    EXPECT_EQ(registryCreateKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", "", 0, REGISTRY_WRITE, &key),
              REGISTRY_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_fifo(keyFile));
    // A device (through a link) is not read to its end either.
    fs::remove(keyFile);
    fs::create_symlink("/dev/zero", keyFile);
    EXPECT_EQ(registryOpenKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", REGISTRY_READ, &key), REGISTRY_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_symlink(keyFile));
}

TEST_F(Registry, UnreadableFileIsNeverOverwritten) {
    // File permissions do not stop root from reading, so the failure tested here could not occur.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    RegistryKeyHandle key = create();
    ASSERT_EQ(setDword(key, "ShowFPS", 1), REGISTRY_SUCCESS);
    ASSERT_EQ(registryCloseKey(key), REGISTRY_SUCCESS);
    key = create();
    // Access is withdrawn while the handle is open. Setting a value still succeeds, as it touches
    // the handle alone; the close has to reread the file, is refused, and leaves the old contents,
    // so the value found at the end is 1 and not 0.
    chmod(keyFile.c_str(), 0);
    ASSERT_EQ(setDword(key, "ShowFPS", 0), REGISTRY_SUCCESS);
    EXPECT_EQ(registryCloseKey(key), REGISTRY_ACCESS_DENIED);
    RegistryKeyHandle again = nullptr;
    EXPECT_EQ(registryOpenKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", REGISTRY_READ, &again), REGISTRY_ACCESS_DENIED);
    chmod(keyFile.c_str(), 0600);
    EXPECT_EQ(dwordOf(enumerate()[0].data), 1u);
}

TEST_F(Registry, UTF16FileFromRegeditIsRead) {
    std::string utf8 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\r\n\"KeyLeft\"=dword:00000025\r\n";
    // FF FE is the byte order mark of little-endian UTF-16. In that encoding an ASCII character is
    // its own byte followed by a zero, which is what the loop appends.
    std::string utf16 = "\xFF\xFE";
    for (char c : utf8) {
        utf16 += c;
        utf16 += '\0';
    }
    writeFile(keyFile, utf16);
    std::vector<RegistryValue> values = enumerate();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "KeyLeft");
    EXPECT_EQ(dwordOf(values[0].data), 37u);
}

TEST_F(Registry, KeyNamesCannotLeaveTheRegistryFolder) {
    // Covers parent steps, a slash, an empty part in the middle, an empty path and a line break.
    // The handle must stay null in each case.
    for (const char* bad : {"..\\..\\escape", "SOFTWARE\\..\\x", "a/b", "SOFTWARE\\\\Velmo", "", "x\ny"}) {
        SCOPED_TRACE(bad);
        RegistryKeyHandle key = nullptr;
        EXPECT_NE(registryCreateKey(REGISTRY_CURRENT_USER, bad, "", 0, REGISTRY_WRITE, &key), REGISTRY_SUCCESS);
        EXPECT_EQ(key, nullptr);
    }
    // Two steps up from velmo/registry is the temporary root and one step up is velmo, so these
    // are the places where the first name could have landed.
    EXPECT_FALSE(fs::exists(root / "escape.reg"));
    EXPECT_FALSE(fs::exists(root / "velmo/escape.reg"));
}

TEST_F(Registry, SmallBuffersReportMoreData) {
    RegistryKeyHandle key = create();
    ASSERT_EQ(setDword(key, "AntiAliasSamples", 4), REGISTRY_SUCCESS);
    char name[8];
    unsigned nameLength = sizeof name, type = 0;
    std::uint8_t data[4];
    unsigned dataLength = 4;
    // The name has 16 characters and the buffer holds 8. The value is still pending in the open
    // handle, so this also shows that enumeration covers unsaved values.
    EXPECT_EQ(registryEnumValue(key, 0, name, &nameLength, &type, data, &dataLength), REGISTRY_MORE_DATA);
    char big[64];
    nameLength = sizeof big;
    dataLength = 2;
    EXPECT_EQ(registryEnumValue(key, 0, big, &nameLength, &type, data, &dataLength), REGISTRY_MORE_DATA);
    // When the data does not fit, the length comes back as the size needed, so a caller can retry
    // with a buffer of 4 bytes.
    EXPECT_EQ(dataLength, 4u);
    EXPECT_EQ(registryEnumValue(key, 1, big, &nameLength, &type, data, &dataLength), REGISTRY_NO_MORE_ITEMS);
    registryCloseKey(key);
}

// The text form on its own: how single lines read.
TEST(RegistryFileText, LinesReadAsValuesOrAreKept) {
    struct Row {
        const char* line;
        bool isValue;
        unsigned type;
        std::vector<std::uint8_t> data;
    };
    // Lines that are no value are kept as text. A dword needs exactly eight digits, so 2a and
    // 0000002a00 both fail, while 0000002a gives 42 stored as {42, 0, 0, 0}. Hex bytes need two
    // digits, yet an empty hex list is a valid value of no bytes. Spaces around the equals sign
    // and capital letters are accepted, and @ may stand in place of a quoted name.
    const Row rows[] = {
        {"\"A\"=dword:0000002a", true, REGISTRY_DWORD, {42, 0, 0, 0}},
        {"\"A\" = DWORD:FFFFFFFF", true, REGISTRY_DWORD, {255, 255, 255, 255}},
        {"\"A\"=dword:2a", false, 0, {}},
        {"\"A\"=dword:0000002a00", false, 0, {}},
        {"\"A\"=\"x\\\\y\"", true, REGISTRY_SZ, {'x', '\\', 'y', 0}},
        {"\"A\"=\"open", false, 0, {}},
        {"\"A\"=hex:", true, REGISTRY_BINARY, {}},
        {"\"A\"=hex:1,2", false, 0, {}},
        {"\"A\"=hex(7):61,00,00", true, REGISTRY_MULTI_SZ, {0x61, 0, 0}},
        {"\"A\"=hex(b", false, 0, {}},
        {"@=dword:00000001", true, REGISTRY_DWORD, {1, 0, 0, 0}},
        {"\"A\"=-", false, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        RegistryFileContents c = parseRegistryFile(std::string("[HKEY_CURRENT_USER\\K]\n") + row.line + "\n");
        ASSERT_EQ(c.values.size(), row.isValue ? 1u : 0u);
        // A line ends up in exactly one of the two lists, so nothing is dropped or counted twice.
        EXPECT_EQ(c.keptLines.size(), row.isValue ? 0u : 1u);
        if (!row.isValue) continue;
        EXPECT_EQ(c.values[0].type, row.type);
        EXPECT_EQ(c.values[0].data, row.data);
    }
}

// At two digits and a comma per byte, 100 bytes come to about 300 characters and have to be split
// to stay within 80. The string contains a line break, which must not cut its entry in two; its
// type and bytes have to come back unchanged.
TEST(RegistryFileText, LongBinaryValuesWrapAndReadBack) {
    std::vector<RegistryValue> values{{"Long", REGISTRY_BINARY, std::vector<std::uint8_t>(100, 0xab)},
                                      {"Text", REGISTRY_SZ, {'a', '\n', 'b', 0}}};
    std::string text = formatRegistryFile("HKEY_CURRENT_USER\\K", values, {});
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    RegistryFileContents back = parseRegistryFile(text);
    ASSERT_EQ(back.values.size(), 2u);
    EXPECT_EQ(back.values[0].data, values[0].data);
    EXPECT_EQ(back.values[1].type, REGISTRY_SZ);
    EXPECT_EQ(back.values[1].data, values[1].data);
    // The parser must accept the formatter's own output without a complaint.
    EXPECT_EQ(back.problems, 0);
}

}  // namespace

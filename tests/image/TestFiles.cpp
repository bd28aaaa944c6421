/*
 * Gives the image tests a private folder and the means to build, store and reread files in it. The
 * folder is made on the first call of scratchDir and lives in a function-local static, so later
 * paths share it until normal exit. File helpers report failure through their return value, and
 * tools run through the shell.
 */
#include "tests/image/TestFiles.h"

#include <cstring>
#include <string>
#include <filesystem>
#include <unistd.h>

namespace {
// A fresh folder of our own under the system's temporary folder (created exclusively, so two
// test runs never share one), removed at exit.
struct Scratch {
    std::string dir;
    Scratch() {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = ".";
        for (int attempt = 0; attempt < 1000 && dir.empty(); ++attempt) {
            std::filesystem::path candidate =
                base / ("velmo_image_test_" + std::to_string(getpid()) + "_" + std::to_string(attempt));
            // create_directory returns false for a folder that already exists, so the next number
            // is tried.
            if (std::filesystem::create_directory(candidate, ec)) dir = candidate.generic_string();
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};
}  // namespace

const std::string& scratchDir() {
    static Scratch s;
    return s.dir;
}

std::string scratchPath(const std::string& name) { return scratchDir() + "/" + name; }

bool writeBytes(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may only reach the disk in fclose, so its result counts too.
    return std::fclose(f) == 0 && ok;
}

// A file that can't be opened and an empty one both give an empty result.
Bytes readBytes(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

// The parentheses make the redirection cover every part of a compound command.
bool run(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

bool haveTool(const char* name) { return run(std::string("command -v ") + name); }

void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Low half first: 0x12345678 becomes 78 56 34 12.
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The terminating zero is not written.
void putText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

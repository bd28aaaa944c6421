// velmo-benchlevels: writes the benchmarks' hard levels, the grid of rooms at three scales.
//
//   velmo-benchlevels OUT_DIR
//
// creates OUT_DIR/Hard1.t3d, Hard4.t3d and Hard16.t3d (9, 36 and 144 rooms), the folder included.
// The same bytes on every run. A file that can't be written gives a one-line message on stderr and
// exit code 1; a wrong command line gives the usage and exit code 2.
#include "assets/HardLevelGenerator.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Writes through a temporary file renamed over the target, so an interrupted build never leaves a
// truncated level that looks up to date.
bool writeTextFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "Error: Couldn't write \"%s\"\n", path.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmo-benchlevels OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "Error: Couldn't create \"%s\": %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    for (int scale : {1, 4, 16}) {
        if (!writeTextFile(dir + "/Hard" + std::to_string(scale) + ".t3d", writeHardLevelT3d(scale))) return 1;
    }
    return 0;
}

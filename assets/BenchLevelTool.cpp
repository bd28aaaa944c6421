// velmo-benchlevels: writes the benchmarks' levels: the hard grid of rooms at three scales and the
// other kinds of BenchLevelGenerator.h.
//
//   velmo-benchlevels OUT_DIR
//
// creates OUT_DIR/Hard1.t3d, Hard4.t3d and Hard16.t3d (9, 36 and 144 rooms) and Cells.t3d,
// Terrain.t3d, Tower.t3d and Boxes.t3d, the folder included.
// The same bytes on every run. A file that can't be written gives a one-line message on stderr and
// exit code 1; a wrong command line a one-line message and exit code 2; --help prints the usage.
#include "assets/BenchLevelGenerator.h"
#include "assets/HardLevelGenerator.h"
#include "util/CommandLine.h"
#include "util/FileService.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Writes the text through the file service (a temporary renamed over the target), so an
// interrupted build never leaves a truncated level that looks up to date.
bool writeTextFile(const std::string& path, const std::string& text) {
    OutputFile out;
    const bool ok = out.open(path.c_str()) && out.write(text.data(), text.size()) && out.finish();
    if (!ok) std::fprintf(stderr, "Error: Couldn't write \"%s\"\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && isVersionOption(argv[1])) return printVersion("velmo-benchlevels");
    if (argc == 2 && isHelpOption(argv[1])) {
        std::printf("usage: velmo-benchlevels OUT_DIR\n\nwrites the benchmarks' levels Hard1.t3d, Hard4.t3d, Hard16.t3d, Cells.t3d, Terrain.t3d, Tower.t3d and Boxes.t3d into OUT_DIR\n");
        return 0;
    }
    if (argc != 2) return usageError("needs exactly one OUT_DIR; see velmo-benchlevels --help");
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
    for (const std::string& kind : benchLevelKinds()) {
        if (!writeTextFile(dir + "/" + kind + ".t3d", writeBenchLevelT3d(kind))) return 1;
    }
    return 0;
}

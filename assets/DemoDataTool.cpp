// velmo-demodata: writes the demo's level map and its six textures into a runtime tree.
//
//   velmo-demodata STAGE_DIR
//
// creates STAGE_DIR/Models/Corridor/Map.t3d and STAGE_DIR/Textures/{floor_wood_3,stone34,
// floor_wood_4}{,Bump}.dds, the folders included. The output depends on nothing but this program:
// the same bytes on every run. A file that can't be written gives a one-line message on stderr and
// exit code 1; a wrong command line a one-line message and exit code 2; --help prints the usage.
#include "assets/MapGenerator.h"
#include "assets/TextureGenerator.h"
#include "util/CommandLine.h"
#include "util/FileService.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

bool makeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) std::fprintf(stderr, "Error: Couldn't create \"%s\": %s\n", path.c_str(), error.message().c_str());
    return !error;
}

// Writes the text through the file service (a temporary renamed over the target), so an
// interrupted build never leaves a truncated map that looks up to date.
bool writeTextFile(const std::string& path, const std::string& text) {
    OutputFile out;
    const bool ok = out.open(path.c_str()) && out.write(text.data(), text.size()) && out.finish();
    if (!ok) std::fprintf(stderr, "Error: Couldn't write \"%s\"\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && isVersionOption(argv[1])) return printVersion("velmo-demodata");
    if (argc == 2 && isHelpOption(argv[1])) {
        std::printf("usage: velmo-demodata STAGE_DIR\n\nwrites the demo's map and six textures into the runtime tree STAGE_DIR\n");
        return 0;
    }
    if (argc != 2) return usageError("needs exactly one STAGE_DIR; see velmo-demodata --help");
    const std::string stage = argv[1];
    const std::string models = stage + "/Models/Corridor", textures = stage + "/Textures";
    if (!makeFolder(models) || !makeFolder(textures)) return 1;
    if (!writeTextFile(models + "/Map.t3d", writeCorridorT3d(buildCorridorQuads()))) return 1;
    if (!writeSurfaceTextures(textures.c_str())) return 1;
    return 0;
}

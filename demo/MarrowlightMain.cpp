// The marrowlight program: its one application object, created before main runs, and main, which
// reads the optional map argument, starts the system's backend (Win32 on Windows, X11 elsewhere)
// and runs the framework's entry point with the map as the application's argument.
#include "app/ProgramArguments.h"
#include "demo/DemoApp.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace {

const bool created = (app = new (std::nothrow) DemoApp, true);

const char* const MAP_HELP =
    "MAP.t3d   a T3D map to fly instead of the built-in corridor (absolute, or relative to the\n"
    "          working folder). Its light-visibility volume is baked at the first start and cached\n"
    "          as LightMap-NAME-HASH.dds, where marrowlight keeps \"LightMap.dds\" for the corridor;\n"
    "          `velmo-level bake MAP.t3d FILE` bakes it offline. Its texture names, in byte order,\n"
    "          take the demo's three texture pairs (floor_wood_3, stone34, floor_wood_4).\n";

}  // namespace

int main(int argc, char** argv) {
    (void)created;
    std::vector<std::string> operands;
    const int code = readProgramArguments(argc, argv, "[MAP.t3d]", MAP_HELP, 1, operands);
    if (code >= 0) return code;
    if (!operands.empty()) {
        // The program works in its own folder from the start on; the map stays where it was meant.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(operands[0], error);
        if (!error) operands[0] = absolute.string();
    }
    // 1 after a failed start, as the entry point reports it.
    return runOnSystemBackend(operands);
}

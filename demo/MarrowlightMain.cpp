// The marrowlight program: its one application object, created before main runs, and main, which
// reads the optional map argument and --light, starts the system's backend (Win32 on Windows, X11
// elsewhere) and runs the framework's entry point with both as the application's arguments.
#include "app/ProgramArguments.h"
#include "demo/DemoApp.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

const bool created = (app = new (std::nothrow) DemoApp, true);

const char* const MAP_HELP =
    "MAP.t3d   a T3D map to fly instead of the built-in corridor (absolute, or relative to the\n"
    "          working folder). Its light-visibility volume is baked at the first start and cached\n"
    "          as LightMap-NAME-HASH.dds, where marrowlight keeps \"LightMap.dds\" for the corridor;\n"
    "          `velmo-level bake MAP.t3d FILE` bakes it offline (for a light at the origin). Texture\n"
    "          names are looked for as pictures in a Textures folder beside the map, else drawn with\n"
    "          the demo's floor, wall and ceiling textures.\n"
    "--light X,Y,Z   the light's position in the map's own axes (default: the origin where it is\n"
    "          open space, else the map's first light actor in open space).\n";

// Takes "--light X,Y,Z" (or --light=X,Y,Z) out of the arguments into `light`, as the argument
// "--light=X,Y,Z" the demo reads; false after an error line.
bool takeLightArgument(std::vector<char*>& args, std::string& light) {
    for (size_t i = 1; i < args.size(); i++) {
        std::string value;
        const std::string arg = args[i];
        size_t taken = 1;
        if (arg == "--light" && i + 1 < args.size()) value = args[i + 1], taken = 2;
        else if (arg.rfind("--light=", 0) == 0) value = arg.substr(8);
        else if (arg == "--light") value = "";
        else continue;
        if (value.empty()) {
            std::fprintf(stderr, "Error: --light: needs a value X,Y,Z\n");
            return false;
        }
        vec3 position;
        if (!DemoApp::readLightValue(value, position)) {
            std::fprintf(stderr, "Error: --light %s: not three numbers X,Y,Z\n", value.c_str());
            return false;
        }
        light = std::string(DemoApp::LIGHT_ARGUMENT) + value;
        args.erase(args.begin() + long(i), args.begin() + long(i + taken));
        return true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    (void)created;
    std::vector<std::string> operands;
    std::vector<char*> args(argv, argv + argc);
    std::string light;
    if (!takeLightArgument(args, light)) return 2;  // a wrong argument, as readProgramArguments answers one
    const int code = readProgramArguments(int(args.size()), args.data(), "[MAP.t3d]", MAP_HELP, 1, operands);
    if (code >= 0) return code;
    if (!operands.empty()) {
        // The program works in its own folder from the start on; the map stays where it was meant.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(operands[0], error);
        if (!error) operands[0] = absolute.string();
    }
    // The demo gets its light as one more argument, after the map.
    if (!light.empty()) operands.push_back(light);
    // 1 after a failed start, as the entry point reports it.
    return runOnSystemBackend(operands);
}

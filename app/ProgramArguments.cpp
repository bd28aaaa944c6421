/*
 * Reads a program's command line and decides whether the program goes on. The reader goes through
 * argv twice: first for a version or help request, which prints and ends the run, then for
 * operands and mistakes. The return value carries the decision: a negative one means go on,
 * anything else is the exit code that main returns. The name that programName cuts from argv[0]
 * appears in the usage and error lines.
 */
#include "app/ProgramArguments.h"

#include "util/CommandLine.h"

#include <cstdio>
#include <cstring>

const char* const APP_KEY_HELP =
    "Keys and mouse (the defaults; F1, then \"Configure keys\", binds others):\n"
    "  Up, Down        fly forward, backward\n"
    "  Left, Right     fly left, right\n"
    "  Ctrl, Shift     fly up, down\n"
    "  left click      mouse look: moving the mouse turns the camera; Escape ends it\n"
    "  Return          back to the start view\n"
    "  Space           frame counter on or off\n"
    "  F1              options: mouse, full screen, resolution, anti-aliasing, keys\n"
    "  F9              screenshot: ScreenshotNN.tga on the desktop\n"
    "  F10             benchmark log on or off: Benchmark.xls\n"
    "  F12             the camera's position to the clipboard, as source text\n"
    "  Alt+Enter       full screen on or off\n"
    "  Escape          ends mouse look in a window; otherwise quits\n";

// Both kinds of slash end a folder, so "C:\tools\demo.exe" gives "demo". A null argv[0], or one
// that ends in a slash, gives "program". A name that is just ".exe" is kept, since cutting it
// would leave nothing.
std::string programName(const char* argv0) {
    std::string name = argv0 ? argv0 : "";
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name.empty() ? "program" : name;
}

int readProgramArguments(int argc, char** argv, const char* synopsis, const char* operandHelp, int maxOperands,
                         std::vector<std::string>& operands) {
    const std::string name = programName(argc > 0 ? argv[0] : nullptr);
    // This pass comes first so that --help works even after a wrong argument.
    for (int i = 1; i < argc; i++) {
        if (isVersionOption(argv[i])) return printVersion(name.c_str());
        if (!isHelpOption(argv[i])) continue;
        std::printf("usage: %s%s%s\n\n", name.c_str(), *synopsis ? " " : "", synopsis);
        if (operandHelp) std::printf("%s\n", operandHelp);
        std::fputs(APP_KEY_HELP, stdout);
        return 0;
    }
    operands.clear();
    for (int i = 1; i < argc; i++) {
        // "-" alone and anything not starting with "-" is an operand.
        if (argv[i][0] == '-' && argv[i][1] != 0)
            return usageError("%s: unknown option; see %s --help", argv[i], name.c_str());
        // Checked before the append, so the list can't grow beyond maxOperands.
        if (int(operands.size()) == maxOperands) {
            if (maxOperands == 0) return usageError("%s: one argument too many; %s takes none", argv[i], name.c_str());
            // Square brackets mark an optional operand in the synopsis and are cut for the
            // message: "[MAP.t3d]" becomes "MAP.t3d". The temporary string lives until usageError
            // returns.
            return usageError("%s: one argument too many; %s takes one %s", argv[i], name.c_str(), synopsis[0] == '[' ?
                              std::string(synopsis + 1, std::strlen(synopsis) - 2).c_str() : synopsis);
        }
        operands.emplace_back(argv[i]);
    }
    return -1;
}

// The command-line programs as a user meets them: --help on stdout with exit code 0, and each
// wrong argument named in one line on stderr with exit code 2, before any file is touched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the command-line programs through the shell and compares what they print and return with
// tables of expected results. Each test passes its rows to runTool, which starts the program in a
// scratch folder, collects the exit code and both output streams in a ToolRun, and removes the
// folder. Version and help requests must return 0 and leave stderr empty; wrong arguments must
// return 2 and leave stdout empty. The input files the rows name are not created, so a row passes
// only if the arguments are judged before the files are opened. Program paths and VELMO_VERSION
// are macros that must expand to strings.
struct ToolRun {
    int status;
    std::string out, err;
};

// Reads the file byte for byte, whitespace and line ends included. A file that cannot be opened
// gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs program with the arguments (already quoted for the shell) in a scratch folder.
ToolRun runTool(const std::string& program, const std::string& args) {
    // One folder per process, made and removed by each run, so runs within a process must follow
    // one another.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velmo-tools-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    // The program and the paths are quoted here, but args goes in as it stands, so that a row can
    // hold several arguments or its own quotes, as in --size ' 64'. The redirections apply to the
    // program, not to cd.
    const std::string command = "cd '" + dir.string() + "' && '" + program + "' " + args + " >'" + out + "' 2>'" + err + "'";
    // Returns after the command has ended, so both output files are complete. The result is a wait
    // status, which has to be unpacked to get the exit code.
    const int raw = std::system(command.c_str());
    // WEXITSTATUS means something only after a normal exit, so any other end becomes -1, which no
    // test expects. The files are read here because the next line deletes them.
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::filesystem::remove_all(dir);
    return run;
}

// --version on every program: its name and the project's version, on stdout.
TEST(ToolArguments, VersionGoesToStdoutWithExitCodeZero) {
    const struct {
        const char* program;
        const char* name;
    } programs[] = {
        {VELMO_LEVEL_TOOL, "velmo-level"}, {VELMO_IMAGE_TOOL, "velmo-image"}, {MARROWLIGHT, "marrowlight"},
        {VELMO_EXAMPLE, "velmo-example"}, {VELMO_FONT_GENERATOR, "velmo-font-generator"},
        {VELMO_BENCH_LEVELS, "velmo-benchlevels"},
    };
    for (const auto& p : programs) {
        // The second form shows that --version wins even after a command and a file that does not
        // exist.
        for (const char* args : {"--version", "info x.t3d --version"}) {
            // All rows share the same checks, so the trace is what tells which command failed.
            SCOPED_TRACE(std::string(p.program) + " " + args);
            const ToolRun run = runTool(p.program, args);
            EXPECT_EQ(run.status, 0);
            // The literals around VELMO_VERSION are joined at compile time. For velmo-level the
            // output is "velmo-level (Velmo) ", the version and one line feed, with nothing after
            // it.
            EXPECT_EQ(run.out, std::string(p.name) + " (Velmo) " VELMO_VERSION "\n");
            EXPECT_EQ(run.err, "");
            // These two programs are tried with the plain --version only. The comparison goes
            // through std::string because comparing the two pointers would compare addresses, not
            // text.
            if (std::string(p.program) == VELMO_BENCH_LEVELS || std::string(p.program) == VELMO_FONT_GENERATOR) break;
        }
    }
}

struct HelpCase {
    const char* program;
    const char* args;
    const char* mentions;  // a line the usage must hold
};

TEST(ToolArguments, HelpGoesToStdoutWithExitCodeZero) {
    // Some rows put the help option after a command, or after a complete bake line, where it must
    // win over the work asked for. A program has several rows where more than one part of its
    // usage is checked.
    const HelpCase cases[] = {
        {VELMO_LEVEL_TOOL, "--help", "velmo-level bake MAP.t3d OUT.dds [--size N] [--threads N]"},
        {VELMO_LEVEL_TOOL, "-h", "velmo-level info MAP.t3d"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.dds --help", "--threads N"},
        {VELMO_IMAGE_TOOL, "--help", "velmo-image convert IN OUT"},
        {VELMO_IMAGE_TOOL, "convert -h", ".png"},
        {MARROWLIGHT, "--help", "marrowlight [MAP.t3d]"},
        {MARROWLIGHT, "-h", "Escape"},
        {VELMO_EXAMPLE, "--help", "F1"},
        {VELMO_FONT_GENERATOR, "--help", "velmo-font-generator FONT.ttf OUT.dds OUT.font"},
        {VELMO_BENCH_LEVELS, "--help", "velmo-benchlevels OUT_DIR"},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        const ToolRun run = runTool(c.program, c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // Looks for a part of the usage only, so the rest of the text may change without touching
        // the table; the full output is printed on failure.
        EXPECT_NE(run.out.find(c.mentions), std::string::npos) << run.out;
    }
}

// The message includes its final line feed, since it is compared with all of stderr.
struct ErrorCase {
    const char* program;
    const char* args;
    const char* message;  // the whole of stderr
};

TEST(ToolArguments, EachWrongArgumentIsNamedInOneLineWithExitCodeTwo) {
    // Values that are not numbers and values out of range get different messages: 100000 is read
    // and found above 1024, while abc, -3, a number with a leading space and one of twenty digits
    // count as not whole numbers. The message for ' 64' has two spaces, one of its own and one
    // from the value. A value given as --light=1,2,3,4 is reported with a space in place of the
    // equals sign.
    const ErrorCase cases[] = {
        {VELMO_LEVEL_TOOL, "", "Error: no command; allowed: info, bake (see velmo-level --help)\n"},
        {VELMO_LEVEL_TOOL, "frob map.t3d", "Error: frob: unknown command; allowed: info, bake\n"},
        {VELMO_LEVEL_TOOL, "info", "Error: info: needs exactly one MAP.t3d; see velmo-level --help\n"},
        {VELMO_LEVEL_TOOL, "info a.t3d b.t3d", "Error: info: needs exactly one MAP.t3d; see velmo-level --help\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d", "Error: bake: needs MAP.t3d and OUT.dds; see velmo-level --help\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.dds extra.dds",
         "Error: extra.dds: one argument too many; bake takes MAP.t3d and OUT.dds\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.dds --size abc",
         "Error: --size abc: not a whole number; allowed: 1 to 1024\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.dds --size 100000",
         "Error: --size 100000: out of range; allowed: 1 to 1024\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.dds --size ' 64'",
         "Error: --size  64: not a whole number; allowed: 1 to 1024\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.dds --size 99999999999999999999",
         "Error: --size 99999999999999999999: not a whole number; allowed: 1 to 1024\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.dds --threads 0",
         "Error: --threads 0: out of range; allowed: 1 to 4096\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.dds --threads -3",
         "Error: --threads -3: not a whole number; allowed: 1 to 4096\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.dds --threads",
         "Error: --threads: needs a value; allowed: 1 to 4096\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.dds --fast",
         "Error: --fast: unknown option; allowed: --size N, --threads N\n"},
        {VELMO_IMAGE_TOOL, "", "Error: no command; allowed: info, convert, noise (see velmo-image --help)\n"},
        {VELMO_IMAGE_TOOL, "show x.dds", "Error: show: unknown command; allowed: info, convert, noise\n"},
        {VELMO_IMAGE_TOOL, "convert in.dds", "Error: convert: takes IN and OUT; see velmo-image --help\n"},
        {VELMO_IMAGE_TOOL, "info", "Error: info: takes one FILE; see velmo-image --help\n"},
        {VELMO_IMAGE_TOOL, "convert in.dds out.jpg", "Error: out.jpg: unknown output type; allowed: .tga, .png, .dds\n"},
        {VELMO_IMAGE_TOOL, "convert --flip in.dds out.tga", "Error: --flip: unknown option; allowed: --from TYPE, --to TYPE\n"},
        {VELMO_IMAGE_TOOL, "info --to png in.dds", "Error: --to: unknown option; allowed: --from TYPE\n"},
        {VELMO_IMAGE_TOOL, "convert in.png -", "Error: -: standard output needs --to tga, png or dds\n"},
        {VELMO_IMAGE_TOOL, "convert in.png out.png --to dds", "Error: out.png: --to dds writes .dds; the name says .png\n"},
        {VELMO_IMAGE_TOOL, "convert in.png - --to jpg", "Error: --to jpg: unknown type; allowed: tga, png, dds\n"},
        {VELMO_IMAGE_TOOL, "convert - out.png --from xcf",
         "Error: --from xcf: unknown type; allowed: tga, dds, hdr, bmp, pcx, vtex, png, jpg, gif, psd, pnm\n"},
        {VELMO_IMAGE_TOOL, "convert in.png out.png --to", "Error: --to: needs a value; see velmo-image --help\n"},
        {VELMO_IMAGE_TOOL, "convert a.png b.png c.png", "Error: convert: takes IN and OUT; see velmo-image --help\n"},
        {VELMO_IMAGE_TOOL, "noise out.dds.tga", "Error: out.dds.tga: the noise volume is written as .dds only\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d out.png",
         "Error: out.png: the volume is written as .dds only (or - for standard output)\n"},
        {VELMO_LEVEL_TOOL, "bake map.t3d dds", "Error: dds: the volume is written as .dds only (or - for standard output)\n"},
        {VELMO_FONT_GENERATOR, "a.ttf out.png out.font", "Error: out.png: the font's texture is written as .dds only\n"},
        {VELMO_FONT_GENERATOR, "a.ttf out.dds out.dds", "Error: out.dds: the glyph records are written as .font only\n"},
        {VELMO_IMAGE_TOOL, "noise noise.tga", "Error: noise.tga: the noise volume is written as .dds only\n"},
        {MARROWLIGHT, "--fullscreen", "Error: --fullscreen: unknown option; see marrowlight --help\n"},
        {MARROWLIGHT, "a.t3d b.t3d", "Error: b.t3d: one argument too many; marrowlight takes one MAP.t3d\n"},
        {MARROWLIGHT, "--light 1,2", "Error: --light 1,2: not three numbers X,Y,Z\n"},
        {MARROWLIGHT, "map.t3d --light=1,2,3,4", "Error: --light 1,2,3,4: not three numbers X,Y,Z\n"},
        {MARROWLIGHT, "--light=1,inf,3", "Error: --light 1,inf,3: not three numbers X,Y,Z\n"},
        {MARROWLIGHT, "--light", "Error: --light: needs a value X,Y,Z\n"},
        {VELMO_EXAMPLE, "map.t3d", "Error: map.t3d: one argument too many; velmo-example takes none\n"},
        {VELMO_BENCH_LEVELS, "", "Error: needs exactly one OUT_DIR; see velmo-benchlevels --help\n"},
        {VELMO_FONT_GENERATOR, "a.ttf", "Error: needs FONT.ttf, OUT.dds and OUT.font; see velmo-font-generator --help\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        const ToolRun run = runTool(c.program, c.args);
        // 2 is for wrong arguments; the tools return 1 when the arguments are right but a file
        // fails, as ToolFilesTest.cpp checks.
        EXPECT_EQ(run.status, 2);
        // Full equality also rules out a second line, such as the usage text after the error.
        EXPECT_EQ(run.err, c.message);
        // Errors must stay off stdout, which can carry the result itself when the output is "-".
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace

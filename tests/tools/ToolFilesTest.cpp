// The tools on real files as a user meets them: every failure says why (the operating system's
// reason or the format's), "-" reads standard input and writes standard output, pictures other
// programs make are read as ImageMagick reads them, and progress into a pipe is whole lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ToolRun {
    int status;
    std::string out, err;
};

// A scratch folder that a user other than root can enter, with the tools run in it.
class ToolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmo-tool-files-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        std::error_code e;
        fs::remove_all(dir, e);
    }
    // Runs a shell command line in the folder; {IMAGE}, {LEVEL}, {MAP} stand for the tools and the
    // corridor map.
    ToolRun shell(std::string command) const {
        const struct {
            const char* key;
            const char* value;
        } names[] = {{"{IMAGE}", VELMO_IMAGE_TOOL}, {"{LEVEL}", VELMO_LEVEL_TOOL}, {"{MAP}", VELMO_CORRIDOR_MAP},
                     {"{FONTS}", VELMO_FONT_GENERATOR}};
        for (const auto& n : names)
            for (size_t at; (at = command.find(n.key)) != std::string::npos;)
                command.replace(at, std::strlen(n.key), std::string("'") + n.value + "'");
        const std::string out = (dir / ".out").string(), err = (dir / ".err").string();
        const std::string line = "cd '" + dir.string() + "' && (" + command + ") >'" + out + "' 2>'" + err + "'";
        const int raw = std::system(line.c_str());
        ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
        fs::remove(out);
        fs::remove(err);
        return run;
    }
    static bool have(const char* program) {
        return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
    }
    fs::path dir;
};

TEST_F(ToolFiles, EveryFailureSaysWhy) {
    // Fixtures: a folder, a text file, a file nobody may read, a broken PNG.
    fs::create_directories(dir / "folder.png");
    std::ofstream(dir / "notes.txt") << "not a picture\n";
    std::ofstream(dir / "locked.dds") << "DDS ";
    fs::permissions(dir / "locked.dds", fs::perms::none);
    fs::create_directories(dir / "closed");
    fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    ASSERT_EQ(shell("{IMAGE} noise noise.dds").status, 0);
    std::ofstream(dir / "cut.png", std::ios::binary) << "\x89PNG\r\n\x1a\n";
    // Root reads anything: the unreadable file is tried as nobody there.
    const std::string asUser = geteuid() == 0 ? "runuser -u nobody -- " : "";
    const std::string formats = "not a format velmo-image reads; it reads DDS, TGA, BMP, PCX, HDR, VTEX, PNG, JPEG, GIF, PSD, PNM";
    const struct {
        std::string command;
        std::string message;  // the whole of stderr
    } cases[] = {
        {"{IMAGE} info missing.png", "Error: Couldn't read \"missing.png\": No such file or directory\n"},
        {"{IMAGE} info folder.png", "Error: Couldn't read \"folder.png\": Is a directory\n"},
        {asUser + "{IMAGE} info locked.dds", "Error: Couldn't read \"locked.dds\": Permission denied\n"},
        {"{IMAGE} info notes.txt", "Error: Couldn't read \"notes.txt\": " + formats + "\n"},
        {"{IMAGE} info /dev/null", "Error: Couldn't read \"/dev/null\": not a regular file\n"},
        {"{IMAGE} convert notes.txt out.png", "Error: Couldn't read \"notes.txt\": " + formats + "\n"},
        {"{IMAGE} info - < notes.txt", "Error: Couldn't read standard input: " + formats + "\n"},
        {"{IMAGE} info cut.png", "Error: Couldn't read \"cut.png\": not a valid PNG file: its header is broken or cut short\n"},
        {"{IMAGE} noise no/such/folder.dds", "Error: Couldn't write \"no/such/folder.dds\": No such file or directory\n"},
        {"{IMAGE} noise notes.txt/x.dds", "Error: Couldn't write \"notes.txt/x.dds\": Not a directory\n"},
        {asUser + "{IMAGE} noise closed/x.dds", "Error: Couldn't write \"closed/x.dds\": Permission denied\n"},
        {"{IMAGE} convert noise.dds folder.png", "Error: Couldn't write \"folder.png\": Is a directory\n"},
        {"{LEVEL} info missing.t3d", "Error: Couldn't read \"missing.t3d\": No such file or directory\n"},
        {"{LEVEL} bake folder.png out.dds", "Error: Couldn't read \"folder.png\": Is a directory\n"},
        {asUser + "{LEVEL} info locked.dds", "Error: Couldn't read \"locked.dds\": Permission denied\n"},
        {"{LEVEL} bake {MAP} no/such/out.dds --size 8", "Error: Couldn't write \"no/such/out.dds\": No such file or directory\n"},
        {"{FONTS} missing.ttf out.dds out.font", "Error: Couldn't read the font \"missing.ttf\": No such file or directory\n"},
        {"{FONTS} notes.txt out.dds out.font",
         "Error: Couldn't read the font \"notes.txt\": not a font file FreeType reads\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun run = shell(c.command);
        EXPECT_EQ(run.status, 1);
        // A bake's progress lines come first; the failure is the last line.
        const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) == std::string::npos
                                                    ? 0
                                                    : run.err.rfind('\n', run.err.size() - 2) + 1);
        EXPECT_EQ(last, c.message) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    EXPECT_FALSE(fs::exists(dir / "out.dds"));
}

// "-" is standard input or output: the same bytes as through a named file, and never a file named
// "-".
TEST_F(ToolFiles, DashIsStandardInputAndOutput) {
    ASSERT_EQ(shell("{IMAGE} noise noise.dds").status, 0);
    const struct {
        const char* command;
        const char* sameAs;  // a file the command's stdout must equal
    } cases[] = {
        {"{IMAGE} noise -", "noise.dds"},
        {"{IMAGE} convert noise.dds - --to dds", "noise.dds"},
        {"cat noise.dds | {IMAGE} convert - - --to dds", "noise.dds"},
        {"{IMAGE} convert noise.dds slice.tga && {IMAGE} convert slice.tga again.tga && "
         "{IMAGE} convert - - --to tga --from tga < slice.tga", "again.tga"},
        {"{IMAGE} convert slice.tga slice.png && cat slice.tga | {IMAGE} convert - - --to png --from tga", "slice.png"},
        {"{LEVEL} bake {MAP} baked.dds --size 12 2>/dev/null && {LEVEL} bake {MAP} - --size 12", "baked.dds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun run = shell(c.command);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, slurp(dir / c.sameAs));
    }
    const ToolRun info = shell("{IMAGE} info - < noise.dds");
    EXPECT_EQ(info.out, "-: format R8, width 64, height 64, depth 64, levels 1, bytes 262144\n");
    // A TGA has no signature: from standard input it needs --from.
    const ToolRun unnamed = shell("{IMAGE} info - < slice.tga");
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_NE(unnamed.err.find("not a format velmo-image reads"), std::string::npos) << unnamed.err;
    EXPECT_FALSE(fs::exists(dir / "-"));
}

// A bake into a pipe or a file shows a few whole lines; the carriage-return line is for terminals.
TEST_F(ToolFiles, ProgressIntoAPipeIsWholeLines) {
    const ToolRun run = shell("{LEVEL} bake {MAP} out.dds --size 32 --threads 1 2>&1 | cat >&2");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_NE(run.err.find("Baking: 100%, done in "), std::string::npos) << run.err;
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 5) << run.err;
}

// Pictures ImageMagick makes, read by velmo-image (named and from standard input) and written as
// TGA and PNG: ImageMagick reads the same pixels from our output as from its own file.
TEST_F(ToolFiles, PicturesOtherProgramsMakeReadAsImageMagickReadsThem) {
    if (!have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_EQ(shell("convert -size 29x17 gradient:'#ff8000-#0040ff' -swirl 90 -depth 8 source.ppm").status, 0);
    ASSERT_EQ(shell("convert -size 29x17 gradient:'#ff800080-#0040ffff' -depth 8 source-alpha.png").status, 0);
    const struct {
        const char* make;  // from source.ppm (or source-alpha.png) into picture.EXT
        const char* file;
        const char* format;  // what info says
        int tolerance;       // largest channel difference, 0 to 255
    } cases[] = {
        {"convert source.ppm picture.png", "picture.png", "RGB8", 0},
        {"cp source-alpha.png picture.png", "picture.png", "RGBA8", 0},
        {"convert source.ppm -colorspace gray picture.png", "picture.png", "R8", 0},
        {"convert source.ppm -quality 95 picture.jpg", "picture.jpg", "RGB8", 8},
        {"convert source.ppm -colors 32 picture.gif", "picture.gif", "RGBA8", 0},
        {"convert source.ppm picture.psd", "picture.psd", "RGBA8", 0},
        {"convert source.ppm picture.pgm", "picture.pgm", "R8", 0},
        {"cp source.ppm picture.ppm", "picture.ppm", "RGB8", 0},
        // 16 bits a channel: kept by info, rounded to 8 bits in TGA and PNG.
        {"convert source.ppm png48:picture.png", "picture.png", "RGB16", 1},
        {"convert source.ppm -depth 16 picture.ppm", "picture.ppm", "RGB16", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.make);
        ASSERT_EQ(shell(c.make).status, 0);
        const ToolRun info = shell(std::string("{IMAGE} info ") + c.file);
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(std::string("format ") + c.format + ", width 29, height 17"), std::string::npos) << info.out;
        for (const char* convert : {"{IMAGE} convert FILE out.tga", "{IMAGE} convert - out.png < FILE"}) {
            std::string command = convert;
            command.replace(command.find("FILE"), 4, c.file);
            const ToolRun run = shell(command);
            ASSERT_EQ(run.status, 0) << command << ": " << run.err;
            const char* out = command.find("out.tga") != std::string::npos ? "out.tga" : "out.png";
            // Both read by ImageMagick as 8-bit RGBA, TGA rows in their stored order put right.
            const ToolRun theirs = shell(std::string("convert '") + c.file + "[0]' -auto-orient -depth 8 rgba:-");
            const ToolRun ours = shell(std::string("convert ") + out + " -auto-orient -depth 8 rgba:-");
            ASSERT_EQ(ours.out.size(), size_t(29 * 17 * 4)) << ours.err;
            ASSERT_EQ(theirs.out.size(), ours.out.size()) << theirs.err;
            int worst = 0;
            for (size_t i = 0; i < ours.out.size(); i++)
                worst = std::max(worst, std::abs(int(uint8_t(ours.out[i])) - int(uint8_t(theirs.out[i]))));
            EXPECT_LE(worst, c.tolerance) << command;
        }
    }
}

}  // namespace

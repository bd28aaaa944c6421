// The tools every application gets: the frame counter, the benchmark log, screenshots on the
// desktop and the camera as source text on the clipboard.
#include "app/AppBase.h"

#include "app/CacheFile.h"
#include "render/Renderer.h"
#include "image/Image.h"

#include "util/FileService.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Whether something, even a dangling symbolic link, already has this name.
bool nameTaken(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

void AppBase::drawFrameCounter() {
    // The mean rate over the last stretch of just over 0.1 s, rounded half up.
    if (fpsTime > 0.1f) {
        fpsValue = int(float(fpsFrames) / fpsTime + 0.5f);
        fpsFrames = 0;
        fpsTime = 0;
    }
    fpsTime += frameTime;
    fpsFrames += 1;
    char text[16];
    std::snprintf(text, sizeof text, "%d", fpsValue);
    if (renderer) renderer->drawText(text, 8, 8, 30, 38, defaultFont, linearClamp, blendSrcAlpha, noDepthTest);
}

void AppBase::closeBenchmarkLog() {
    if (!benchmarkFile) return;
    benchmarkFile->finish();
    delete benchmarkFile;
    benchmarkFile = nullptr;
}

void AppBase::toggleBenchmark() {
    if (benchmarkFile) {
        closeBenchmarkLog();
        return;
    }
    // Written in place (through a link to its target, with its permissions), each line handed to
    // the system as it is made: the log can be watched while it grows and keeps its lines if the
    // program dies. Lines end with CR LF, as the spreadsheet programs that read it expect. The
    // log goes beside the program, or where the caches go when the program's folder is read-only.
    benchmarkFile = new OutputFile;
    if (!benchmarkFile->open(cacheFilePath("Benchmark.xls").c_str(), OUTPUT_IN_PLACE)) {
        delete benchmarkFile;
        benchmarkFile = nullptr;
        return;
    }
    benchmarkFile->writeText("Frames/s\r\n");
    benchmarkFile->flush();
}

void AppBase::benchmarkSample() {
    if (!benchmarkFile) {
        benchmarkTime = 0;
        benchmarkFrames = 0;
        return;
    }
    benchmarkTime += frameTime;
    benchmarkFrames += 1;
    if (benchmarkTime >= 0.1f) {
        char line[64];
        std::snprintf(line, sizeof line, "%f\r\n", double(benchmarkFrames) / double(benchmarkTime));
        benchmarkFile->writeText(line);
        benchmarkFile->flush();
        benchmarkTime = 0;
        benchmarkFrames = 0;
    }
}

bool AppBase::saveScreenshot() {
    screenshotFailure.clear();
    char folder[4096];
    if (getDesktopFolder(folder, sizeof folder) == 0) {
        screenshotFailure = ": there is no desktop folder (neither XDG_DESKTOP_DIR nor HOME is set)";
        return false;
    }
    const std::string in = std::string(" in \"") + folder + "\": ";
    Image image;
    if (!captureFrame(image)) {
        screenshotFailure = ": the frame could not be read back";
        return false;
    }
    std::string path = std::string(folder) + "/Screenshot00.tga";
    std::size_t digits = path.size() - 6;
    // The first free name of Screenshot00.tga to Screenshot99.tga. The file is created
    // exclusively, so a name taken meanwhile by someone else is skipped, never overwritten.
    for (int n = 0; n < 100; ++n) {
        path[digits] = char('0' + n / 10);
        path[digits + 1] = char('0' + n % 10);
        if (nameTaken(path)) continue;
        clearOutputFailure();
        if (image.writeTga(path.c_str(), true)) return true;
        if (!nameTaken(path)) {  // failed for another reason than the name
            const std::string& reason = lastOutputFailure();
            screenshotFailure = in + (reason.empty() ? "the frame can't be stored as TGA" : reason);
            return false;
        }
    }
    screenshotFailure = in + "Screenshot00.tga to Screenshot99.tga are all taken";
    return false;
}

void AppBase::copyCameraText() {
    if (!openClipboard(hwnd)) return;  // busy: skipped without a message
    emptyClipboard();
    char text[512];
    std::snprintf(text, sizeof text, "camPos = vec3(%.15ff, %.15ff, %.15ff);\r\nwx = %.15ff;\r\nwy = %.15ff;\r\n",
                  double(camPos.x), double(camPos.y), double(camPos.z), double(wx), double(wy));
    setClipboardText(text);
    closeClipboard();
}

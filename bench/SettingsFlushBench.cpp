// Settings flush benchmark: the 19 settings an exit writes, in a private registry folder.
// Every figure is a count or a ratio against a baseline measured in this run:
//  - baseline: each value written as its own whole-file replacement (a key handle opened, one
//    value set, closed, 19 times), which is how an exit wrote them before values were batched;
//  - the store's flush: every changed value in one replacement of the key file.
// Printed: file replacements and flushes to disk of each, and the time of the baseline over the
// flush's.
#include "app/SettingsStore.h"
#include "platform/Platform.h"
#include "util/FileService.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const writtenNames[] = {
    "ShowFPS", "InvertMouse", "MouseSensibility", "Fullscreen", "FullscreenWidth", "FullscreenHeight",
    "WindowedWidth", "WindowedHeight", "AntiAliasSamples", "KeyLeft", "KeyRight", "KeyUp", "KeyDown",
    "KeyForward", "KeyBackward", "KeyReset", "KeyFPS", "KeyOptions", "KeyScreenshot",
};

int renames = 0, syncs = 0;

// Counts the replacements and the flushes to disk (files and folders) the writers make.
void countStep(FileStep step) {
    renames += step == FILE_STEP_RENAME;
    syncs += step == FILE_STEP_SYNC || step == FILE_STEP_SYNC_FOLDER;
}

// The baseline: one handle per value, so each value is a replacement of its own.
void writeOneByOne(int base) {
    for (std::size_t i = 0; i < std::size(writtenNames); ++i) {
        RegistryKeyHandle key = nullptr;
        if (registryCreateKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", "REG_SZ", REGISTRY_OPTION_NON_VOLATILE,
                              REGISTRY_WRITE, &key) != REGISTRY_SUCCESS)
            std::exit(1);
        const std::uint32_t v = std::uint32_t(base) + std::uint32_t(i);
        const std::uint8_t data[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        registrySetValue(key, writtenNames[i], REGISTRY_DWORD, data, 4);
        if (registryCloseKey(key) != REGISTRY_SUCCESS) std::exit(1);
    }
}

// The store's exit: every value changed, one flush.
void flushStore(int base) {
    SettingsStore store("SOFTWARE\\Velmo");
    store.load();
    for (std::size_t i = 0; i < std::size(writtenNames); ++i) store.setInt(writtenNames[i], base + int(i));
    if (!store.flush()) std::exit(1);
}

// Median seconds per call of f over `runs` calls, each with fresh values so every one writes.
template <typename F>
double medianSeconds(int runs, F f) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f(1000 * (r + 1));
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::random_device random;
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("velmo-flush-bench-" + std::to_string(random()));
    std::filesystem::create_directories(root);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);

    setFileStepHook(countStep);
    writeOneByOne(1);
    const int baselineRenames = renames, baselineSyncs = syncs;
    renames = syncs = 0;
    flushStore(2);
    const int flushRenames = renames, flushSyncs = syncs;
    setFileStepHook(nullptr);

    const double baseline = medianSeconds(runs, writeOneByOne);
    const double flush = medianSeconds(runs, flushStore);
    std::printf("settings flush of %zu values, %d runs each, folder %s\n", std::size(writtenNames), runs,
                root.c_str());
    std::printf("  one replacement per value (baseline): %d replacements, %d flushes to disk\n", baselineRenames,
                baselineSyncs);
    std::printf("  store flush:                          %d replacement,  %d flushes to disk\n", flushRenames,
                flushSyncs);
    std::printf("  time, baseline / store flush (median): %.1fx\n", baseline / flush);
    std::filesystem::remove_all(root);
    return 0;
}

// Replays a fuzz target's seed corpus in builds without libFuzzer: every file of the folders named
// on the command line is read through the reading service and handed to the target's entry point,
// as libFuzzer would hand it. A crash or trap fails the run; so does a folder without seeds.
#include "util/FileRead.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::vector<std::string> seeds;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec))
            if (entry.is_regular_file()) seeds.push_back(entry.path().string());
        std::sort(seeds.begin(), seeds.end());
        if (ec || seeds.empty()) {
            std::fprintf(stderr, "Error: no seeds in \"%s\"\n", argv[i]);
            return 1;
        }
        for (const std::string& seed : seeds) {
            std::vector<uint8_t> bytes;
            const ReadStatus status = readWholeFile(seed.c_str(), bytes, 64u << 20);
            if (!status) {
                std::fprintf(stderr, "Error: couldn't read \"%s\": %s\n", seed.c_str(), status.reason().c_str());
                return 1;
            }
            // An empty vector's data() may be null; libFuzzer hands a valid pointer for empty input.
            static const uint8_t none = 0;
            LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
        }
        std::printf("%zu seeds from %s\n", seeds.size(), argv[i]);
    }
    return 0;
}

// Writes the demo's noise volume as Noise.dds to the given path, from a fresh generator as the
// demo does. A cross build runs it under the emulator and compares the file's hash with the one
// the native tests pin: the cache files must come out byte-identical on every build.
#include "image/Image.h"
#include "image/Noise.h"
#include "util/CrtRandom.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: noise-dds-writer FILE\n");
        return 2;
    }
    crtSeed(1);
    Image volume;
    buildNoiseVolume(volume);
    return volume.writeDds(argv[1]) ? 0 : 1;
}

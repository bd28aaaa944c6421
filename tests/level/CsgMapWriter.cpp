// Writes the generated three-room CSG map (12 texture names) as OUT_DIR/Row.t3d, with pictures for
// two of its names in OUT_DIR/Textures/, for the end-to-end test of marrowlight on it.
#include "CsgMaps.h"
#include "image/Image.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

bool writePicture(const std::filesystem::path& path, int size, unsigned char red) {
    std::filesystem::create_directories(path.parent_path());
    Image picture;
    uint8* p = picture.allocate(RGB8, size, size, 1, 1);
    // Checks of two colours, so the picture is seen on the walls.
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const bool dark = ((x / 8) + (y / 8)) % 2;
            uint8* c = p + 3 * (y * size + x);
            c[0] = dark ? red / 2 : red, c[1] = dark ? 40 : 120, c[2] = dark ? 20 : 60;
        }
    }
    return picture.writeTga(path.string().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // An option is never a folder name: `--help` once made a folder of that name.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: csg_map_writer OUT_DIR\n");
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Row.t3d", std::ios::binary) << roomRowCsgMap(3);
    if (!writePicture(dir / "Textures" / "Room1" / "Floor.tga", 64, 220) ||
        !writePicture(dir / "Textures" / "Door" / "Frame.tga", 32, 60))
        return 1;
    return 0;
}

// Reading an image file by its extension.
#include "image/Image.h"

#include <cstring>
#include <strings.h>

bool Image::readFile(const char* path, int flags) {
    reset();
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot) return false;
    if (strcasecmp(dot, ".dds") == 0) return readDds(path, flags);
    if (strcasecmp(dot, ".vtex") == 0) return readVtex(path);
    if (strcasecmp(dot, ".hdr") == 0) return readHdr(path);
    if (strcasecmp(dot, ".tga") == 0) return readTga(path);
    if (strcasecmp(dot, ".bmp") == 0) return readBmp(path);
    if (strcasecmp(dot, ".pcx") == 0) return readPcx(path);
    return false;
}

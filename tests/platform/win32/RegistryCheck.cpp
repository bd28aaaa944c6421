// velmo-registry-check: writes and reads DWORD settings through the platform interface, for the
// test that compares them with what Windows' own "reg" tool sees (registry-check.sh).
//   velmo-registry-check write KEY        ShowFPS=1, MouseSensibility=0.003f, KeyLeft=37, as DWORDs
//   velmo-registry-check read KEY NAME    prints NAME=0x%08x, or why it can't
// KEY is below HKEY_CURRENT_USER, e.g. SOFTWARE\VelmoRegistryCheck.
#include "platform/Platform.h"

#include <cstdio>
#include <cstring>

namespace {

int write(const char* path) {
    RegistryKeyHandle key = nullptr;
    long r = registryCreateKey(REGISTRY_CURRENT_USER, path, "REG_SZ", REGISTRY_OPTION_NON_VOLATILE, REGISTRY_WRITE, &key);
    if (r != REGISTRY_SUCCESS) {
        std::fprintf(stderr, "can't create %s: %ld\n", path, r);
        return 1;
    }
    float sensitivity = 0.003f;
    std::uint32_t bits;
    std::memcpy(&bits, &sensitivity, 4);
    struct {
        const char* name;
        std::uint32_t value;
    } const values[] = {{"ShowFPS", 1}, {"MouseSensibility", bits}, {"KeyLeft", 37}};
    int status = 0;
    for (const auto& v : values) {
        r = registrySetValue(key, v.name, REGISTRY_DWORD, reinterpret_cast<const std::uint8_t*>(&v.value), 4);
        if (r != REGISTRY_SUCCESS) {
            std::fprintf(stderr, "can't write %s: %ld\n", v.name, r);
            status = 1;
        }
    }
    registryCloseKey(key);
    return status;
}

int read(const char* path, const char* name) {
    RegistryKeyHandle key = nullptr;
    long r = registryOpenKey(REGISTRY_CURRENT_USER, path, REGISTRY_READ, &key);
    if (r != REGISTRY_SUCCESS) {
        std::printf("%s: key missing (%ld)\n", name, r);
        return 1;
    }
    // As the settings store reads: enumerate, take DWORDs, skip the rest.
    int status = 1;
    for (unsigned i = 0;; ++i) {
        char valueName[256];
        unsigned nameLength = sizeof valueName, type = 0, length = 4;
        std::uint8_t data[4];
        r = registryEnumValue(key, i, valueName, &nameLength, &type, data, &length);
        if (r == REGISTRY_NO_MORE_ITEMS) break;
        if (r != REGISTRY_SUCCESS && r != REGISTRY_MORE_DATA) continue;
        if (_stricmp(valueName, name) != 0) continue;
        if (r != REGISTRY_SUCCESS || type != REGISTRY_DWORD || length != 4) {
            std::printf("%s: not a DWORD (type %u)\n", valueName, type);
        } else {
            std::uint32_t value;
            std::memcpy(&value, data, 4);
            std::printf("%s=0x%08x\n", valueName, unsigned(value));
            status = 0;
        }
        break;
    }
    registryCloseKey(key);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return write(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "read") == 0) return read(argv[2], argv[3]);
    std::fprintf(stderr, "usage: velmo-registry-check write KEY | read KEY NAME\n");
    return 2;
}

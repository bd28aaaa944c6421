// Any bytes as user-dirs.dirs: the desktop folder comes out absolute (or empty), never overruns.
#include "platform/posix/DesktopFolder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string dir = parseDesktopDir(text, "/home/user");
    if (!dir.empty() && dir[0] != '/') std::abort();
    return 0;
}

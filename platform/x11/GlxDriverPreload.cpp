// The GL driver's libraries loaded on a thread of their own while the display connection opens.
#include "platform/x11/X11Backend.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace x11 {

namespace {

// The folder Mesa's GLX library looks for its DRI drivers in: the first of $LIBGL_DRIVERS_PATH,
// else "dri" beside the library itself (where Debian and most systems install them).
std::string driDriverFolder(void* mesaGlx) {
    if (const char* path = std::getenv("LIBGL_DRIVERS_PATH"); path && *path) {
        const char* colon = std::strchr(path, ':');
        return colon ? std::string(path, colon) : std::string(path);
    }
    char origin[4096] = "";
    if (dlinfo(mesaGlx, RTLD_DI_ORIGIN, origin) != 0 || !origin[0]) return std::string();
    return std::string(origin) + "/dri";
}

// What the first GLX call loads, loaded now: the GLX vendor library libglvnd picks (Mesa's,
// unless $__GLX_VENDOR_LIBRARY_NAME names another), and for Mesa its Gallium DRI driver with LLVM
// behind it, whose relocation is most of a GL program's start. Mesa installs one Gallium driver
// file under every driver's name (swrast, iris, radeonsi...), so the software rasteriser's name
// loads the file any of them uses. The handles stay open: GLX keeps the libraries for the whole
// run anyway. A library that isn't there costs nothing but the look.
void loadDriverLibraries() {
    const char* vendor = std::getenv("__GLX_VENDOR_LIBRARY_NAME");
    const std::string vendorName = vendor && *vendor ? vendor : "mesa";
    if (vendorName.find('/') != std::string::npos) return;
    void* glx = dlopen(("libGLX_" + vendorName + ".so.0").c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!glx || vendorName != "mesa" || std::getenv("LIBGL_ALWAYS_INDIRECT")) return;
    const std::string folder = driDriverFolder(glx);
    if (!folder.empty()) dlopen((folder + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
}

}  // namespace

DriverPreload::DriverPreload() {
    try {
        thread_ = std::thread(loadDriverLibraries);
    } catch (const std::system_error&) {
        // No thread: the first GLX call loads the libraries itself, as it always can.
    }
}

DriverPreload::~DriverPreload() { wait(); }

void DriverPreload::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace x11

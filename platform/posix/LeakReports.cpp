// Sanitizer builds only: the GL driver's libraries that libglvnd and Mesa load at run time stay
// mapped until the process ends, so that LeakSanitizer's report at exit can name the module of
// each allocation they keep (and the suppression file can leave exactly those out) instead of an
// "<unknown module>" that nothing can match.
#include "platform/emulation/Backend.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMO_LEAK_REPORTS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELMO_LEAK_REPORTS 1
#endif

#ifdef VELMO_LEAK_REPORTS
#include <dlfcn.h>
#include <link.h>

void keepLoadedLibrariesForLeakReports() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // A second reference that is never given back, and the library marked never to go.
            if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void keepLoadedLibrariesForLeakReports() {}
#endif

/*
 * Turns GL calls into text lines for tests, then passes each call on to the real function. GL 1.1
 * calls arrive through definitions that replace the library's, while fetched entry points are
 * caught by swapping their pointers for wrappers. Both routes format the call and hand it to
 * recordGLCall, which feeds an observer, a log, or both. Install the wrappers after the entry
 * points are loaded, since null pointers are skipped.
 */
#include "tests/render/GLTrace.h"

#include "render/GLEntryPoints.h"
#include "tests/render/TraceFormat.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <type_traits>

namespace {

bool recording = false;
bool observing = false;  // inside the observer: its own calls pass untraced
// A function-local static is built on first use, so a GL call made during static initialization
// still finds a valid object.
std::function<void(const std::string&)>& observer() {
    static std::function<void(const std::string&)> f;
    return f;
}
std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

const GLEnumNames& enumNames() {
    static const GLEnumNames names = [] {
        // emplace keeps the first entry for a key, so when several enum names share a value, the
        // one listed first is printed.
        std::map<unsigned, const char*> m;
#define VELMO_ENUM_NAME(name) m.emplace(unsigned(name), #name);
        VELMO_GL_ENUMS(VELMO_ENUM_NAME)
#undef VELMO_ENUM_NAME
        return m;
    }();
    return names;
}

template <typename... Args>
void record(const char* name, Args... args) {
    // Tested before formatting, so an untraced call costs no string building.
    if (observing || (!recording && !observer())) return;
    recordGLCall(formatTracedCall(enumNames(), name, args...));
}

// The GL library's own function. The program defines every GL 1.1 function itself, so the
// linker may drop the library: open it by name.
template <typename Function>
Function realFunction(const char* name) {
    static void* library = [] {
        void* handle = dlopen("libOpenGL.so.0", RTLD_NOW | RTLD_GLOBAL);
        return handle != nullptr ? handle : dlopen("libGL.so.1", RTLD_NOW | RTLD_GLOBAL);
    }();
    void* function = library != nullptr ? dlsym(library, name) : nullptr;
    if (function == nullptr) {
        std::fprintf(stderr, "GLTrace: no %s in the GL library\n", name);
        // Without the real function the call could not be forwarded, so the program stops here
        // with the name printed.
        std::abort();
    }
    return reinterpret_cast<Function>(function);
}

}  // namespace

// ---- OpenGL 1.1: these definitions take the place of the library's for the whole test program.
#define VELMO_INTERPOSE(ret, name, params, args)                             \
    extern "C" ret name params {                                             \
        static auto real = realFunction<ret(*) params>(#name);               \
        record(#name VELMO_TRACE_ARGS args);                                 \
        return real args;                                                    \
    }
// The comma appears only when there are arguments: (a, b) becomes ", a, b", while () leaves just
// the name in the record call.
#define VELMO_TRACE_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
VELMO_GL11_FUNCTIONS(VELMO_INTERPOSE)
#undef VELMO_INTERPOSE

// ---- fetched entry points
namespace {
#define VELMO_WRAP(ret, name, params, args)           \
    glp::name##_type real_##name = nullptr;           \
    ret wrap_##name params {                          \
        record(#name VELMO_TRACE_ARGS args);          \
        return real_##name args;                      \
    }
VELMO_GL_ALL_ENTRY_POINTS(VELMO_WRAP)
#undef VELMO_WRAP
}  // namespace

// The second condition makes repeated installs harmless: saving a wrapper as its own real function
// would make it call itself forever.
void installGLTrace() {
#define VELMO_INSTALL(ret, name, params, args)                 \
    if (glp::name != nullptr && glp::name != wrap_##name) {    \
        real_##name = glp::name;                               \
        glp::name = wrap_##name;                               \
    }
    VELMO_GL_ALL_ENTRY_POINTS(VELMO_INSTALL)
#undef VELMO_INSTALL
}

// Restores only pointers that still hold the wrapper, so one reloaded since the install keeps its
// new value.
void uninstallGLTrace() {
#define VELMO_UNINSTALL(ret, name, params, args) \
    if (glp::name == wrap_##name) glp::name = real_##name;
    VELMO_GL_ALL_ENTRY_POINTS(VELMO_UNINSTALL)
#undef VELMO_UNINSTALL
}

void recordGLCall(const std::string& call) {
    if (observing || (!recording && !observer())) return;
    if (observer()) {
        // GL calls the observer makes still reach the library, but they neither re-enter the
        // observer nor land in the log.
        observing = true;
        observer()(call);
        observing = false;
    }
    if (recording) calls().push_back(call);
}

void setGLCallObserver(std::function<void(const std::string& call)> f) { observer() = std::move(f); }

void beginGLRecording() {
    calls().clear();
    recording = true;
}

std::vector<std::string> endGLRecording() {
    recording = false;
    // Returns a copy; the log itself stays until the next beginGLRecording.
    return calls();
}

// A bare name must match whole: "glClear" picks "glClear(...)" but not "glClearColor(...)". A
// prefix ending in "(" or reaching it, such as "glEnable(", accepts whatever arguments follow.
std::vector<std::string> callsNamed(const std::vector<std::string>& all, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : all)
        if (c.compare(0, prefix.size(), prefix) == 0 && c.size() > prefix.size() &&
            (c[prefix.size()] == '(' || prefix.back() == '('))
            out.push_back(c);
    return out;
}

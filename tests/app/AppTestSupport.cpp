/*
 * Puts each application test in a world of its own and gives it an application that can be
 * watched. HeadlessAppTest makes the sandbox before it starts the headless platform, so that
 * registry access and relative paths land in a temporary folder, and TearDown undoes this in
 * reverse. TestApp writes each hook call into its AppRecord, then passes some on to GlApp or
 * answers from its fail flags. textFromChild runs code in a forked process, so that what it does
 * to user or environment ends with the child.
 */
#include "AppTestSupport.h"

#include "util/ErrorMessage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An unset variable and an empty one both return "", so only had tells the destructor whether to
// restore or unset.
std::string envOr(const char* name, bool& had) {
    const char* v = std::getenv(name);
    had = v != nullptr;
    return v ? v : "";
}

// Null stands for failure; otherwise the caller closes the key. Reading opens without creating, so
// looking for a value leaves no key behind.
RegistryKeyHandle openVelmoKey(bool create) {
    RegistryKeyHandle key = nullptr;
    long r = create ? registryCreateKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", "REG_SZ", REGISTRY_OPTION_NON_VOLATILE,
                                        REGISTRY_ALL_ACCESS, &key)
                    : registryOpenKey(REGISTRY_CURRENT_USER, "SOFTWARE\\Velmo", REGISTRY_READ, &key);
    return r == REGISTRY_SUCCESS ? key : nullptr;
}

}  // namespace

ScopedSandbox::ScopedSandbox() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/velmo-app-XXXXXX";
    root = mkdtemp(pattern);
    oldConfig = envOr("XDG_CONFIG_HOME", hadConfig);
    oldHome = envOr("HOME", hadHome);
    char cwd[4096];
    oldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    std::filesystem::create_directories(root + "/work");
    if (chdir((root + "/work").c_str()) != 0) ADD_FAILURE() << "chdir";
}

ScopedSandbox::~ScopedSandbox() {
    // The working directory lies inside root, so leave it before root is removed.
    if (chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "chdir back";
    if (hadConfig) setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
    if (hadHome) setenv("HOME", oldHome.c_str(), 1); else unsetenv("HOME");
    std::error_code ignored;
    // The error_code overload doesn't throw, which matters in a destructor.
    std::filesystem::remove_all(root, ignored);
}

void writeRegistryDword(const char* name, std::uint32_t value) {
    RegistryKeyHandle key = openVelmoKey(true);
    // A failed ASSERT returns from this function only: the test is marked failed, but the caller
    // goes on.
    ASSERT_NE(key, nullptr);
    // Lowest byte first, whatever the machine's byte order: 0x12345678 is stored as 78 56 34 12.
    // readRegistryValue puts it together the same way.
    std::uint8_t data[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                            std::uint8_t(value >> 24)};
    EXPECT_EQ(registrySetValue(key, name, REGISTRY_DWORD, data, 4), REGISTRY_SUCCESS);
    registryCloseKey(key);
}

void writeRegistryString(const char* name, const char* value) {
    RegistryKeyHandle key = openVelmoKey(true);
    ASSERT_NE(key, nullptr);
    // The length counts the terminating zero.
    EXPECT_EQ(registrySetValue(key, name, REGISTRY_SZ, reinterpret_cast<const std::uint8_t*>(value),
                               unsigned(std::strlen(value) + 1)),
              REGISTRY_SUCCESS);
    registryCloseKey(key);
}

bool readRegistryValue(const char* name, unsigned& type, std::uint32_t& value) {
    RegistryKeyHandle key = openVelmoKey(false);
    if (!key) return false;
    std::uint8_t data[256];
    unsigned length = sizeof data;
    long r = registryQueryValue(key, name, &type, data, &length);
    registryCloseKey(key);
    if (r != REGISTRY_SUCCESS) return false;
    // A value that is found but isn't a four-byte DWORD returns true with 0 here; the caller tells
    // them apart by type.
    value = 0;
    if (type == REGISTRY_DWORD && length == 4)
        value = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                std::uint32_t(data[3]) << 24;
    return true;
}

std::vector<std::string> registryValueNames() {
    std::vector<std::string> names;
    RegistryKeyHandle key = openVelmoKey(false);
    if (!key) return names;
    for (unsigned i = 0;; ++i) {
        char name[256];
        // Set anew on each pass, because the call gets a pointer to it and may change it.
        unsigned length = sizeof name;
        if (registryEnumValue(key, i, name, &length, nullptr, nullptr, nullptr) != REGISTRY_SUCCESS) break;
        names.push_back(name);
    }
    registryCloseKey(key);
    return names;
}

int AppRecord::count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

bool TestApp::init() {
    record.calls.push_back("init");
    record.argumentsAtInit = arguments;
    // Moves the manual clock as if init had taken this long; load does the same.
    headlessAdvanceClock(initNanoseconds);
    return !failInit;
}
void TestApp::exit() { record.calls.push_back("exit"); }
bool TestApp::probeCapabilities() {
    record.calls.push_back("probe");
    return !failProbe && GlApp::probeCapabilities();
}
bool TestApp::initGraphics() {
    record.calls.push_back("initGraphics");
    // The call is recorded before the forced failure, so a failed attempt counts too.
    if (failInitGraphics) return false;
    return GlApp::initGraphics();
}
void TestApp::exitGraphics() {
    record.calls.push_back("exitGraphics");
    GlApp::exitGraphics();
}
bool TestApp::load() {
    record.calls.push_back("load");
    headlessAdvanceClock(loadNanoseconds);
    return !failLoad;
}
void TestApp::unload() { record.calls.push_back("unload"); }
void TestApp::onClose() {
    record.calls.push_back("onClose");
    GlApp::onClose();
}
void TestApp::resetCamera() {
    record.calls.push_back("resetCamera");
    GlApp::resetCamera();
}
void TestApp::drawFrame() {
    // Counted before the callback, so scripts see 1 for the first frame.
    ++frame;
    record.frameTimes.push_back(frameTime);
    // Time passes at 60 frames per second.
    headlessAdvanceClock(16666667);
    if (onFrame) onFrame(*this, frame);
    // A run that the script forgot to end stops here rather than spinning for ever.
    if (frame > 500) closeWindow(true, true);
}
bool TestApp::onMouseWheel(int x, int y, int scroll) {
    ++record.wheelCalls;
    record.wheelSteps += scroll;
    return GlApp::onMouseWheel(x, y, scroll);
}

void HeadlessAppTest::SetUp() {
    sandbox = new ScopedSandbox;
    ASSERT_TRUE(platformInit(PlatformBackend::Headless));
    headlessUseManualClock(true);
    setErrorMessageHandler(showErrorBox);
}

// The application goes while the platform is still up, and the sandbox goes last. ~TestApp writes
// to its record, so the record of an application still alive here must not be a local of the test
// body.
void HeadlessAppTest::TearDown() {
    delete app;  // a test that did not run the entry point to its end
    app = nullptr;
    setErrorMessageHandler(nullptr);
    platformShutdown();
    delete sandbox;
}

std::string textFromChild(const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        close(channel[0]);
        const std::string text = body();
        // _exit skips destructors and exit handlers, so the child doesn't remove the sandbox its
        // parent is still using.
        _exit(write(channel[1], text.data(), text.size()) < 0 ? 2 : 0);
    }
    // With its own write end open the parent would never read end of file.
    close(channel[1]);
    std::string text;
    char buffer[512];
    // Reads to the end before waiting: a child with more text than the pipe holds would block in
    // write while the parent sat in waitpid.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

bool becomeNobodyIfRoot() {
    // The group goes first, since after setuid the process no longer has the right to change it. A
    // process that isn't root stays as it is and gets true.
    return getuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
}

// The win32 backend's registry, process services, display enumeration, clipboard and message box
// on the real Win32 API (under Wine on the build machine).
#include "platform/Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A key of its own per run under HKCU\SOFTWARE, deleted again: the settings of a real
// installation are never touched.
class Win32Registry : public ::testing::Test {
protected:
    // Process 1234 uses SOFTWARE\VelmoTest1234, so two runs at once don't share a key. The tests
    // of one run do share the path, one after another.
    std::string path = "SOFTWARE\\VelmoTest" + std::to_string(GetCurrentProcessId());
    RegistryKeyHandle key = nullptr;
    void SetUp() override {
        bool created = false;
        ASSERT_EQ(registryCreateKey(REGISTRY_CURRENT_USER, path.c_str(), "REG_SZ", REGISTRY_OPTION_NON_VOLATILE,
                                    REGISTRY_WRITE | REGISTRY_READ, &key, &created),
                  REGISTRY_SUCCESS);
        // The key must be new: values left over from an earlier test would upset the indexes and
        // counts the tests expect.
        EXPECT_TRUE(created);
    }
    void TearDown() override {
        // The key is null if SetUp() could not create it, and then there is nothing to close.
        if (key) registryCloseKey(key);
        // RegDeleteKeyA removes a key together with its values but refuses one that has subkeys,
        // so a test that adds subkeys must delete them itself.
        RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
    }
    // Writes the value's four bytes as they lie in memory. A failed assertion leaves only this
    // helper, and the calling test goes on.
    void setDword(const char* name, std::uint32_t value) {
        ASSERT_EQ(registrySetValue(key, name, REGISTRY_DWORD, reinterpret_cast<const std::uint8_t*>(&value), 4),
                  REGISTRY_SUCCESS);
    }
};

// Writes two DWORDs and a string through the interface, checks one of them with Win32 itself, then
// reads all three back by enumeration.
TEST_F(Win32Registry, DwordsAndOtherTypesEnumerateInTheRealRegistry) {
    float sensitivity = 0.003f;
    std::uint32_t bits;
    // Copies the float's bits without converting the number; a cast would turn 0.003f into 0.
    std::memcpy(&bits, &sensitivity, 4);
    setDword("ShowFPS", 1);
    setDword("MouseSensibility", bits);
    const char text[] = "kept";
    // sizeof text is 5, the four letters and the terminator, which is stored along with the
    // string.
    ASSERT_EQ(registrySetValue(key, "Comment", REGISTRY_SZ, reinterpret_cast<const std::uint8_t*>(text), sizeof text),
              REGISTRY_SUCCESS);
    // What Win32 itself sees.
    DWORD raw = 0, size = 4, type = 0;
    // RRF_RT_REG_DWORD makes the call fail for other types, so success also proves that the value
    // was stored as a DWORD.
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, path.c_str(), "MouseSensibility", RRF_RT_REG_DWORD, &type, &raw, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(raw, 0x3b449ba6u);  // 994352038, the bit pattern of 0.003f

    // Read back as the settings store reads: open for reading, enumerate from 0 until no more.
    registryCloseKey(key);
    // The new handle goes into the same member, so TearDown() closes it. This one has read access
    // only.
    ASSERT_EQ(registryOpenKey(REGISTRY_CURRENT_USER, path.c_str(), REGISTRY_READ, &key), REGISTRY_SUCCESS);
    int dwords = 0, others = 0;
    // The registry promises no order for values, so they are told apart by type and name and not
    // by index. Nothing is written during the loop, as that could shift the indexes.
    for (unsigned i = 0;; ++i) {
        char name[256];
        // The lengths go in as buffer sizes and come out as the lengths found, so they have to be
        // set afresh for each value.
        unsigned nameLength = sizeof name, valueType = 0, dataLength = 4;
        std::uint8_t data[4];
        long r = registryEnumValue(key, i, name, &nameLength, &valueType, data, &dataLength);
        if (r == REGISTRY_NO_MORE_ITEMS) break;
        // The type is looked at before the result, because for the string the call reports that
        // four bytes are too few and still fills in its type and needed length.
        if (valueType != REGISTRY_DWORD) {
            EXPECT_EQ(r, REGISTRY_MORE_DATA);  // "kept" needs 5 bytes
            EXPECT_EQ(dataLength, sizeof text);
            ++others;
            continue;
        }
        ASSERT_EQ(r, REGISTRY_SUCCESS);
        // The length that comes back does not count the terminator.
        EXPECT_EQ(nameLength, std::strlen(name));
        std::uint32_t value;
        std::memcpy(&value, data, 4);
        EXPECT_EQ(value, std::strcmp(name, "ShowFPS") == 0 ? 1u : bits) << name;
        ++dwords;
    }
    EXPECT_EQ(dwords, 2);
    EXPECT_EQ(others, 1);
}

// Checks the edges of the value calls: names in another case, buffers that are too small or null,
// a DWORD of the wrong size, and things that don't exist.
TEST_F(Win32Registry, NamesMatchCaseInsensitivelyAndBuffersAreChecked) {
    setDword("ShowFPS", 0);
    // Starts at 99 so that the 0 read below must have come from the registry.
    std::uint32_t value = 99;
    unsigned type = 0, length = 4;
    ASSERT_EQ(registryQueryValue(key, "showfps", &type, reinterpret_cast<std::uint8_t*>(&value), &length),
              REGISTRY_SUCCESS);
    EXPECT_EQ(type, REGISTRY_DWORD);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(registryQueryValue(key, "NoSuchValue", &type, nullptr, &length), REGISTRY_FILE_NOT_FOUND);

    char small[4];
    unsigned nameLength = sizeof small;
    // "ShowFPS" needs 8 bytes with its terminator, and the buffer has 4.
    EXPECT_EQ(registryEnumValue(key, 0, small, &nameLength, nullptr, nullptr, nullptr), REGISTRY_MORE_DATA);
    unsigned lengthOnly = 0;
    // Without a name buffer the call succeeds and reports the length alone, 7 for "ShowFPS"
    // without its terminator.
    EXPECT_EQ(registryEnumValue(key, 0, nullptr, &lengthOnly, &type, nullptr, nullptr), REGISTRY_SUCCESS);
    EXPECT_EQ(lengthOnly, 7u);
    EXPECT_EQ(registryEnumValue(key, 1, nullptr, &lengthOnly, &type, nullptr, nullptr), REGISTRY_NO_MORE_ITEMS);

    std::uint8_t three[3] = {};
    EXPECT_EQ(registrySetValue(key, "Short", REGISTRY_DWORD, three, 3), REGISTRY_INVALID_PARAMETER);
    // Deleting under one spelling and failing under the other shows that both name the same value.
    EXPECT_EQ(registryDeleteValue(key, "SHOWFPS"), REGISTRY_SUCCESS);
    EXPECT_EQ(registryDeleteValue(key, "ShowFPS"), REGISTRY_FILE_NOT_FOUND);

    RegistryKeyHandle missing = nullptr;
    EXPECT_EQ(registryOpenKey(REGISTRY_CURRENT_USER, (path + "\\Missing").c_str(), REGISTRY_READ, &missing),
              REGISTRY_FILE_NOT_FOUND);
    // A failed open leaves the caller's handle null, so testing the handle is enough before
    // closing it.
    EXPECT_EQ(missing, nullptr);
    // The root key is predefined and was not opened by the caller, so closing it is refused.
    EXPECT_EQ(registryCloseKey(REGISTRY_CURRENT_USER), REGISTRY_INVALID_HANDLE);
}

// Checks the path, folder and timer services; the text calls return the length, with 0 for
// failure.
TEST(Win32Process, ModulePathWorkingDirectoryCounterAndDesktop) {
    char path[MAX_PATH];
    std::size_t n = getModuleFileName(path, sizeof path);
    ASSERT_GT(n, 0u);
    std::string module(path, n);
    EXPECT_NE(module.find("win32_services_tests.exe"), std::string::npos) << module;
    char tiny[4];
    // Win32's own function would cut the path and return the buffer size. The interface reports 0,
    // so that a cut path is not taken for a whole one.
    EXPECT_EQ(getModuleFileName(tiny, sizeof tiny), 0u);  // a cut path is a failure

    // The entry point's first step: cut at the last backslash and change there.
    std::size_t slash = module.find_last_of(PATH_SEPARATOR);
    ASSERT_NE(slash, std::string::npos);
    std::string folder = module.substr(0, slash);
    // The working directory belongs to the whole process, so it is saved here and set again below
    // for the tests that follow.
    char before[MAX_PATH];
    ASSERT_GT(getCurrentDirectory(before, sizeof before), 0u);
    ASSERT_TRUE(setCurrentDirectory(folder.c_str()));
    char now[MAX_PATH];
    ASSERT_GT(getCurrentDirectory(now, sizeof now), 0u);
    // Windows paths ignore case, so the two spellings may differ in it.
    EXPECT_EQ(_stricmp(now, folder.c_str()), 0);
    EXPECT_EQ(getCurrentDirectory(tiny, sizeof tiny), 0u);
    EXPECT_FALSE(setCurrentDirectory((folder + "\\no such folder").c_str()));
    setCurrentDirectory(before);

    std::int64_t frequency = 0, a = 0, b = 0;
    ASSERT_TRUE(queryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency, 0);
    ASSERT_TRUE(queryPerformanceCounter(&a));
    Sleep(20);
    ASSERT_TRUE(queryPerformanceCounter(&b));
    // Ticks divided by ticks per second give seconds: at 10,000,000 per second, 200,000 ticks are
    // 0.02. The limit is below the 20 ms slept because a sleep can end a little early, and there
    // is no upper limit because a busy machine can stretch it.
    EXPECT_GE(double(b - a) / double(frequency), 0.015);

    char desktop[MAX_PATH];
    std::size_t d = getDesktopFolder(desktop, sizeof desktop);
    ASSERT_GT(d, 0u);
    DWORD attributes = GetFileAttributesA(desktop);
    // INVALID_FILE_ATTRIBUTES has all bits set, so the directory check below would pass on a
    // missing path without this one.
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << desktop;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << desktop;
}

TEST(Win32Process, CacheFolderAndFolderCreation) {
    char cache[MAX_PATH];
    ASSERT_GT(getUserCacheFolder(cache, sizeof cache), 0u);
    EXPECT_TRUE(isFolderWritable(cache)) << cache;

    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    // GetTempPathA's result ends in a backslash, so none is added here.
    const std::string root = std::string(temp) + "velmo-folders-" + std::to_string(GetCurrentProcessId());
    // Neither the root nor "a" exists yet, so one call has to make three levels.
    EXPECT_TRUE(createFolders((root + "\\a\\b").c_str()));
    EXPECT_TRUE(createFolders((root + "\\a").c_str()));  // there already
    EXPECT_TRUE(isFolderWritable((root + "\\a\\b").c_str()));
    EXPECT_FALSE(isFolderWritable((root + "\\missing").c_str()));
    // The probe leaves nothing behind: the folder can be removed, being empty.
    EXPECT_TRUE(RemoveDirectoryA((root + "\\a\\b").c_str()));
    HANDLE file = CreateFileA((root + "\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file was opened without sharing, so it could not be deleted while this handle is open.
    CloseHandle(file);
    EXPECT_FALSE(createFolders((root + "\\file").c_str()));  // a file is not a folder
    DeleteFileA((root + "\\file").c_str());
    // RemoveDirectoryA takes only empty folders, hence the order: the file, the inner folder, then
    // the root.
    RemoveDirectoryA((root + "\\a").c_str());
    RemoveDirectoryA(root.c_str());
}

TEST(Win32Process, PinningKeepsTheFirstAllowedProcessor) {
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    // This pins the test runner's own thread, so the last call below also matters as the undo: it
    // gives the thread the full process mask again.
    ASSERT_TRUE(pinThreadToFirstProcessor());
    // Keeps only the lowest set bit. With processors 2 and 3 allowed, the mask is binary 1100, its
    // negative ends in 0100, and the two share just 0100, which is processor 2.
    DWORD_PTR first = process & (~process + 1);
    // SetThreadAffinityMask answers with the mask it replaces: the one pinning set.
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process), first);
}

// Checks that the three views of the display agree: the monitor list, the device list and the mode
// list.
TEST(Win32Display, MonitorsDevicesAndModes) {
    ASSERT_GE(monitorCount(), 1);
    MonitorInfo monitor{};
    ASSERT_TRUE(enumMonitors(0, monitor));
    EXPECT_TRUE(monitor.primary);
    // Indexes run from 0 to the count less one, so the count itself is refused. The checks below
    // still read this record and rely on the refused call leaving it alone.
    EXPECT_FALSE(enumMonitors(monitorCount(), monitor));
    EXPECT_GT(monitor.monitor.right - monitor.monitor.left, 0);
    // The work area is the monitor without the taskbar and the like, so it can't reach beyond the
    // monitor.
    EXPECT_GE(monitor.workArea.left, monitor.monitor.left);
    EXPECT_LE(monitor.workArea.right, monitor.monitor.right);

    DisplayDevice device{};
    ASSERT_TRUE(enumDisplayDevices(0, device));
    EXPECT_NE(device.deviceName[0], 0);
    EXPECT_FALSE(enumDisplayDevices(-1, device));

    DisplayMode current{};
    ASSERT_TRUE(enumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, current));
    EXPECT_EQ(current.width, monitor.monitor.right - monitor.monitor.left);
    EXPECT_EQ(current.height, monitor.monitor.bottom - monitor.monitor.top);
    DisplayMode registered{};
    EXPECT_TRUE(enumDisplaySettings(nullptr, ENUM_REGISTRY_SETTINGS, registered));
    int modes = 0;
    bool currentListed = false;
    // The counter is both the index asked for and the number of modes found, since the loop ends
    // at the first index that is refused.
    for (DisplayMode mode{}; enumDisplaySettings(device.deviceName, modes, mode); ++modes) {
        EXPECT_TRUE(mode.fields & DISPLAY_MODE_PELSWIDTH);
        // Compares size and depth but not the refresh rate, so one mode that agrees in those three
        // is enough.
        currentListed = currentListed || (mode.width == current.width && mode.height == current.height &&
                                          mode.bitsPerPixel == current.bitsPerPixel);
    }
    EXPECT_GT(modes, 0);
    EXPECT_TRUE(currentListed);
    // Win32 uses -1 and -2 for the current and the registered mode; -3 stands for nothing and has
    // to fail.
    EXPECT_FALSE(enumDisplaySettings(nullptr, -3, current));
}

// A change to the mode in use must succeed or fail cleanly; either way the registered mode is
// back afterwards (restored by the null change and by platformShutdown).
TEST(Win32Display, ModeChangeRestores) {
    ASSERT_TRUE(platformInit(PlatformBackend::Win32));
    DisplayMode current{};
    ASSERT_TRUE(enumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, current));
    long result = changeDisplaySettings(nullptr, &current, CHANGE_DISPLAY_FULLSCREEN);
    std::printf("change to the mode in use (%dx%d): %ld\n", current.width, current.height, result);
    // A display may refuse even its own mode, so two kinds of failure are accepted here; what
    // counts is the state after the shutdown.
    EXPECT_TRUE(result == DISPLAY_CHANGE_SUCCESSFUL || result == DISPLAY_CHANGE_FAILED || result == DISPLAY_CHANGE_BADMODE)
        << result;
    platformShutdown();
    DisplayMode after{};
    ASSERT_TRUE(enumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, after));
    EXPECT_EQ(after.width, current.width);
    EXPECT_EQ(after.height, current.height);
    // Whichever error the unknown display gives is fine, as long as it is not success.
    EXPECT_EQ(changeDisplaySettings("\\\\.\\NO_SUCH_DISPLAY", &current, CHANGE_DISPLAY_FULLSCREEN) ==
                  DISPLAY_CHANGE_SUCCESSFUL,
              false);
}

TEST(Win32Clipboard, CameraTextReachesTheClipboardAsPlainText) {
    // Line ends are CR LF, as CF_TEXT uses them, and the text has to come back unchanged to the
    // byte.
    const char text[] = "camPos = vec3(-384.000000000000000f, 812.000000000000000f, 0.000000000000000f);\r\nwx = 0.0f;\r\n";
    ASSERT_TRUE(openClipboard(nullptr));
    // Emptying comes between opening and setting: it removes the old content and makes the opener
    // the clipboard's owner.
    ASSERT_TRUE(emptyClipboard());
    ASSERT_TRUE(setClipboardText(text));
    ASSERT_TRUE(closeClipboard());
    EXPECT_FALSE(closeClipboard());  // not open any more

    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_NE(data, nullptr);
    // The handle belongs to the clipboard, so the text is copied out while it is locked and the
    // handle is unlocked but not freed.
    std::string read(static_cast<const char*>(GlobalLock(data)));
    GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(read, text);

    EXPECT_FALSE(setClipboardText("closed"));  // the clipboard must be open
}

// What a message box shows, found from another thread: its caption, every child's text, and
// whether one of its children is an icon.
struct BoxSeen {
    std::string texts;
    bool icon = false;
    // Set once the box has been read, which ends the watcher's loop. The test looks at the record
    // only after joining the thread, so no lock is needed.
    bool found = false;
};

// Called by EnumChildWindows for each child of the box, with the BoxSeen passed through the
// parameter. Returning TRUE keeps the enumeration going.
BOOL CALLBACK readChild(HWND child, LPARAM param) {
    auto* box = reinterpret_cast<BoxSeen*>(param);
    char text[512] = {}, cls[64] = {};
    GetWindowTextA(child, text, sizeof text);
    GetClassNameA(child, cls, sizeof cls);
    box->texts += std::string(text) + "|";
    // A message box shows its icon in a static control; SS_TYPEMASK cuts the style down to the
    // bits that tell an icon from text.
    if (_stricmp(cls, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) box->icon = true;
    return TRUE;
}

// Looks for the box every 20 ms, at most 500 times, so it gives up after about 10 s if none
// appears. On finding it, it reads the children first and then presses OK.
void dismissBoxWhenShown(BoxSeen& box) {
    for (int i = 0; i < 500 && !box.found; ++i) {
        // "#32770" is the window class Windows gives its dialogs. The caption has to be "Error",
        // so finding the box also proves its title.
        HWND dialog = FindWindowA("#32770", "Error");
        if (dialog && IsWindowVisible(dialog)) {
            EnumChildWindows(dialog, readChild, LPARAM(&box));
            box.found = true;
            // Posted and not sent, so this thread does not wait for the dialog to close.
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        }
        Sleep(20);
    }
}

TEST(Win32MessageBox, ErrorBoxShowsTextTitleAndErrorIconAndReturnsOnOk) {
    BoxSeen box;
    // The watcher has to run before the box opens, because messageBox() returns only after someone
    // has dismissed it. std::ref is needed as std::thread would otherwise copy its arguments.
    std::thread watcher(dismissBoxWhenShown, std::ref(box));
    int result = messageBox(nullptr, "Couldn't set fullscreen mode", "Error", MESSAGE_BOX_OK | MESSAGE_BOX_ICONERROR);
    watcher.join();
    ASSERT_TRUE(box.found) << "no message box appeared";
    EXPECT_EQ(result, MESSAGE_BOX_RESULT_OK);
    EXPECT_NE(box.texts.find("Couldn't set fullscreen mode"), std::string::npos) << box.texts;
    EXPECT_TRUE(box.icon);

    // A fresh record, because found is already true in the first one and would end the second
    // watcher's loop at once.
    BoxSeen second;
    std::thread again(dismissBoxWhenShown, std::ref(second));
    // Only the text is passed here, so the title and the icon must come from showErrorBox()
    // itself.
    showErrorBox("No GLSL support");
    again.join();
    ASSERT_TRUE(second.found);
    EXPECT_NE(second.texts.find("No GLSL support"), std::string::npos) << second.texts;
    EXPECT_TRUE(second.icon);
}

}  // namespace

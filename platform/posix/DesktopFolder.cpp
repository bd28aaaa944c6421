/*
 * Turns environment values and the text of user-dirs.dirs into folder paths by string rules alone.
 * A caller takes the file's path from userDirsFilePath, loads its text into the same inputs and
 * passes them to chooseDesktopFolder, which tries the configured value before falling back to the
 * home folder. An empty result means no folder could be derived.
 */
#include "platform/posix/DesktopFolder.h"

#include <sstream>

std::string userDirsFilePath(const DesktopFolderInputs& in) {
    // XDG Base Directory: a relative XDG_CONFIG_HOME is invalid and ignored.
    if (!in.configHome.empty() && in.configHome[0] == '/') return in.configHome + "/user-dirs.dirs";
    if (in.home.empty()) return std::string();
    return in.home + "/.config/user-dirs.dirs";
}

namespace {

// One quoted value as xdg-user-dirs writes it: "$HOME/relative" or "/absolute".
bool unquote(const std::string& raw, const std::string& home, std::string& out) {
    std::size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos || raw[start] != '"') return false;
    std::string value;
    std::size_t i = start + 1;
    for (; i < raw.size() && raw[i] != '"'; ++i) {
        // Skipping the backslash keeps an escaped quote from ending the value.
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
    }
    if (i >= raw.size()) return false;  // no closing quote
    // The name must end here: with home /home/a, "$HOME/Desk" gives /home/a/Desk, while "$HOMES/x"
    // is refused below for lacking a leading slash.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
        if (home.empty()) return false;
        out = home + value.substr(5);
    } else if (!value.empty() && value[0] == '/') {
        out = value;
    } else {
        return false;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return true;
}

}  // namespace

std::string parseDesktopDir(const std::string& userDirs, const std::string& home) {
    std::istringstream lines(userDirs);
    std::string line, found;
    while (std::getline(lines, line)) {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const std::string key = "XDG_DESKTOP_DIR";
        if (line.compare(start, key.size(), key) != 0) continue;
        // A longer key such as XDG_DESKTOP_DIR2 passes the prefix test but stops here, as '2' is
        // not '='.
        std::size_t eq = line.find_first_not_of(" \t", start + key.size());
        if (eq == std::string::npos || line[eq] != '=') continue;
        std::string value;
        // A malformed later line leaves the earlier value standing.
        if (unquote(line.substr(eq + 1), home, value)) found = value;  // the last assignment wins, as in sh
    }
    return found;
}

std::string chooseDesktopFolder(const DesktopFolderInputs& in, const std::function<bool(const std::string&)>& isDirectory) {
    if (in.hasUserDirs) {
        std::string dir = parseDesktopDir(in.userDirs, in.home);
        // Returned without asking isDirectory, so the folder may not exist.
        if (!dir.empty()) return dir;
    }
    if (in.home.empty()) return std::string();
    std::string desktop = in.home + "/Desktop";
    if (isDirectory(desktop)) return desktop;
    return in.home;
}

std::string chooseCacheFolder(const std::string& home, const std::string& cacheHome) {
    // Trailing slashes go from either source: "/var/c//" becomes "/var/c", but "/" stays.
    std::string folder;
    if (!cacheHome.empty() && cacheHome[0] == '/') folder = cacheHome;
    else if (!home.empty()) folder = home + "/.cache";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The user's desktop and cache folders by the XDG rules, as pure functions of the environment and
// the contents of user-dirs.dirs, so the rules are tested with tables.
#pragma once

#include <functional>
#include <string>

struct DesktopFolderInputs {
    std::string home;        // $HOME
    std::string configHome;  // $XDG_CONFIG_HOME (empty: unset)
    std::string userDirs;    // text of $XDG_CONFIG_HOME/user-dirs.dirs
    bool hasUserDirs = false;
};

// $XDG_CONFIG_HOME/user-dirs.dirs, with ~/.config when XDG_CONFIG_HOME is unset, empty or relative;
// empty if there is no home either.
std::string userDirsFilePath(const DesktopFolderInputs& in);

// The value of XDG_DESKTOP_DIR in user-dirs.dirs ("$HOME/..." or an absolute path, in double
// quotes, shell-style backslash escapes); empty if absent or malformed. The xdg-user-dirs rule that
// a value equal to $HOME means "disabled" is kept: it yields $HOME itself, which is where the
// fallback would end anyway.
std::string parseDesktopDir(const std::string& userDirs, const std::string& home);

// XDG DESKTOP user dir if set, else ~/Desktop if it exists (isDirectory), else $HOME; empty if
// nothing is known.
std::string chooseDesktopFolder(const DesktopFolderInputs& in, const std::function<bool(const std::string&)>& isDirectory);

// $XDG_CACHE_HOME if it is absolute, else $HOME/.cache; empty if there is no home either. (XDG Base
// Directory: a relative value is invalid and ignored.)
std::string chooseCacheFolder(const std::string& home, const std::string& cacheHome);

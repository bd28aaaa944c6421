// Whether the files a run leaves for the next one (settings, caches, the benchmark log) have a
// folder they can be written to, checked once at start so that a user without a writable home
// learns at once, in one line, what will not be kept and where the program looked.
#pragma once

#include <string>

// Empty when new files can be made in the folder (it exists and is writable, or its nearest
// existing parent is, so it can be made); otherwise why not, naming that nearest folder.
std::string folderRefusal(const std::string& folder);

// "can't keep the settings (looked in "…": …) nor the caches and the benchmark log (looked in
// "…": …)"; empty when both have a place. The settings' place is the registry folder of the key
// path; the caches' the folder cacheFilePath chooses (the program's folder or the user's cache
// folder).
std::string unkeptFilesWarning(const char* settingsKeyPath);

// Where a program keeps the files it can make again (baked volumes, the benchmark log): beside the
// program in a build tree whose folder is writable, else in the user's cache folder.
#pragma once

#include <functional>
#include <string>

// The path to read and write the cache file `fileName` at: the bare name (the working directory,
// which the entry point made the program's folder) when that folder is writable and is not an
// installed tree; otherwise the name in the "velmo" folder of the user's cache folder
// ($XDG_CACHE_HOME/velmo/, default ~/.cache/velmo/), created on demand. An installed tree (one
// holding INSTALLED_TREE_MARKER beside the program, which the install writes) is never written,
// whoever runs it, root included. If there is no cache folder to be had, the bare name in a build
// tree (a write there fails and the file is simply made again next time), an empty path in an
// installed one (nothing is read or kept).
std::string cacheFilePath(const char* fileName);

// The file the install puts beside an installed program.
constexpr const char* INSTALLED_TREE_MARKER = "velmo-installed";
// Whether the program's folder (the working directory) holds INSTALLED_TREE_MARKER.
bool isInstalledTree();

// The choice itself: the bare name when the program's folder is writable and not installed, or no
// cache folder is known outside an installed tree; else the name under userCacheFolder's "velmo"
// folder; empty for an installed tree without a cache folder.
std::string chooseCacheFilePath(const char* fileName, bool programFolderWritable, const std::string& userCacheFolder,
                                bool installedTree = false);

// Writes a cache through `write` (an image's writeDds, say). A failed write says so once for each
// place in a run, on stderr, naming the file and the reason; the cache is then simply made again
// at the next start. Returns whether the write succeeded.
bool writeCacheFile(const std::string& path, const std::function<bool(const char*)>& write);

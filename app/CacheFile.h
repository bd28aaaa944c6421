// Where a program keeps the files it can make again (baked volumes, the benchmark log): beside the
// program, where its folder is writable, else in the user's cache folder.
#pragma once

#include <functional>
#include <string>

// The path to read and write the cache file `fileName` at: the bare name (the working directory,
// which the entry point made the program's folder) when that folder is writable; otherwise the name
// in the "velmo" folder of the user's cache folder ($XDG_CACHE_HOME/velmo/, default
// ~/.cache/velmo/), created on demand. An installed, read-only program tree thus still keeps its
// caches. If there is no cache folder to be had, the bare name (a write there fails and the file
// is simply made again next time).
std::string cacheFilePath(const char* fileName);

// The choice itself: the bare name when the program's folder is writable or no cache folder is
// known, else the name under userCacheFolder's "velmo" folder.
std::string chooseCacheFilePath(const char* fileName, bool programFolderWritable, const std::string& userCacheFolder);

// Writes a cache through `write` (an image's writeDds, say). A failed write says so once for each
// place in a run, on stderr, naming the file and the reason; the cache is then simply made again
// at the next start. Returns whether the write succeeded.
bool writeCacheFile(const std::string& path, const std::function<bool(const char*)>& write);

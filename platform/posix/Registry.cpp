// The current user's registry as one .reg file per key under $XDG_CONFIG_HOME/velmo/registry/:
// key SOFTWARE\Velmo is the file SOFTWARE/Velmo.reg. Names of keys and values match
// case-insensitively, as on Win32. The values set or deleted through one handle are kept with the
// handle and reach the file together when it is closed: under the folder's lock the file is read
// again, the changes are applied in order and the file is replaced once, atomically, so neither a
// crash nor another writer's values are lost, and a flush of many values is one replacement.
#include "platform/Platform.h"
#include "platform/posix/RegistryFile.h"
#include "util/FileRead.h"
#include "util/FileService.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// One set or delete made through a handle, waiting for the handle's close.
struct RegistryChange {
    bool remove = false;
    RegistryValue value;  // the name only, for a delete
};

struct PlatformRegKey {
    std::string filePath;  // .../SOFTWARE/Velmo.reg
    std::string section;   // HKEY_CURRENT_USER\SOFTWARE\Velmo
    bool writable = false;
    bool fileMissing = false;       // a created key whose file is written at the close
    RegistryFileContents contents;  // as read at the open, with this handle's changes applied
    std::vector<RegistryChange> pending;
};

namespace {

std::string folderPath;

// What the last failed call of this thread concerned, and why (registryFailurePlace/Reason).
thread_local std::string failedPlace, failedReason;

// Notes a failure for the caller's message and returns its code.
long failure(long code, const std::string& place, const std::string& reason) {
    failedPlace = place;
    failedReason = reason;
    return code;
}

// No settings file is this big; a larger one is left alone rather than read into memory.
constexpr std::size_t LARGEST_KEY_FILE = 16u << 20;

// Where the key files would be, for a message when no folder can be had at all.
constexpr char UNKNOWN_ROOT[] = "~/.config/velmo/registry";
constexpr char NO_HOME[] = "neither XDG_CONFIG_HOME nor HOME is set";

std::string registryRoot() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0]) return std::string();
        base = std::string(home) + "/.config";
    }
    return base + "/velmo/registry";
}

// A key path split at backslashes. Components that would leave the folder or name nothing are
// refused, so a key name can never address a file elsewhere.
bool splitKeyPath(const char* subKey, std::vector<std::string>& parts) {
    parts.clear();
    if (!subKey) return false;
    std::string part;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == 0) {
            if (!part.empty()) {
                if (part == "." || part == ".." || part.size() > 200) return false;
                parts.push_back(part);
            } else if (*p == '\\' && p != subKey) {
                return false;  // empty component in the middle
            }
            part.clear();
            if (*p == 0) break;
            continue;
        }
        if (*p == '/' || std::uint8_t(*p) < 0x20) return false;
        part += *p;
    }
    return !parts.empty();
}

// The entry of the folder whose name equals name case-insensitively, or name itself.
std::string matchEntry(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return name;
    std::string found = name;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    if (isDirectory(path)) return true;
    errno = ENOTDIR;
    return false;
}

// Makes the folder and its missing parents; on failure, why (naming the folder that failed).
bool makeFolders(const std::string& path, std::string& reason) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (!makeFolder(folder)) {
            reason = "can't create the folder \"" + folder + "\": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

enum class ReadResult { Ok, Missing, Unreadable };

// Reads a key's file through the reading service (so a FIFO or device put in its place can't hang
// us); Unreadable with the reason for anything but a regular file of settings size. A missing file,
// or a missing folder on its way (a file in a folder's place), is Missing: nothing to read, and a
// write says what is in the way.
ReadResult readKeyFile(const std::string& path, RegistryFileContents& contents, std::string& reason) {
    std::string text;
    const ReadStatus status = readWholeFile(path.c_str(), text, LARGEST_KEY_FILE);
    if (!status) {
        if (status.failure == READ_SYSTEM && (status.systemError == ENOENT || status.systemError == ENOTDIR))
            return ReadResult::Missing;
        reason = status.failure == READ_TOO_LARGE ? "it is over 16 MiB, more than a settings file holds; it is left as it is"
                                                  : status.reason();
        return ReadResult::Unreadable;
    }
    contents = parseRegistryFile(text);
    return ReadResult::Ok;
}

struct ResolvedKey {
    std::string folder;    // folder holding the key's file (and its subkeys' folder)
    std::string filePath;  // folder/<name>.reg
    std::string section;
};

// Resolves each component to the existing spelling when there is one.
bool resolveKey(const char* subKey, ResolvedKey& key) {
    std::vector<std::string> parts;
    std::string root = registryRoot();
    if (root.empty()) {
        std::string place = std::string(UNKNOWN_ROOT) + "/" + (subKey ? subKey : "") + ".reg";
        for (char& c : place)
            if (c == '\\') c = '/';
        failure(REGISTRY_INVALID_PARAMETER, place, NO_HOME);
        return false;
    }
    if (!splitKeyPath(subKey, parts)) {
        failure(REGISTRY_INVALID_PARAMETER, root, std::string("not a key name: \"") + (subKey ? subKey : "") + "\"");
        return false;
    }
    std::string folder = root;
    key.section = "HKEY_CURRENT_USER";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::string name = parts[i];
        std::string dirName = matchEntry(folder, name);
        if (last) {
            std::string fileName = matchEntry(folder, name + ".reg");
            if (fileName.size() > 4) name = fileName.substr(0, fileName.size() - 4);
            else name = dirName;
            key.filePath = folder + "/" + name + ".reg";
        }
        key.section += "\\" + (last ? name : dirName);
        folder += "/" + (last ? name : dirName);
    }
    key.folder = folder.substr(0, folder.find_last_of('/'));
    return true;
}

bool validHandle(RegistryKeyHandle key) {
    return key && key != REGISTRY_CURRENT_USER;
}

long openResolved(const ResolvedKey& resolved, bool create, bool writable, RegistryKeyHandle* out, bool* created) {
    auto* key = new PlatformRegKey;
    key->filePath = resolved.filePath;
    key->section = resolved.section;
    key->writable = writable;
    std::string reason;
    ReadResult read = readKeyFile(resolved.filePath, key->contents, reason);
    if (read == ReadResult::Unreadable) {
        delete key;
        return failure(REGISTRY_ACCESS_DENIED, resolved.filePath, reason);
    }
    std::string subFolder = resolved.filePath.substr(0, resolved.filePath.size() - 4);
    bool exists = read == ReadResult::Ok || isDirectory(subFolder);
    if (!exists && !create) {
        delete key;
        return REGISTRY_FILE_NOT_FOUND;
    }
    // A new key's file is written with its first values when the handle is closed, so creating
    // the key and setting them is one replacement; its folders must exist now.
    if (!exists && !makeFolders(resolved.folder, reason)) {
        delete key;
        return failure(REGISTRY_ACCESS_DENIED, resolved.filePath, reason);
    }
    key->fileMissing = !exists;
    if (created) *created = !exists;
    *out = key;
    return REGISTRY_SUCCESS;
}

bool wantsWrite(unsigned access) { return (access & 0x0006) != 0; }  // KEY_SET_VALUE | KEY_CREATE_SUB_KEY

long copyData(const std::vector<std::uint8_t>& data, std::uint8_t* out, unsigned* length) {
    if (!length) return out ? REGISTRY_INVALID_PARAMETER : REGISTRY_SUCCESS;
    unsigned size = unsigned(data.size());
    if (out && *length < size) {
        *length = size;
        return REGISTRY_MORE_DATA;
    }
    if (out && size) std::memcpy(out, data.data(), size);
    *length = size;
    return REGISTRY_SUCCESS;
}

// Holds an exclusive advisory lock on the folder of a key file while it lives, so that two
// programs changing values of one key at once each reread the other's result first. Every writer
// of the key file holds it while it writes, so a temporary found beside the file while the lock is
// ours was left by a writer that was killed: it is removed.
class FolderLock {
public:
    explicit FolderLock(const std::string& filePath) {
        std::string folder = filePath.substr(0, filePath.find_last_of('/'));
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        int locked;
        while ((locked = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked == 0) removeLeftoverTemporaries(filePath.c_str());
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Applies one change to a list of values: a set replaces a value of the same name (keeping the
// stored spelling) or appends one; a delete removes it. False for a delete of a missing value.
bool applyChange(std::vector<RegistryValue>& values, const RegistryChange& change) {
    const int i = findRegistryValue(values, change.value.name);
    if (change.remove) {
        if (i < 0) return false;
        values.erase(values.begin() + i);
    } else if (i < 0) {
        values.push_back(change.value);
    } else {
        RegistryValue value = change.value;
        value.name = values[std::size_t(i)].name;
        values[std::size_t(i)] = value;
    }
    return true;
}

// Rereads the key's file under the folder's lock, applies the handle's changes in order and
// writes the file back in one atomic replacement.
long commitChanges(PlatformRegKey* key) {
    if (key->pending.empty() && !key->fileMissing) return REGISTRY_SUCCESS;
    FolderLock lock(key->filePath);
    RegistryFileContents fresh;
    std::string reason;
    ReadResult read = readKeyFile(key->filePath, fresh, reason);
    // Never overwrite what we can't read.
    if (read == ReadResult::Unreadable) return failure(REGISTRY_ACCESS_DENIED, key->filePath, reason);
    if (read == ReadResult::Missing) fresh = RegistryFileContents{};
    // A delete of a value another writer removed meanwhile changes nothing.
    for (const RegistryChange& change : key->pending) applyChange(fresh.values, change);
    std::string section = fresh.section.empty() ? key->section : fresh.section;
    if (!writeFileAtomically(key->filePath, formatRegistryFile(section, fresh.values, fresh.keptLines), &reason))
        return failure(REGISTRY_WRITE_FAULT, key->filePath, reason);
    key->pending.clear();
    key->fileMissing = false;
    return REGISTRY_SUCCESS;
}

// Records a change made through a handle and shows it in the handle's own view at once.
long recordChange(PlatformRegKey* key, RegistryChange change) {
    if (!key->writable) return REGISTRY_ACCESS_DENIED;
    if (!applyChange(key->contents.values, change)) return REGISTRY_FILE_NOT_FOUND;
    key->pending.push_back(std::move(change));
    return REGISTRY_SUCCESS;
}

}  // namespace

const char* registryFolder() {
    folderPath = registryRoot();
    return folderPath.c_str();
}

const char* registryFailurePlace() { return failedPlace.c_str(); }
const char* registryFailureReason() { return failedReason.c_str(); }

long registryOpenKey(RegistryKeyHandle root, const char* subKey, unsigned access, RegistryKeyHandle* key) {
    if (!key) return REGISTRY_INVALID_PARAMETER;
    *key = nullptr;
    if (root != REGISTRY_CURRENT_USER) return REGISTRY_INVALID_HANDLE;
    ResolvedKey resolved;
    if (!resolveKey(subKey, resolved)) return REGISTRY_FILE_NOT_FOUND;
    return openResolved(resolved, false, wantsWrite(access), key, nullptr);
}

long registryCreateKey(RegistryKeyHandle root, const char* subKey, const char*, unsigned, unsigned access,
                       RegistryKeyHandle* key, bool* created) {
    if (!key) return REGISTRY_INVALID_PARAMETER;
    *key = nullptr;
    if (root != REGISTRY_CURRENT_USER) return REGISTRY_INVALID_HANDLE;
    ResolvedKey resolved;
    if (!resolveKey(subKey, resolved)) return REGISTRY_INVALID_PARAMETER;
    return openResolved(resolved, true, wantsWrite(access) || access == 0, key, created);
}

long registryEnumValue(RegistryKeyHandle key, unsigned index, char* name, unsigned* nameLength, unsigned* type,
                       std::uint8_t* data, unsigned* dataLength) {
    if (!validHandle(key)) return REGISTRY_INVALID_HANDLE;
    const std::vector<RegistryValue>& values = key->contents.values;
    if (index >= values.size()) return REGISTRY_NO_MORE_ITEMS;
    const RegistryValue& value = values[index];
    if (name) {
        if (!nameLength) return REGISTRY_INVALID_PARAMETER;
        if (*nameLength < value.name.size() + 1) return REGISTRY_MORE_DATA;
        std::memcpy(name, value.name.c_str(), value.name.size() + 1);
        *nameLength = unsigned(value.name.size());
    } else if (nameLength) {
        *nameLength = unsigned(value.name.size());
    }
    if (type) *type = value.type;
    return copyData(value.data, data, dataLength);
}

long registryQueryValue(RegistryKeyHandle key, const char* name, unsigned* type, std::uint8_t* data,
                        unsigned* dataLength) {
    if (!validHandle(key)) return REGISTRY_INVALID_HANDLE;
    int i = findRegistryValue(key->contents.values, name ? name : "");
    if (i < 0) return REGISTRY_FILE_NOT_FOUND;
    const RegistryValue& value = key->contents.values[std::size_t(i)];
    if (type) *type = value.type;
    return copyData(value.data, data, dataLength);
}

long registrySetValue(RegistryKeyHandle key, const char* name, unsigned type, const std::uint8_t* data,
                      unsigned dataLength) {
    if (!validHandle(key)) return REGISTRY_INVALID_HANDLE;
    if (dataLength > 0 && !data) return REGISTRY_INVALID_PARAMETER;
    if (type == REGISTRY_DWORD && dataLength != 4) return REGISTRY_INVALID_PARAMETER;
    RegistryValue value{name ? name : "", type, std::vector<std::uint8_t>(data, data + dataLength)};
    return recordChange(key, RegistryChange{false, std::move(value)});
}

long registryDeleteValue(RegistryKeyHandle key, const char* name) {
    if (!validHandle(key)) return REGISTRY_INVALID_HANDLE;
    return recordChange(key, RegistryChange{true, RegistryValue{name ? name : "", REGISTRY_NONE, {}}});
}

long registryCloseKey(RegistryKeyHandle key) {
    if (!validHandle(key)) return REGISTRY_INVALID_HANDLE;
    const long result = commitChanges(key);
    delete key;
    return result;
}

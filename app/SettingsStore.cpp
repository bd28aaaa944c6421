/*
 * Keeps named 32-bit settings in a growing array between a registry key and the running program.
 * load fills the array with clean entries, the getters and setters search it by name, and flush
 * writes back the entries marked dirty. Bools, ints and floats share the same 32-bit value and no
 * type is stored, so a name must be read with the type it was written with. The store owns its
 * path, its array and the name in each entry, and the destructor frees them without flushing, so
 * changes are lost unless flush is called first.
 */
#include "app/SettingsStore.h"

#include "platform/Platform.h"
#include "util/GrowArray.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// The copy comes from malloc and must be released with free, not delete.
char* copyText(const char* text) {
    std::size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(length));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, text, length);
    return copy;
}

// Copies the bytes, since a cast between the types would convert the number: 1.0f becomes
// 0x3F800000, not 1.
std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float bitsFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

}  // namespace

SettingsStore::SettingsStore(const char* path) : path_(copyText(path)) {}

SettingsStore::~SettingsStore() {
    for (unsigned i = 0; i < count_; ++i) std::free(entries_[i].name);
    std::free(entries_);
    std::free(path_);
}

void SettingsStore::load() {
    RegistryKeyHandle key = nullptr;
    const long opened = registryOpenKey(REGISTRY_CURRENT_USER, path_, REGISTRY_READ, &key);
    if (opened != REGISTRY_SUCCESS) {
        // A missing key is a first run; anything else is a store we can't read, and the user
        // should know that the defaults apply (a flush will refuse it as well).
        if (opened != REGISTRY_FILE_NOT_FOUND)
            std::fprintf(stderr, "Warning: the settings in \"%s\" can't be read (%s): the defaults apply\n",
                         registryFailurePlace(), registryFailureReason());
        return;
    }
    for (unsigned index = 0;; ++index) {
        char name[256];
        // The lengths go in as buffer sizes and come back as actual sizes, so they are set afresh
        // for every value.
        unsigned nameLength = sizeof name;
        unsigned type = REGISTRY_NONE;
        std::uint8_t data[4];
        unsigned dataLength = sizeof data;
        long result = registryEnumValue(key, index, name, &nameLength, &type, data, &dataLength);
        if (result == REGISTRY_MORE_DATA) continue;  // too long a name or a larger value: not ours
        if (result != REGISTRY_SUCCESS) break;       // no more items (or a key that went bad)
        if (type != REGISTRY_DWORD || dataLength != 4) continue;
        // DWORDs are little-endian whatever the machine.
        std::uint32_t value = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                              std::uint32_t(data[3]) << 24;
        // Appended without a search for the name: a second load would add duplicates, and find
        // would still return the older entries.
        append(name, value, false);
    }
    registryCloseKey(key);
}

// The pointer is good until the next append, which may move the array.
SettingsStore::Entry* SettingsStore::find(const char* name) const {
    for (unsigned i = 0; i < count_; ++i)
        if (strcasecmp(entries_[i].name, name) == 0) return &entries_[i];
    return nullptr;
}

void SettingsStore::append(const char* name, std::uint32_t value, bool dirty) {
    growForAppend(entries_, capacity_, count_);
    entries_[count_++] = {copyText(name), value, std::uint8_t(dirty ? 1 : 0)};
}

bool SettingsStore::getBool(const char* name, bool defaultValue) const {
    const Entry* entry = find(name);
    return entry ? entry->value != 0 : defaultValue;
}

int SettingsStore::getInt(const char* name, int defaultValue) const {
    const Entry* entry = find(name);
    // Negative numbers survive the unsigned storage: -1 is kept as 0xFFFFFFFF and comes back as
    // -1.
    return entry ? int(entry->value) : defaultValue;
}

float SettingsStore::getFloat(const char* name, float defaultValue) const {
    const Entry* entry = find(name);
    return entry ? bitsFloat(entry->value) : defaultValue;
}

void SettingsStore::set(const char* name, std::uint32_t value) {
    Entry* entry = find(name);
    if (!entry) {
        append(name, value, true);
    } else if (entry->value != value) {
        // Dirty is set on a real change alone, so storing all settings at exit writes just those
        // that differ. Changing a value back later doesn't clear the mark.
        entry->value = value;
        entry->dirty = 1;
    }
}

void SettingsStore::setInt(const char* name, int value) { set(name, std::uint32_t(value)); }

void SettingsStore::setBool(const char* name, bool value) { setInt(name, value ? 1 : 0); }

void SettingsStore::setFloat(const char* name, float value) {
    Entry* entry = find(name);
    // 0.0 and -0.0 compare equal here, so that change of bits is not stored. A NaN equals nothing
    // and goes on to set, which compares the bits.
    if (entry && bitsFloat(entry->value) == value) return;
    set(name, floatBits(value));
}

// Takes place and reason from the registry layer at the moment of the call, so ask right after the
// failed flush, before other registry work.
std::string SettingsStore::flushFailureText() {
    return std::string("Couldn't save the settings to \"") + registryFailurePlace() + "\": " + registryFailureReason();
}

bool SettingsStore::flush() const {
    RegistryKeyHandle key = nullptr;
    bool ok = true;
    for (unsigned i = 0; i < count_; ++i) {
        const Entry& entry = entries_[i];
        if (!entry.dirty) continue;
        // The key is created at the first dirty entry, so a run without changes doesn't touch the
        // registry.
        if (!key && registryCreateKey(REGISTRY_CURRENT_USER, path_, "REG_SZ", REGISTRY_OPTION_NON_VOLATILE,
                                      REGISTRY_WRITE, &key) != REGISTRY_SUCCESS)
            return false;
        // Lowest byte first, as load reads it: 640 (0x280) is written as 80 02 00 00.
        std::uint8_t data[4] = {std::uint8_t(entry.value), std::uint8_t(entry.value >> 8),
                                std::uint8_t(entry.value >> 16), std::uint8_t(entry.value >> 24)};
        // One failed value doesn't stop the others from being written; the failure is remembered
        // for the result.
        if (registrySetValue(key, entry.name, REGISTRY_DWORD, data, 4) != REGISTRY_SUCCESS) ok = false;
    }
    // The platform may keep the values until the key is closed and write them together then; the
    // close reports whether they reached the store.
    if (key && registryCloseKey(key) != REGISTRY_SUCCESS) ok = false;
    return ok;
}

// The framework's settings in memory: 32-bit values by name, filled from one registry key when the
// application is built, read and changed freely during the run, and written back (only what
// changed) when the application is destroyed.
#pragma once

#include <cstdint>
#include <string>

class SettingsStore {
public:
    // The key path below the current user, e.g. "SOFTWARE\\Velmo". The store starts empty.
    explicit SettingsStore(const char* path);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Appends every DWORD value of the key as a clean entry; other types and unreadable values are
    // skipped. A missing key leaves the store as it is.
    void load();

    // Lookups compare names case-insensitively and take the first match; absent: the default.
    bool getBool(const char* name, bool defaultValue) const;
    int getInt(const char* name, int defaultValue) const;
    float getFloat(const char* name, float defaultValue) const;

    // An existing entry takes a different value and becomes dirty; an equal one changes nothing; a
    // new name is appended dirty. setFloat compares as floats and stores the float's bits.
    void setInt(const char* name, int value);
    void setBool(const char* name, bool value);
    void setFloat(const char* name, float value);

    // Writes every dirty entry, in entry order, as a DWORD of its name. Nothing dirty: nothing is
    // written. False if the key can't be created or a value could not be written. Dirty marks stay.
    bool flush() const;
    // After a failed flush: "Couldn't save the settings to "FILE": REASON", the key's file (or key)
    // and the system's reason.
    static std::string flushFailureText();

    const char* path() const { return path_; }
    unsigned entryCount() const { return count_; }

private:
    struct Entry {
        char* name;
        std::uint32_t value;
        std::uint8_t dirty;
    };

    Entry* find(const char* name) const;
    void append(const char* name, std::uint32_t value, bool dirty);
    void set(const char* name, std::uint32_t value);

    char* path_;
    unsigned capacity_ = 0;
    unsigned count_ = 0;
    Entry* entries_ = nullptr;
};

// The text form of one registry key: the Windows .reg export format ("Windows Registry Editor
// Version 5.00", a [HKEY_CURRENT_USER\...] section, "name"=dword:0000002a, "name"="text",
// "name"=hex(N):.. lines), read forgivingly and written atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RegistryValue {
    std::string name;  // "" is the key's default value (@)
    unsigned type;     // REGISTRY_*
    std::vector<std::uint8_t> data;
};

struct RegistryFileContents {
    std::string section;  // the key path of the first section, e.g. HKEY_CURRENT_USER\SOFTWARE\Velmo
    std::vector<RegistryValue> values;  // in file order
    // Lines that are not values of the key (malformed lines, other sections), kept verbatim so that
    // rewriting the file never loses them.
    std::vector<std::string> keptLines;
    int problems = 0;  // lines that could not be read as values
};

// Reads .reg text (UTF-8, optionally with a BOM, or UTF-16LE with a BOM as regedit writes it).
// Never fails: whatever can be read is returned; the rest is kept in keptLines.
RegistryFileContents parseRegistryFile(std::string_view text);

// The .reg text of a key: header, blank line, section, values, kept lines, blank line.
std::string formatRegistryFile(const std::string& section, const std::vector<RegistryValue>& values,
                               const std::vector<std::string>& keptLines);

// Index of the value with this name (case-insensitive, ASCII, as Win32 compares), or -1.
int findRegistryValue(const std::vector<RegistryValue>& values, std::string_view name);

// Replaces the file by the content through the framework's file service: written to a temporary
// file in the same folder, flushed to disk and renamed over the old one (through a symbolic link to
// its target, keeping its permissions), so a crash at any point leaves either the old or the new file.
// On failure, reason (if not null) says why.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string* reason = nullptr);

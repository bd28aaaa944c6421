// The registry on advapi32: the real current-user hive. The interface's result codes, value
// types, access masks and enumeration conventions are Win32's, so the calls go straight through;
// only the root handle differs (ours is 0x80000001, HKEY_CURRENT_USER is that value
// sign-extended to a 64-bit handle).
#include "platform/win32/Win32Internal.h"

#include <cstring>
#include <string>

namespace {

HKEY nativeKey(RegistryKeyHandle key) {
    return key == REGISTRY_CURRENT_USER ? HKEY_CURRENT_USER : reinterpret_cast<HKEY>(key);
}

bool isOpenedKey(RegistryKeyHandle key) { return key && key != REGISTRY_CURRENT_USER; }

// The key last opened or created, and the last failure: its key and the system's text.
thread_local std::string lastKey = "HKEY_CURRENT_USER", failedPlace, failedReason;

// Notes a failed call's key and reason for the caller's message; returns the code unchanged.
LONG noted(LONG result, const std::string& place) {
    if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA || result == ERROR_NO_MORE_ITEMS) return result;
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(result), 0,
                             text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
    failedPlace = place;
    failedReason = n ? std::string(text, n) : "system error " + std::to_string(result);
    return result;
}

std::string keyPlace(const char* subKey) { return std::string("HKEY_CURRENT_USER\\") + (subKey ? subKey : ""); }

}  // namespace

const char* registryFolder() { return "HKEY_CURRENT_USER"; }
const char* registryFailurePlace() { return failedPlace.c_str(); }
const char* registryFailureReason() { return failedReason.c_str(); }

long registryOpenKey(RegistryKeyHandle root, const char* subKey, unsigned access, RegistryKeyHandle* key) {
    if (!key) return REGISTRY_INVALID_PARAMETER;
    *key = nullptr;
    if (root != REGISTRY_CURRENT_USER) return REGISTRY_INVALID_HANDLE;
    HKEY opened = nullptr;
    LONG result = noted(RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, access, &opened), keyPlace(subKey));
    if (result == ERROR_SUCCESS) {
        *key = reinterpret_cast<RegistryKeyHandle>(opened);
        lastKey = keyPlace(subKey);
    }
    return result;
}

long registryCreateKey(RegistryKeyHandle root, const char* subKey, const char* keyClass, unsigned options,
                       unsigned access, RegistryKeyHandle* key, bool* created) {
    if (!key) return REGISTRY_INVALID_PARAMETER;
    *key = nullptr;
    if (root != REGISTRY_CURRENT_USER) return REGISTRY_INVALID_HANDLE;
    HKEY opened = nullptr;
    DWORD disposition = 0;
    LONG result = noted(RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, const_cast<char*>(keyClass), options, access,
                                        nullptr, &opened, &disposition),
                        keyPlace(subKey));
    if (result != ERROR_SUCCESS) return result;
    *key = reinterpret_cast<RegistryKeyHandle>(opened);
    lastKey = keyPlace(subKey);
    if (created) *created = disposition == REG_CREATED_NEW_KEY;
    return result;
}

long registryEnumValue(RegistryKeyHandle key, unsigned index, char* name, unsigned* nameLength, unsigned* type,
                       std::uint8_t* data, unsigned* dataLength) {
    if (!isOpenedKey(key)) return REGISTRY_INVALID_HANDLE;
    if (name && !nameLength) return REGISTRY_INVALID_PARAMETER;
    // RegEnumValue needs a name buffer; one of the largest value name (16383 characters) stands
    // in when the caller asks only for the length, type or data.
    static char scratch[16384];
    char* buffer = name ? name : scratch;
    DWORD length = name ? DWORD(*nameLength) : DWORD(sizeof scratch);
    DWORD valueType = 0;
    DWORD size = dataLength ? DWORD(*dataLength) : 0;
    LONG result = RegEnumValueA(nativeKey(key), index, buffer, &length, nullptr, &valueType, data,
                                dataLength ? &size : nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
    if (nameLength && (result == ERROR_SUCCESS || !name)) *nameLength = unsigned(length);
    if (type) *type = unsigned(valueType);
    if (dataLength) *dataLength = unsigned(size);
    return result;
}

long registryQueryValue(RegistryKeyHandle key, const char* name, unsigned* type, std::uint8_t* data,
                        unsigned* dataLength) {
    if (!isOpenedKey(key)) return REGISTRY_INVALID_HANDLE;
    if (data && !dataLength) return REGISTRY_INVALID_PARAMETER;
    DWORD valueType = 0;
    DWORD size = dataLength ? DWORD(*dataLength) : 0;
    LONG result = RegQueryValueExA(nativeKey(key), name, nullptr, &valueType, data, dataLength ? &size : nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
    if (type) *type = unsigned(valueType);
    if (dataLength) *dataLength = unsigned(size);
    return result;
}

long registrySetValue(RegistryKeyHandle key, const char* name, unsigned type, const std::uint8_t* data,
                      unsigned dataLength) {
    if (!isOpenedKey(key)) return REGISTRY_INVALID_HANDLE;
    if (dataLength > 0 && !data) return REGISTRY_INVALID_PARAMETER;
    if (type == REGISTRY_DWORD && dataLength != 4) return REGISTRY_INVALID_PARAMETER;  // as the other backends
    return noted(RegSetValueExA(nativeKey(key), name, 0, type, data, dataLength), lastKey);
}

long registryDeleteValue(RegistryKeyHandle key, const char* name) {
    if (!isOpenedKey(key)) return REGISTRY_INVALID_HANDLE;
    return RegDeleteValueA(nativeKey(key), name);
}

long registryCloseKey(RegistryKeyHandle key) {
    if (!isOpenedKey(key)) return REGISTRY_INVALID_HANDLE;
    return noted(RegCloseKey(nativeKey(key)), lastKey);
}

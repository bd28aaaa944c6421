// Any bytes as a .reg file: reading never fails or overruns, and what was read survives a rewrite.
#include "platform/posix/RegistryFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RegistryFileContents first = parseRegistryFile(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string section = first.section.empty() ? "HKEY_CURRENT_USER\\K" : first.section;
    std::string text = formatRegistryFile(section, first.values, {});
    RegistryFileContents second = parseRegistryFile(text);
    if (second.values.size() != first.values.size()) std::abort();
    for (std::size_t i = 0; i < first.values.size(); ++i) {
        if (second.values[i].type != first.values[i].type || second.values[i].data != first.values[i].data) std::abort();
    }
    return 0;
}

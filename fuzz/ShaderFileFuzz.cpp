// Splits arbitrary bytes as a shader file: every text lies inside the buffer, ends before the
// next (first-occurring) marker, and its line number counts the line feeds before it.
#include "render/ShaderFile.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> buffer(data, data + size);
    buffer.push_back('\0');
    const std::vector<char> original = buffer;
    static const char* const markers[3] = {"[Vertex shader]", "[Geometry shader]", "[Fragment shader]"};
    long firstMarker[3];
    for (int i = 0; i < 3; ++i) {
        const char* at = std::strstr(original.data(), markers[i]);
        firstMarker[i] = at ? long(at - original.data()) : -1;
    }
    const ShaderFileSections s = splitShaderFile(buffer.data());
    const char* const begin = buffer.data();
    const char* texts[3] = {s.vertex, s.geometry, s.fragment};
    const int lines[3] = {s.vertexLine, s.geometryLine, s.fragmentLine};
    for (int i = 0; i < 3; ++i) {
        if ((texts[i] == nullptr) != (firstMarker[i] < 0)) __builtin_trap();
        if (texts[i] == nullptr) {
            if (lines[i] != 0) __builtin_trap();
            continue;
        }
        const long start = long(texts[i] - begin);
        if (start < 0 || start >= long(buffer.size())) __builtin_trap();
        const long end = start + long(std::strlen(texts[i]));
        for (long m : firstMarker)
            if (m >= start && m < end) __builtin_trap();  // a text never runs into a marker
        int lineFeeds = 0;
        for (long p = 0; p < start; ++p) lineFeeds += original[size_t(p)] == '\n';
        if (lineFeeds != lines[i]) __builtin_trap();
    }
    if (s.header != nullptr && (s.header != begin || original[0] == '[')) __builtin_trap();
    return 0;
}

/*
 * Cuts a shader file's text at its section markers in place and returns pointers into the caller's
 * buffer, which must therefore outlive the result.
 */
#include "render/ShaderFile.h"

#include <cstring>

ShaderFileSections splitShaderFile(char* buffer) {
    static const char* const markers[3] = {"[Vertex shader]", "[Geometry shader]", "[Fragment shader]"};
    // Every marker is found before any of them is overwritten.
    char* found[3];
    for (int i = 0; i < 3; ++i) found[i] = std::strstr(buffer, markers[i]);
    // Read before the loop can overwrite buffer[0]; an empty buffer gives an empty header, not
    // null.
    ShaderFileSections s{buffer[0] == '[' ? nullptr : buffer, nullptr, nullptr, nullptr, 0, 0, 0};
    const char** texts[3] = {&s.vertex, &s.geometry, &s.fragment};
    int* lines[3] = {&s.vertexLine, &s.geometryLine, &s.fragmentLine};
    for (int i = 0; i < 3; ++i) {
        if (found[i] == nullptr) continue;
        char* text = found[i] + std::strlen(markers[i]);
        *found[i] = '\0';
        while (*text == '\r' || *text == '\n') ++text;
        // A marker on the first line, followed by one line feed, gives 1.
        int lineFeeds = 0;
        for (const char* p = buffer; p < text; ++p)
            if (*p == '\n') ++lineFeeds;
        *texts[i] = text;
        *lines[i] = lineFeeds;
    }
    return s;
}

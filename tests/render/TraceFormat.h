// How the GL call traces (tests/render/GLTrace.h for desktop GL, GlesTrace.h for ES) write a
// call: "glName(arg, arg)", an unsigned value of 0x100 or more by its enum name where the trace
// knows one, a pointer below 0x10000 (an offset into a bound buffer) as its number and any other
// as "ptr", floating-point values with %g.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <type_traits>

using GLEnumNames = std::map<unsigned, const char*>;

template <typename T>
std::string formatTracedArgument(T value, const GLEnumNames& names) {
    char text[64];
    if constexpr (std::is_pointer_v<T>) {
        const auto address = reinterpret_cast<std::uintptr_t>(value);
        if (address < 0x10000)
            std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(address));
        else
            return "ptr";
    } else if constexpr (std::is_floating_point_v<T>) {
        std::snprintf(text, sizeof text, "%g", double(value));
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        if (value >= 0x100) {
            auto it = names.find(value);
            if (it != names.end()) return it->second;
        }
        std::snprintf(text, sizeof text, "%u", value);
    } else {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    }
    return text;
}

template <typename... Args>
std::string formatTracedCall(const GLEnumNames& names, const char* name, Args... args) {
    std::string call = name;
    call += '(';
    bool first = true;
    ((call += (first ? "" : ", ") + formatTracedArgument(args, names), first = false), ...);
    call += ')';
    return call;
}

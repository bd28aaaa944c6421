/*
 * Recognises the common options, parses bounded whole numbers and prints one-line errors.
 * readNumberOption steps to the word after an option and hands it to parseWholeNumber, which
 * reports a bad one through usageError. The caller's value is written only on success.
 */
#include "util/CommandLine.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool isHelpOption(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

bool isVersionOption(const char* arg) { return std::strcmp(arg, "--version") == 0; }

const char* velmoVersion() { return VELMO_VERSION; }

int printVersion(const char* program) {
    std::printf("%s (Velmo) %s\n", program, VELMO_VERSION);
    return 0;
}

int usageError(const char* format, ...) {
    std::fputs("Error: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return USAGE_EXIT_CODE;
}

bool parseWholeNumber(const char* option, const char* text, long lo, long hi, long& value) {
    char* end = nullptr;
    // strtol doesn't clear errno when it succeeds, so an ERANGE left from earlier would reject a
    // good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // strtol accepts leading blanks and a sign; a number on the command line is digits only.
    const bool digits = *text >= '0' && *text <= '9' && end && *end == 0;
    // ERANGE must be tested because strtol clamps to LONG_MAX, which would pass where hi is that
    // large.
    if (!digits || errno == ERANGE) {
        usageError("%s %s: not a whole number; allowed: %ld to %ld", option, text, lo, hi);
        return false;
    }
    if (v < lo || v > hi) {
        usageError("%s %s: out of range; allowed: %ld to %ld", option, text, lo, hi);
        return false;
    }
    value = v;
    return true;
}

bool readNumberOption(int argc, char** argv, int& i, long lo, long hi, long& value) {
    const char* option = argv[i];
    if (i + 1 >= argc) {
        usageError("%s: needs a value; allowed: %ld to %ld", option, lo, hi);
        return false;
    }
    // From here i stays on the value even if parsing fails.
    i += 1;
    return parseWholeNumber(option, argv[i], lo, hi, value);
}

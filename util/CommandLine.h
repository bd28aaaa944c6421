// What the framework's programs and tools share on the command line: the help options, whole
// numbers with their allowed range, and the one-line error every wrong argument gets.
//
// Errors go to stderr as "Error: <argument>: <what is wrong>; <what is allowed>", the style of
// every other failure the programs report; the caller then exits with USAGE_EXIT_CODE.
#pragma once

constexpr int USAGE_EXIT_CODE = 2;

// True for "--help" and "-h".
bool isHelpOption(const char* arg);

// True for "--version".
bool isVersionOption(const char* arg);
// The framework's version ("0.1.0"), the project's own.
const char* velmoVersion();
// Prints "<program> (Velmo) <version>" on stdout; returns 0, the exit code.
int printVersion(const char* program);

// Prints one "Error: ..." line built from the format on stderr and returns USAGE_EXIT_CODE.
int usageError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Reads `text` as a whole decimal number from lo to hi. On failure prints the one-line error for
// option (e.g. "--size") and returns false.
bool parseWholeNumber(const char* option, const char* text, long lo, long hi, long& value);

// Reads the value of the option at argv[i] (which the caller has recognised) into value, checking
// its range, and moves i past it. On failure prints the error and returns false.
bool readNumberOption(int argc, char** argv, int& i, long lo, long hi, long& value);

// The command line of a framework program (the framework itself reads none): --help and -h print
// the program's usage and its keys on stdout; a wrong argument gets one line on stderr.
#pragma once

#include <string>
#include <vector>

// The keys and mouse actions of every framework program with their default bindings, as lines of
// text for a usage message.
extern const char* const APP_KEY_HELP;

// Reads argv: returns 0 after printing the usage for --help or -h, USAGE_EXIT_CODE after an error
// line for an unknown option or an operand beyond maxOperands, and -1 when the program goes on,
// with the operands in `operands`. synopsis follows the program's name in the usage line ("" or
// "[MAP.t3d]"); operandHelp, when not null, explains the operands below it.
int readProgramArguments(int argc, char** argv, const char* synopsis, const char* operandHelp, int maxOperands,
                         std::vector<std::string>& operands);

// The program's name as the user typed it: argv[0] without its folder or ".exe".
std::string programName(const char* argv0);

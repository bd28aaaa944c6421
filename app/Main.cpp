// The process entry of a framework program whose static initializer created `app`: it takes no
// arguments but --help, which lists the keys.
#include "app/AppBase.h"
#include "app/ProgramArguments.h"

int main(int argc, char** argv) {
    std::vector<std::string> operands;
    const int code = readProgramArguments(argc, argv, "", nullptr, 0, operands);
    if (code >= 0) return code;
    return runOnSystemBackend(operands);
}

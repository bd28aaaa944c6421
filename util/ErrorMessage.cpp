/*
 * Reports an error on stderr, flushed first so the text is out before the handler runs, however
 * long that takes.
 */
#include "util/ErrorMessage.h"

#include <cstdio>

namespace {
ErrorMessageHandler installed = nullptr;
}

void showErrorMessage(const char* text) {
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
    if (installed) installed(text);
}

ErrorMessageHandler setErrorMessageHandler(ErrorMessageHandler handler) {
    ErrorMessageHandler previous = installed;
    installed = handler;
    return previous;
}

// The one road for user-visible failures: a modal message box titled "Error" with the error icon.
// The box itself belongs to the platform layer, which sits above this folder; it installs itself
// as the handler at start-up. Until then, and always in addition, the text goes to stderr.
#pragma once

using ErrorMessageHandler = void (*)(const char* text);

// Writes "Error: <text>" to stderr, then hands the text to the installed handler, if any.
void showErrorMessage(const char* text);
// Installs the handler (null removes it) and returns the previous one.
ErrorMessageHandler setErrorMessageHandler(ErrorMessageHandler handler);

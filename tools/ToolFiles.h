// What the command-line tools share about files: the operating system's reason a file can't be
// read or written, and "-" for standard input and output, which the readers and writers (which
// work on named files) reach through a private scratch folder.
#pragma once

#include "util/FileService.h"

#include <cerrno>
#include <string>

// Why path can't be opened for reading ("No such file or directory", "Is a directory",
// "Permission denied"), or an empty text when it can.
std::string whyUnreadable(const char* path);

// Runs write(path) through the file service and says, after a failure, why: the file service's
// reason for the file, else errno's (a copy to standard output), as ": <reason>", or "" when
// there is none (the writer refused the pixels before touching a file).
template <class Write>
bool writeWithReason(Write write, std::string& reason);
std::string writeFailureReason(int error);

// A folder of our own under the system's temporary folder, removed with everything in it when
// the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    bool ok() const { return !path_.empty(); }
    std::string file(const char* name) const;

private:
    std::string path_;
};

// Copies all of standard input into path; false (errno set) on a read or write failure.
bool saveStandardInput(const std::string& path);
// Copies the file at path to standard output; false on a failure.
bool sendToStandardOutput(const std::string& path);

template <class Write>
bool writeWithReason(Write write, std::string& reason) {
    clearOutputFailure();
    errno = 0;
    if (write()) return true;
    const std::string& service = lastOutputFailure();
    reason = !service.empty() ? ": " + service : writeFailureReason(errno);
    return false;
}

// What the command-line tools share about files: the operating system's reason a file can't be
// read or written, and "-" for standard input and output, which the readers and writers (which
// work on named files) reach through a private scratch folder.
#pragma once

#include <string>

// Why path can't be opened for reading ("No such file or directory", "Is a directory",
// "Permission denied"), or an empty text when it can.
std::string whyUnreadable(const char* path);

// The reason a write that just failed gives in errno, as ": <reason>", or "" when there is none.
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

// The one place where files are written: every writer of the framework (images and the caches
// made of them, the settings files, the benchmark log, screenshots) goes through OutputFile, so
// replacing a file, creating one exclusively and following symbolic links behave the same
// everywhere. Its system halves (FileServicePosix.cpp, FileServiceWin32.cpp) and those of the
// reading service (util/FileRead.h) are the only code outside platform/ that talks to the
// operating system; they depend on nothing else of ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// How OutputFile::open treats the target.
enum OutputMode {
    // The bytes go to a temporary file beside the target, which is flushed to disk and renamed over
    // the target by finish(): readers, and a crash at any moment, see the old file or the new one,
    // never a mixture. The target keeps its permissions; a symbolic link keeps pointing at it.
    OUTPUT_REPLACE,
    // The target is created and must not exist yet (a symbolic link of that name counts as taken):
    // nothing is ever overwritten. A file that fails half-way is removed again.
    OUTPUT_CREATE_NEW,
    // The target itself (through a link, with its permissions) is emptied and written as the bytes
    // come: for logs that are read while they grow and keep what was written if the program dies.
    OUTPUT_IN_PLACE,
};

class OutputFile {
public:
    OutputFile() = default;
    // An unfinished file: a replacement's temporary and an exclusive file are removed, a file
    // written in place keeps what reached it.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // OUTPUT_REPLACE, or OUTPUT_CREATE_NEW when exclusive.
    bool open(const char* path, bool exclusive = false);
    // newFilePermissions: the POSIX permission bits of a file that did not exist (less the umask);
    // an existing target keeps its own. Ignored on Windows.
    bool open(const char* path, OutputMode mode, unsigned newFilePermissions = 0666);
    bool write(const void* source, std::size_t n);
    bool writeText(const char* text);
    // Hands the buffered bytes to the operating system (in place: readers see them).
    bool flush();
    // Ends the file; false (and the file removed, except in place) if any write, the flush to disk,
    // the close or the rename failed.
    bool finish();

    bool isOpen() const { return handle_ != NO_HANDLE; }
    // After a failed exclusive open: the name was taken (rather than the folder refusing the file).
    bool nameTaken() const { return nameTaken_; }
    // After a failed open, write or finish: why, in the system's words where it gave them ("No
    // space left on device", "Permission denied", "Is a directory"). Empty while nothing failed.
    const std::string& failureReason() const { return reason_; }

private:
    static constexpr std::intptr_t NO_HANDLE = -1;  // also Win32's INVALID_HANDLE_VALUE
    bool writeOut(const char* data, std::size_t n);
    void discard();
    // Marks the file failed, keeping the first reason given.
    void fail(const std::string& reason);

    std::intptr_t handle_ = NO_HANDLE;  // a file descriptor, or a Win32 HANDLE
    OutputMode mode_ = OUTPUT_REPLACE;
    std::string target_;   // the file that is replaced or written: the final target of any links
    std::string written_;  // the file being written: the temporary, or the target itself
    std::vector<char> buffer_;
    bool failed_ = false;
    bool nameTaken_ = false;
    std::string reason_;
};

// Removes the temporaries a killed writer left beside `target` (its name followed by ".tmp-" and
// six characters). Only safe while the caller holds a lock that every writer of the target holds
// while it writes; returns how many were removed.
int removeLeftoverTemporaries(const char* target);

// The reason of the last OutputFile of this thread that failed, for callers that write through
// another writer (an image's writeDds): clear it, call the writer, and read it after a failure.
// Still empty then: the writer refused before any file was touched.
const std::string& lastOutputFailure();
void clearOutputFailure();

// The operating-system steps of a write, in order. A test hook sees each step before it is taken,
// so a test can stop a writer at any point of a replacement.
enum FileStep {
    FILE_STEP_CREATE,       // the temporary (or the target) is created or opened
    FILE_STEP_WRITE,        // one write of buffered bytes
    FILE_STEP_SYNC,         // the file's data flushed to disk
    FILE_STEP_CLOSE,
    FILE_STEP_RENAME,       // the temporary takes the target's place
    FILE_STEP_SYNC_FOLDER,  // the rename made durable (POSIX)
};
using FileStepHook = void (*)(FileStep step);
void setFileStepHook(FileStepHook hook);

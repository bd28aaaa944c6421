// Whole-file writes: what the POSIX and Win32 halves share (FileServicePosix.cpp and
// FileServiceWin32.cpp, one of which the build compiles): the temporaries' names, the reasons,
// the test hook and OutputFile's buffering and finishing steps.
#include "util/FileService.h"

#include "util/FileServiceSystem.h"

#include <cerrno>
#include <cstring>

namespace fileservice {

FileStepHook stepHook = nullptr;

// Why the last step of this thread failed where the system gives no error code of its own (a
// pipe where a file was expected); empty otherwise, when the system's code says it.
thread_local std::string refusal;

// The reason of the last OutputFile of this thread that failed (lastOutputFailure).
thread_local std::string lastFailure;

// Why the step that just failed did: the refusal, if one was noted, else the system's text.
std::string takeReason() {
    std::string reason = refusal.empty() ? systemReason() : refusal;
    refusal.clear();
    return reason;
}

// Tells the test hook which step comes next.
void step(FileStep next) {
    if (stepHook) stepHook(next);
}

// The folder part of a path ("" for a bare name) and the name part.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a temporary of the file called `name` is named before its mark and suffix: the name itself,
// or, where that would not fit, its start and a hash of the whole, so that every name that fits
// as a target has a temporary that fits too and two long names seldom share one.
std::string temporaryStem(const std::string& name) {
    const std::size_t room = LONGEST_NAME - (sizeof TEMPORARY_MARK - 1) - TEMPORARY_SUFFIX;
    if (name.size() <= room) return name;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    static const char hex[] = "0123456789abcdef";
    std::string tail = "~";
    for (int shift = 60; shift >= 0; shift -= 4) tail += hex[(hash >> shift) & 15];
    return name.substr(0, room - tail.size()) + tail;
}

// Whether a folder entry is one of our temporaries for the file called `name`.
bool isTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = temporaryStem(name) + TEMPORARY_MARK;
    return entry.size() == prefix.size() + TEMPORARY_SUFFIX && entry.compare(0, prefix.size(), prefix) == 0;
}

// The temporary's name pattern beside `target`, ending in the suffix's six characters of `fill`.
std::string temporaryPattern(const std::string& target, char fill) {
    return folderOf(target) + temporaryStem(nameOf(target)) + TEMPORARY_MARK + std::string(TEMPORARY_SUFFIX, fill);
}

}  // namespace fileservice

using namespace fileservice;

// ---------------------------------------------------------------------------------------------
// Shared by both systems.

void setFileStepHook(FileStepHook hook) { stepHook = hook; }

OutputFile::~OutputFile() {
    if (!isOpen()) return;
    if (mode_ == OUTPUT_IN_PLACE) {
        finish();
        return;
    }
    discard();
}

bool OutputFile::open(const char* path, OutputMode mode, unsigned newFilePermissions) {
    if (isOpen() || !path || !*path) return false;
    mode_ = mode;
    failed_ = nameTaken_ = false;
    reason_.clear();
    if (!chooseTarget(path, mode, target_, reason_)) {
        lastFailure = reason_;
        return false;
    }
    step(FILE_STEP_CREATE);
    handle_ = openOutput(target_, mode, newFilePermissions, written_, nameTaken_);
    if (!isOpen()) lastFailure = reason_ = takeReason();
    return isOpen();
}

bool OutputFile::open(const char* path, bool exclusive) {
    return open(path, exclusive ? OUTPUT_CREATE_NEW : OUTPUT_REPLACE);
}

bool OutputFile::writeOut(const char* data, std::size_t n) {
    step(FILE_STEP_WRITE);
    if (!writeHandle(handle_, data, n)) fail(takeReason());
    return !failed_;
}

bool OutputFile::write(const void* source, std::size_t n) {
    if (!isOpen() || failed_) return false;
    const char* bytes = static_cast<const char*>(source);
    if (buffer_.size() + n <= BUFFER_BYTES) {
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        return true;
    }
    // Large pieces go straight through once what is buffered has gone before them.
    return flush() && writeOut(bytes, n);
}

void OutputFile::fail(const std::string& reason) {
    failed_ = true;
    if (reason_.empty()) lastFailure = reason_ = reason;
}

const std::string& lastOutputFailure() { return lastFailure; }
void clearOutputFailure() { lastFailure.clear(); }

bool OutputFile::writeText(const char* text) { return text && write(text, std::strlen(text)); }

bool OutputFile::flush() {
    if (!isOpen() || failed_) return false;
    if (buffer_.empty()) return true;
    const bool ok = writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

// Closes and removes the file being written (an unfinished replacement or exclusive file).
void OutputFile::discard() {
    closeHandle(handle_);
    handle_ = NO_HANDLE;
    buffer_.clear();
    removeFile(written_);
}

bool OutputFile::finish() {
    if (!isOpen()) return false;
    if (!flush()) failed_ = true;
    if (!failed_ && mode_ != OUTPUT_IN_PLACE) {
        step(FILE_STEP_SYNC);
        if (!syncHandle(handle_)) fail(takeReason());
    }
    if (failed_ && mode_ != OUTPUT_IN_PLACE) {
        discard();
        return false;
    }
    step(FILE_STEP_CLOSE);
    const bool closed = closeHandle(handle_);
    if (!closed) fail(takeReason());
    handle_ = NO_HANDLE;
    if (mode_ == OUTPUT_IN_PLACE) return closed && !failed_;
    if (!closed) {
        removeFile(written_);
        return false;
    }
    if (mode_ == OUTPUT_CREATE_NEW) return true;
    step(FILE_STEP_RENAME);
    if (!replaceTarget(written_, target_)) {
        fail(takeReason());
        removeFile(written_);
        return false;
    }
    step(FILE_STEP_SYNC_FOLDER);
    syncFolderOf(target_);
    return true;
}

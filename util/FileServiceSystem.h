// The writing service's halves meet here: what FileService.cpp shares with the system half the
// build compiles (FileServicePosix.cpp or FileServiceWin32.cpp), and what each system half supplies.
#pragma once

#include "util/FileService.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fileservice {

constexpr char NOT_A_FILE[] = "not a regular file (a pipe, device or socket)";
constexpr std::size_t BUFFER_BYTES = 64 * 1024;
constexpr char TEMPORARY_MARK[] = ".tmp-";
constexpr std::size_t TEMPORARY_SUFFIX = 6;  // characters after the mark
// The longest file name the systems we run on accept (NAME_MAX, and NTFS's 255 characters).
constexpr std::size_t LONGEST_NAME = 255;

// ---- shared (FileService.cpp)
extern FileStepHook stepHook;
// Why the last step of this thread failed where the system gives no error code of its own (a
// pipe where a file was expected); empty otherwise, when the system's code says it.
extern thread_local std::string refusal;
// The reason of the last OutputFile of this thread that failed (lastOutputFailure).
extern thread_local std::string lastFailure;
// Why the step that just failed did: the refusal, if one was noted, else the system's text.
std::string takeReason();
// Tells the test hook which step comes next.
void step(FileStep next);
// The folder part of a path ("" for a bare name, else with its separator) and the name part.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
// What a temporary of the file called `name` is named before its mark and suffix.
std::string temporaryStem(const std::string& name);
// Whether a folder entry is one of our temporaries for the file called `name`.
bool isTemporaryOf(const std::string& entry, const std::string& name);
// The temporary's name pattern beside `target`, ending in the suffix's six characters of `fill`.
std::string temporaryPattern(const std::string& target, char fill);

// ---- each system half
// The system's text for the last error of this thread.
std::string systemReason();
// Writes all n bytes to the open file, or false.
bool writeHandle(std::intptr_t handle, const char* data, std::size_t n);
// Flushes the file's data to disk.
bool syncHandle(std::intptr_t handle);
bool closeHandle(std::intptr_t handle);
void removeFile(const std::string& path);
// The temporary takes the target's place in one step.
bool replaceTarget(const std::string& temporary, const std::string& target);
// Makes the rename durable (POSIX: fsync of the folder).
void syncFolderOf(const std::string& path);
// The file an OutputFile at path writes: the path itself for a new exclusive file (a link there
// means the name is taken), else the file its links lead to; false with the reason when there is
// none or it can't be replaced.
bool chooseTarget(const char* path, OutputMode mode, std::string& target, std::string& reason);
// Opens what the mode writes for target: a temporary beside it, the new file or the target
// itself, its name in `written`; NO_HANDLE on failure (nameTaken: the exclusive name was taken).
std::intptr_t openOutput(const std::string& target, OutputMode mode, unsigned newFilePermissions, std::string& written,
                         bool& nameTaken);

}  // namespace fileservice

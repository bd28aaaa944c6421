// Helpers for the image tests: a scratch folder per test program, byte files, external tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary directory, removed at exit.
const std::string& scratchDir();
std::string scratchPath(const std::string& name);
bool writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);
// Runs a shell command with its output discarded; true on exit status 0.
bool run(const std::string& command);
// True if a program of this name is on the PATH.
bool haveTool(const char* name);

// Little-endian builders for hand-made files.
void put16(Bytes& b, uint32_t v);
void put32(Bytes& b, uint32_t v);
void putText(Bytes& b, const char* text);

// A recording layer over the GL entry points, so that tests see the calls the renderer really
// issues. The OpenGL 1.1 functions are interposed by definitions in the test executable that
// forward to the GL library; the fetched pointers (namespace glp) are wrapped by installGLTrace.
// Calls are recorded as "glName(arg, arg)" with enums by name, while a recording is running.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Wraps every non-null glp pointer (call after initExtensions, before creating the renderer).
void installGLTrace();
// Puts the real pointers back.
void uninstallGLTrace();

void beginGLRecording();
// The calls since beginGLRecording, in order; recording stops.
std::vector<std::string> endGLRecording();

// Called with each traced call, formatted as recorded, just before GL runs it (whether or not a
// recording runs); the GL calls the observer makes itself are neither observed nor recorded.
// An empty function removes it.
void setGLCallObserver(std::function<void(const std::string& call)> observer);

// Records one call formatted elsewhere (the OpenGL ES trace, tests/render/GlesTrace.h), as a
// traced call is recorded and observed.
void recordGLCall(const std::string& call);

// The calls whose name starts with prefix.
std::vector<std::string> callsNamed(const std::vector<std::string>& calls, const std::string& prefix);

// The GL call trace over the OpenGL ES entry points (render/GlesEntryPoints.h): each pointer is
// wrapped so that its calls are recorded as "glName(arg, arg)", enums by name, into the same
// recording as tests/render/GLTrace.h.
#pragma once

// Fetches the entry points (an ES context must be current) and wraps them.
void installGlesTrace();
void uninstallGlesTrace();

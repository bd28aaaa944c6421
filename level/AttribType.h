// The vertex attribute codes and description the level model shares with the renderer's vertex
// formats; the renderer owns them.
#pragma once

#include "render/RendererTypes.h"

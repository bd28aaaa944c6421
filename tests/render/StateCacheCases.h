// What both GL back ends answer through their one state cache, checked alike on the desktop and
// the ES path: the render-state binds, as rows of steps from a fresh renderer with the GL calls
// each step must issue (where ES has no call for a state, polygon mode or the multisample switch,
// or sends the cull face again at every switch to culling, a step carries the ES calls as well),
// and the render targets' attachments.
#pragma once

#include "render/GlRendererBase.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct StateBindStep {
    std::function<void(GlRendererBase&)> bind;
    std::vector<std::string> expected;
    std::optional<std::vector<std::string>> onEs = std::nullopt;  // the ES calls where they differ
    const std::vector<std::string>& expectedOn(bool es) const { return es && onEs ? *onEs : expected; }
};

struct StateBindRow {
    const char* name;
    std::vector<StateBindStep> steps;
};

const std::vector<StateBindRow>& stateBindRows();

// A recorded call with the extension suffixes of its entry point and enums taken off
// ("glDrawBuffersARB(GL_COLOR_ATTACHMENT0_EXT)" is "glDrawBuffers(GL_COLOR_ATTACHMENT0)"), so that
// the desktop path's calls read as the ES path's.
std::string withoutExtensionSuffixes(const std::string& call);

// Binds colour targets (two, one, two again, then faces of a cube map) and the back buffer on a
// renderer whose caches start fresh, and checks that only the attachments that change are sent,
// with the draw buffers, the viewport and the winding. record runs a piece and gives its calls.
void checkRenderTargetAttachments(GlRendererBase& renderer,
                                  const std::function<std::vector<std::string>(const std::function<void()>&)>& record);

// The render-state binds both GL back ends answer through their one state cache, as rows of steps
// from a fresh renderer with the GL calls each step must issue. Where ES has no call for a state
// (polygon mode, the multisample switch) or sends the cull face again at every switch to culling,
// a step carries the ES calls as well.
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

/*
 * Builds a table of render-state binds together with the GL calls each one must send. Small
 * builder functions turn state settings into steps that create a state and bind it on the renderer
 * they are given, so nothing touches GL while the table is built. The steps of a row run in order
 * on one renderer, and each expects just the calls for what differs from the step before. A third
 * entry in a step replaces the expected calls on ES.
 */
#include "tests/render/StateBindCases.h"

using Calls = std::vector<std::string>;

// Returns the same table on every call, so the reference stays valid until the program ends.
const std::vector<StateBindRow>& stateBindRows() {
    // Returns a function that does the work later. It captures the settings by value because the
    // parameters are gone by the time a step runs.
    auto depth = [](bool test, bool write, int function) {
        return [=](GlRendererBase& r) { r.bindDepthState(r.createDepthState(test, write, function)); };
    };
    auto raster = [](int cull, int fill, bool multisample, bool scissor) {
        return [=](GlRendererBase& r) { r.bindRasterState(r.createRasterState(cull, fill, multisample, scissor)); };
    };
    auto blend = [](int src, int dst, int eq, int mask) {
        return [=](GlRendererBase& r) { r.bindBlendState(r.createBlendState(src, dst, eq, mask)); };
    };
    // Handle -1 selects the default state, so these steps show which settings are sent to get back
    // from the state before.
    auto defaultDepth = [](GlRendererBase& r) { r.bindDepthState(-1); };
    auto defaultRaster = [](GlRendererBase& r) { r.bindRasterState(-1); };
    auto defaultBlend = [](GlRendererBase& r) { r.bindBlendState(-1); };
    // Order within a row matters. In the first row LEQUAL comes with the test off, so just
    // glDisable is sent and GL keeps LESS; the default then needs glEnable and no function. In the
    // second row LEQUAL was really sent, so the default has to send LESS again.
    static const std::vector<StateBindRow> rows = {
        {"default depth after test off sends no depth function",
         {{depth(false, false, CMP_LEQUAL), {"glDisable(GL_DEPTH_TEST)"}}, {defaultDepth, {"glEnable(GL_DEPTH_TEST)"}}}},
        {"default depth after LEQUAL without writes restores both",
         {{depth(true, false, CMP_LEQUAL), {"glDepthMask(0)", "glDepthFunc(GL_LEQUAL)"}},
          {defaultDepth, {"glDepthMask(1)", "glDepthFunc(GL_LESS)"}}}},
        {"test off keeps write flag and function",
         {{depth(true, false, CMP_GREATER), {"glDepthMask(0)", "glDepthFunc(GL_GREATER)"}},
          {depth(false, true, CMP_ALWAYS), {"glDisable(GL_DEPTH_TEST)"}},
          {depth(true, false, CMP_GREATER), {"glEnable(GL_DEPTH_TEST)"}}}},
        {"GL starts culling back faces: turning culling on and off sends no face (ES: the face each time)",
         {{raster(CULL_BACK, FILL_SOLID, true, false), {"glEnable(GL_CULL_FACE)"},
           Calls{"glEnable(GL_CULL_FACE)", "glCullFace(GL_BACK)"}},
          {defaultRaster, {"glDisable(GL_CULL_FACE)"}},
          {raster(CULL_BACK, FILL_SOLID, true, false), {"glEnable(GL_CULL_FACE)"},
           Calls{"glEnable(GL_CULL_FACE)", "glCullFace(GL_BACK)"}}}},
        {"a face kept while culling was off is not sent again (ES: it is)",
         {{raster(CULL_FRONT, FILL_SOLID, true, false), {"glEnable(GL_CULL_FACE)", "glCullFace(GL_FRONT)"}},
          {defaultRaster, {"glDisable(GL_CULL_FACE)"}},
          {raster(CULL_FRONT, FILL_SOLID, true, false), {"glEnable(GL_CULL_FACE)"},
           Calls{"glEnable(GL_CULL_FACE)", "glCullFace(GL_FRONT)"}}}},
        {"cull back after front only changes the face; none only disables",
         {{raster(CULL_FRONT, FILL_SOLID, true, false), {"glEnable(GL_CULL_FACE)", "glCullFace(GL_FRONT)"}},
          {raster(CULL_BACK, FILL_SOLID, true, false), {"glCullFace(GL_BACK)"}},
          {raster(CULL_NONE, FILL_SOLID, true, false), {"glDisable(GL_CULL_FACE)"}}}},
        {"fill, multisample and scissor each by difference (ES: the scissor alone has a call)",
         {{raster(CULL_NONE, FILL_WIREFRAME, false, true),
           {"glPolygonMode(GL_FRONT_AND_BACK, GL_LINE)", "glDisable(GL_MULTISAMPLE_ARB)", "glEnable(GL_SCISSOR_TEST)"},
           Calls{"glEnable(GL_SCISSOR_TEST)"}},
          {defaultRaster,
           {"glPolygonMode(GL_FRONT_AND_BACK, GL_FILL)", "glEnable(GL_MULTISAMPLE_ARB)", "glDisable(GL_SCISSOR_TEST)"},
           Calls{"glDisable(GL_SCISSOR_TEST)"}}}},
        {"ONE/ZERO with mask 0 leaves blending off and turns colour writes off",
         {{blend(BLEND_ONE, BLEND_ZERO, EQ_ADD, 0), {"glColorMask(0, 0, 0, 0)"}},
          {defaultBlend, {"glColorMask(1, 1, 1, 1)"}}}},
        {"blend states that differ in the mask cost one glColorMask",
         {{blend(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, EQ_ADD, WRITE_ALL),
           {"glEnable(GL_BLEND)", "glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)"}},
          {blend(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, EQ_ADD, 7), {"glColorMask(1, 1, 1, 0)"}},
          {blend(BLEND_ONE, BLEND_ONE, EQ_SUBTRACT, 7), {"glBlendFunc(1, 1)", "glBlendEquation(GL_FUNC_SUBTRACT)"}},
          {defaultBlend, {"glDisable(GL_BLEND)", "glColorMask(1, 1, 1, 1)"}}}},
    };
    return rows;
}

/*
 * Holds the state-bind table and a check of render-target attachments that work on any renderer
 * derived from the shared GL base. The table pairs each bind with the calls it must send. The
 * attachment check takes a function that records GL calls, strips extension suffixes from what it
 * returns, and compares the rest with core names, so one set of expectations fits drivers that use
 * either spelling. Its binds build on one another: each expects the attachments the bind before it
 * left behind.
 */
#include "tests/render/StateCacheCases.h"

#include "tests/render/GLTrace.h"

#include <gtest/gtest.h>

#include <cctype>

using Calls = std::vector<std::string>;

// Steps in a row share one renderer, so a step's expected calls hold just after the steps above
// it.
const std::vector<StateBindRow>& stateBindRows() {
    // The builders create the state inside the returned function, because a state handle belongs
    // to the renderer the step is run on.
    auto depth = [](bool test, bool write, int function) {
        return [=](GlRendererBase& r) { r.bindDepthState(r.createDepthState(test, write, function)); };
    };
    auto raster = [](int cull, int fill, bool multisample, bool scissor) {
        return [=](GlRendererBase& r) { r.bindRasterState(r.createRasterState(cull, fill, multisample, scissor)); };
    };
    auto blend = [](int src, int dst, int eq, int mask) {
        return [=](GlRendererBase& r) { r.bindBlendState(r.createBlendState(src, dst, eq, mask)); };
    };
    auto defaultDepth = [](GlRendererBase& r) { r.bindDepthState(-1); };
    auto defaultRaster = [](GlRendererBase& r) { r.bindRasterState(-1); };
    auto defaultBlend = [](GlRendererBase& r) { r.bindBlendState(-1); };
    // Mask 7 sets the three low bits, so red, green and blue are written and alpha is not:
    // glColorMask(1, 1, 1, 0). ONE/ZERO with EQ_ADD leaves the source colour unchanged, so it
    // counts as blending off and no glEnable is expected. Returning to the default disables
    // blending without sending a new blend function.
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

// Copies the call word by word and drops one suffix from each GL name, so
// glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0) becomes glBindFramebuffer(GL_FRAMEBUFFER, 0).
// Numbers and other words stay as they are.
std::string withoutExtensionSuffixes(const std::string& call) {
    std::string out;
    std::size_t at = 0;
    while (at < call.size()) {
        // The cast is needed because std::isalnum is undefined for negative values, which a plain
        // char can hold.
        if (!(std::isalnum(static_cast<unsigned char>(call[at])) || call[at] == '_')) {
            out += call[at++];
            continue;
        }
        std::size_t end = at;
        while (end < call.size() && (std::isalnum(static_cast<unsigned char>(call[end])) || call[end] == '_')) ++end;
        std::string word = call.substr(at, end - at);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test.
        if (word.rfind("gl", 0) == 0 || word.rfind("GL_", 0) == 0) {
            // The forms with an underscore come first. If ARB were tried before _ARB,
            // GL_MULTISAMPLE_ARB would end up as GL_MULTISAMPLE_ with the underscore left over.
            for (const char* suffix : {"_ARB", "_EXT", "ARB", "EXT"}) {
                const std::size_t n = std::char_traits<char>::length(suffix);
                // The length check keeps the subtraction from wrapping around and leaves a word
                // that is nothing but the suffix alone.
                if (word.size() > n && word.compare(word.size() - n, n, suffix) == 0) {
                    word.resize(word.size() - n);
                    break;
                }
            }
        }
        out += word;
        at = end;
    }
    return out;
}

// Checks that a bind sends just the attachments that changed. The record function must run what it
// is given and return the GL calls made meanwhile. The renderer should have no targets attached
// yet, since the first bind expects both colour attachments to be sent.
void checkRenderTargetAttachments(GlRendererBase& renderer,
                                  const std::function<Calls(const std::function<void()>&)>& record) {
    const SamplerHandle linear = renderer.createSamplerState(FILTER_LINEAR, true, true, true, 0);
    const TextureHandle a = renderer.createRenderTarget(16, 8, RGBA8, linear, 0);
    const TextureHandle b = renderer.createRenderTarget(16, 8, RGBA8, linear, 0);
    const TextureHandle cube = renderer.createRenderTarget(8, 8, RGBA8, linear, TEX_CUBEMAP);
    const TextureHandle depth = renderer.createDepthTarget(16, 8, 24);
    // Suffixes go before any filtering, as a search for glFramebufferTexture2D( would miss the
    // name with EXT before the bracket.
    const auto calls = [&](const std::function<void()>& fn) {
        Calls out;
        for (const std::string& call : record(fn)) out.push_back(withoutExtensionSuffixes(call));
        return out;
    };
    auto attachments = [](const Calls& c) { return callsNamed(c, "glFramebufferTexture2D("); };
    // GL's own texture names appear in the calls, and they differ from the renderer's handles.
    const std::string nameA = std::to_string(renderer.textures[a].glName);
    const std::string nameB = std::to_string(renderer.textures[b].glName);
    const std::string nameCube = std::to_string(renderer.textures[cube].glName);

    const TextureHandle two[] = {a, b};
    // Nothing is attached yet, so both colours and the depth buffer are sent, and the viewport
    // takes the targets' size of 16 by 8.
    const Calls bindTwo = calls([&] { renderer.bindRenderTargets(two, 2, depth, nullptr); });
    EXPECT_EQ(attachments(bindTwo),
              (Calls{"glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, " + nameA + ", 0)",
                     "glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, " + nameB + ", 0)"}));
    EXPECT_EQ(callsNamed(bindTwo, "glDrawBuffers("), Calls{"glDrawBuffers(2, ptr)"});
    EXPECT_EQ(callsNamed(bindTwo, "glViewport"), Calls{"glViewport(0, 0, 16, 8)"});
    EXPECT_EQ(callsNamed(bindTwo, "glFramebufferRenderbuffer(").size(), 1u);

    // Target a is still on attachment 0, so the one change is to detach b by sending name 0. The
    // depth buffer is the same as before and isn't sent again.
    const Calls bindOne = calls([&] { renderer.bindRenderTargets(&a, 1, depth, nullptr); });
    EXPECT_EQ(attachments(bindOne),
              Calls{"glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0)"});
    EXPECT_EQ(callsNamed(bindOne, "glDrawBuffers("), Calls{"glDrawBuffers(1, ptr)"});
    EXPECT_EQ(callsNamed(bindOne, "glFramebufferRenderbuffer(").size(), 0u);

    // Attachment 1 was really cleared, so b has to be sent again, while a still isn't.
    const Calls twoAgain = calls([&] { renderer.bindRenderTargets(two, 2, depth, nullptr); });
    EXPECT_EQ(attachments(twoAgain),
              Calls{"glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, " + nameB + ", 0)"});

    // GL orders cube faces +X, -X, +Y, -Y, +Z, -Z, so index 2 is POSITIVE_Y and 3 is NEGATIVE_Y.
    const int face2[] = {2}, face3[] = {3};
    // The cube face replaces a on attachment 0, and b is detached from attachment 1.
    const Calls cubeFirst = calls([&] { renderer.bindRenderTargets(&cube, 1, -1, face2); });
    EXPECT_EQ(attachments(cubeFirst),
              (Calls{"glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, "
                     "GL_TEXTURE_CUBE_MAP_POSITIVE_Y, " + nameCube + ", 0)",
                     "glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0)"}));
    // Drawing into a cube face uses the opposite winding from the back buffer, which the last
    // check sees switched back to GL_CW.
    EXPECT_EQ(callsNamed(cubeFirst, "glFrontFace"), Calls{"glFrontFace(GL_CCW)"});
    // The same face again costs no attachment call. The next bind uses the same texture with
    // another face, so the face has to be part of what is compared.
    EXPECT_EQ(attachments(calls([&] { renderer.bindRenderTargets(&cube, 1, -1, face2); })), Calls{});
    EXPECT_EQ(attachments(calls([&] { renderer.bindRenderTargets(&cube, 1, -1, face3); })),
              Calls{"glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, "
                    "GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, " + nameCube + ", 0)"});

    // Here the whole list of calls is compared, not a filtered part. Leaving the 8 by 8 cube must
    // bind framebuffer 0, restore the renderer's own viewport size and set the winding, in this
    // order and with nothing else.
    const Calls back = calls([&] { renderer.bindBackBuffer(); });
    const std::string viewport = "glViewport(0, 0, " + std::to_string(renderer.viewportWidth) + ", " +
                                 std::to_string(renderer.viewportHeight) + ")";
    EXPECT_EQ(back, (Calls{"glBindFramebuffer(GL_FRAMEBUFFER, 0)", viewport, "glFrontFace(GL_CW)"}));
}

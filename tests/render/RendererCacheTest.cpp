// The renderer's caches, shown by the GL calls it really issues.
#include "render/Extensions.h"
#include "tests/render/RendererFixture.h"
#include "tests/render/StateCacheCases.h"

#include <functional>

using Calls = std::vector<std::string>;

// AtBind sends a bind's GL calls as soon as it is made, AtDraw holds them back until sendBindings
// or a draw. Tests that loop over this array check both with one body, and timingName labels the
// failing pass in SCOPED_TRACE.
const BindTiming bothTimings[] = {BindTiming::AtBind, BindTiming::AtDraw};
const char* timingName(BindTiming timing) { return timing == BindTiming::AtBind ? "sent at bind" : "sent at draw"; }

class RendererCache : public RendererTest {
protected:
    // A new renderer whose caches start from construction again.
    void rebuildRenderer(BindTiming timing = BindTiming::AtDraw) {
        // The old renderer is deleted before its successor is built on the same device and
        // context. Handles belong to the renderer that created them, so a test has to create its
        // formats, buffers, textures and shaders after this call.
        delete renderer;
        renderer = new GlRenderer(dc, context);
        renderer->setViewportSize(windowWidth(), windowHeight());
        renderer->setBindTiming(timing);
    }
};

// Pins the constructor's state calls and their order, then the one place where the cache and GL
// start out different: GL holds GL_LEQUAL while cache.depthFunc says GL_LESS.
TEST_F(RendererCache, ConstructionSetsTheInitialStateAndLeavesLEqualInForce) {
    // The recording spans the deletion of the old renderer too, which is why deletes, unbinds and
    // program changes have to be filtered out below.
    const Calls calls = recordCalls([&] { rebuildRenderer(); });
    const Calls expected = {"glEnable(GL_DEPTH_TEST)", "glDepthFunc(GL_LEQUAL)", "glFrontFace(GL_CW)",
                            "glPixelStorei(GL_PACK_ALIGNMENT, 1)", "glPixelStorei(GL_UNPACK_ALIGNMENT, 1)"};
    Calls stateCalls;
    // rfind with position 0 can match at the start only, so it works as a "starts with" test. The
    // prefix glBind covers buffers, textures and other objects alike.
    for (const std::string& c : calls)
        if (c.rfind("glGet", 0) != 0 && c.rfind("glDelete", 0) != 0 && c.rfind("glBind", 0) != 0 &&
            c.rfind("glUseProgram", 0) != 0)
            stateCalls.push_back(c);
    EXPECT_EQ(stateCalls, expected);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GLint(GL_LEQUAL));
    EXPECT_EQ(renderer->cache.depthFunc, int(GL_LESS));
}

// A cleared selection has to equal the state the caches are constructed with. If a new cached
// field starts out different from what clearSelection selects, its call shows up here.
TEST_F(RendererCache, CommittingNothingOnAFreshRendererIssuesNoCall) {
    const Calls calls = recordCalls([&] {
        renderer->clearSelection(RESET_ALL);
        renderer->commit();
    });
    EXPECT_EQ(calls, Calls{});
}

TEST_F(RendererCache, StateBindsSendOnlyWhatDiffers) {
    for (const StateBindRow& row : stateBindRows()) {
        // What a step sends depends on the steps before it in the same row, so the caches are
        // rebuilt for each row but kept between its steps.
        rebuildRenderer();
        int stepIndex = 0;
        for (const StateBindStep& step : row.steps) {
            const Calls calls = recordCalls([&] { step.bind(*renderer); });
            // The whole call list is compared, so an extra call fails as surely as a missing one.
            EXPECT_EQ(calls, step.expectedOn(false)) << row.name << ", step " << stepIndex;
            ++stepIndex;
        }
    }
}

// Constants are compared with a shadow copy of the shader's values, which starts as zeros and
// outlives a commit. The test goes through the cases in order: equal to the initial zeros, set
// twice before a commit, and set again after it.
TEST_F(RendererCache, SameConstantTwiceUploadsOnceAndNotAgainAfterCommit) {
    const ShaderHandle shader = buildShader("uniform mat4 mvp; void main() { gl_Position = mvp * gl_Vertex; }",
                                            "void main() { gl_FragColor = vec4(1.0); }");
    mat4 m{};
    // The values run from 1 to 16, so no element equals the shadow's zeros and the first set is a
    // real change.
    for (int i = 0; i < 16; ++i) m.m[i] = float(i + 1);
    float zero[16] = {};
    renderer->clearSelection(RESET_ALL);
    renderer->selectShader(shader);
    // Counts the matrix uploads alone, so the program bind and other calls of the first commit do
    // not disturb the result.
    auto uploads = [&](const std::function<void()>& fn) { return callsNamed(recordCalls(fn), "glUniformMatrix4fvARB"); };
    // Zero bytes match the zeroed shadow: nothing to send.
    EXPECT_EQ(uploads([&] {
                  // 64 bytes are the 16 floats of the mat4, 4 bytes each.
                  renderer->setConstantBytes("mvp", zero, 64);
                  renderer->commit();
              }).size(),
              0u);
    const Calls first = uploads([&] {
        // Both sets and the commit are inside one recording, so the count holds whichever of them
        // issues the upload.
        renderer->setConstant4x4f("mvp", m);
        renderer->setConstant4x4f("mvp", m);
        renderer->commit();
    });
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find(", 1, 1, ptr)"), std::string::npos) << first[0];  // one element, transposed
    // The commit must not clear the shadow: the same matrix is still known to be in the program,
    // so nothing is sent.
    EXPECT_EQ(uploads([&] {
                  renderer->setConstant4x4f("mvp", m);
                  renderer->commit();
              }).size(),
              0u);
    // Unknown names are ignored.
    EXPECT_EQ(recordCalls([&] {
                  // This compares the full call list and not just uploads. That works because the
                  // shader was committed above, so the second commit has no other difference to
                  // send.
                  renderer->setConstant1f("nothing", 1.0f);
                  renderer->commit();
              }),
              Calls{});
}

// A vertex pointer in GL depends on buffer, offset and stride together. Binding the same buffer
// again may be skipped, but a new format changes the stride, so the pointers have to be set again
// even though the buffer stays bound.
TEST_F(RendererCache, SameBufferRebindSetsPointersOnceAndAgainAfterAFormatChange) {
    for (BindTiming timing : bothTimings) {
        SCOPED_TRACE(timingName(timing));
        rebuildRenderer(timing);
        const VertexAttribDesc position[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 3}};
        // The stride follows from the attributes: position alone takes 3 * 4 = 12 bytes. With
        // texture coordinates it is 12 + 2 * 4 = 20, and the coordinates start at byte 12. These
        // are the numbers in the expected pointer calls.
        const VertexAttribDesc positionAndUv[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 3},
                                                  {0, ATTR_TEXCOORD, ATTRFMT_FLOAT, 2}};
        const VertexFormatHandle a = renderer->createVertexFormat(position, 1, -1);
        const VertexFormatHandle b = renderer->createVertexFormat(positionAndUv, 2, -1);
        const VertexBufferHandle buffer = renderer->createVertexBuffer(1024, USAGE_STATIC, nullptr);
        // What a draw would send (at once, the binds sent everything already).
        auto select = [&](VertexFormatHandle f) {
            // Clearing first makes each call a complete selection, so nothing carries over from
            // the format selected before.
            renderer->clearSelection(RESET_ALL);
            renderer->selectVertexFormat(f);
            renderer->selectVertexBuffer(0, buffer, 0);
            renderer->commit();
            renderer->sendBindings();
        };
        const Calls first = recordCalls([&] { select(a); });
        EXPECT_EQ(callsNamed(first, "glVertexPointer"), Calls{"glVertexPointer(3, GL_FLOAT, 12, 0)"});
        EXPECT_EQ(callsNamed(first, "glBindBufferARB").size(), 1u);
        EXPECT_EQ(callsNamed(first, "glEnableClientState"), Calls{"glEnableClientState(GL_VERTEX_ARRAY)"});
        // Clearing and selecting the same things again ends in the same selection. Commit compares
        // the result with what is bound, so the clearing in between costs nothing.
        EXPECT_EQ(recordCalls([&] { select(a); }), Calls{});

        const Calls afterChange = recordCalls([&] { select(b); });
        // The position attribute is the same in both formats, yet its pointer is sent again
        // because the stride went from 12 to 20.
        EXPECT_EQ(callsNamed(afterChange, "glVertexPointer"), Calls{"glVertexPointer(3, GL_FLOAT, 20, 0)"});
        EXPECT_EQ(callsNamed(afterChange, "glTexCoordPointer"), Calls{"glTexCoordPointer(2, GL_FLOAT, 20, 12)"});
        // The pointers change but the buffer they refer to is still the one bound to
        // GL_ARRAY_BUFFER.
        EXPECT_EQ(callsNamed(afterChange, "glBindBufferARB").size(), 0u);
        // Back to the format without texture coordinates disables set 0's array; set 0 is the
        // chosen client set already.
        const Calls back = recordCalls([&] {
            // The format is bound directly here, without selection or commit and without binding
            // the vertex buffer again. That is what makes the two timings differ in the pointer
            // check below.
            renderer->bindVertexFormat(a);
            renderer->sendBindings();
        });
        EXPECT_EQ(callsNamed(back, "glClientActiveTexture"), Calls{});
        EXPECT_EQ(callsNamed(back, "glDisableClientState"), Calls{"glDisableClientState(GL_TEXTURE_COORD_ARRAY)"});
        // At once, the pointers wait for the next bindVertexBuffer; a draw sets them.
        EXPECT_EQ(callsNamed(back, "glVertexPointer"),
                  timing == BindTiming::AtDraw ? Calls{"glVertexPointer(3, GL_FLOAT, 12, 0)"} : Calls{});
    }
}

// glDrawElements takes a byte offset into the bound index buffer, so the first index must be
// multiplied by the index size the buffer was created with. That size also picks the GL index
// type.
TEST_F(RendererCache, DrawIndexedReadsFromTheByteOffsetOfTheFirstIndex) {
    const IndexBufferHandle wide = renderer->createIndexBuffer(300, 4, USAGE_STATIC, nullptr);
    const IndexBufferHandle narrow = renderer->createIndexBuffer(300, 2, USAGE_STATIC, nullptr);
    auto draws = [](const Calls& calls) { return callsNamed(calls, "glDrawElements"); };
    renderer->bindIndexBuffer(wide);
    // First index 100 at 4 bytes each gives offset 400.
    const Calls wideCalls = recordCalls([&] { renderer->drawIndexed(PRIM_TRIANGLES, 100, 6, 0, 4); });
    EXPECT_EQ(draws(wideCalls), Calls{"glDrawElements(4, 6, GL_UNSIGNED_INT, 400)"});  // 4: GL_TRIANGLES
    renderer->bindIndexBuffer(narrow);
    // The same first index at 2 bytes each gives offset 200, so the index size has to come from
    // the buffer bound now and not from the one before.
    const Calls narrowCalls = recordCalls([&] { renderer->drawIndexed(PRIM_TRIANGLE_STRIP, 100, 6, 0, 4); });
    EXPECT_EQ(draws(narrowCalls), Calls{"glDrawElements(5, 6, GL_UNSIGNED_SHORT, 200)"});  // 5: GL_TRIANGLE_STRIP
    // The fixture makes a new renderer for each test, so the count starts fresh and the two
    // drawIndexed calls above add one each.
    EXPECT_EQ(renderer->drawCallCount, 2);
}

// Follows one unit from a 2D texture to a 3D one, to none, and through the release of the texture
// it shows. The enabled target and the bound texture are separate pieces of GL state: a unit that
// goes to none loses its enable but keeps its binding.
TEST_F(RendererCache, TextureUnitsEnableAndDisableTheirTargets) {
    // Without a shader the fixed-function enables matter: sent at once or at the draw, the calls
    // are the same.
    for (BindTiming timing : bothTimings) {
        SCOPED_TRACE(timingName(timing));
        rebuildRenderer(timing);
        const SamplerHandle nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
        Image flat, volume;
        flat.allocate(RGBA8, 2, 2, 1, 1);
        // A depth of 2 makes this a GL_TEXTURE_3D, while the image above with depth 1 becomes a
        // GL_TEXTURE_2D.
        volume.allocate(R8, 2, 2, 2, 1);
        const TextureHandle t2d = renderer->createTexture(flat, nearest, 0);
        const TextureHandle t3d = renderer->createTexture(volume, nearest, 0);
        // GL picks the names, so the expected strings are built from the renderer's own table. A
        // handle is an index into that table and not a GL name.
        const std::string name2d = std::to_string(renderer->textures[t2d].glName);
        const std::string name3d = std::to_string(renderer->textures[t3d].glName);
        // Writes the selection of unit 1 directly and commits just the textures. sendBindings
        // makes the deferred timing issue its calls inside the recording, so both timings can be
        // compared with the same list.
        auto commitUnit1 = [&](TextureHandle t) {
            return recordCalls([&] {
                renderer->selectedTextures[1] = t;
                renderer->commitTextures();
                renderer->sendBindings();
            });
        };
        // The trace shows unit 1 as the plain number 33985, which is GL_TEXTURE0_ARB + 1.
        EXPECT_EQ(commitUnit1(t2d), (Calls{"glActiveTextureARB(33985)", "glEnable(GL_TEXTURE_2D)",
                                           "glBindTexture(GL_TEXTURE_2D, " + name2d + ")"}));
        EXPECT_EQ(commitUnit1(t2d), Calls{});
        // The old target has to be disabled when the new one is enabled. Fixed-function texturing
        // prefers 3D to 2D when both are on, so a 3D enable left behind would hide a 2D texture
        // bound later.
        EXPECT_EQ(commitUnit1(t3d), (Calls{"glActiveTextureARB(33985)", "glDisable(GL_TEXTURE_2D)",
                                           "glEnable(GL_TEXTURE_3D)", "glBindTexture(GL_TEXTURE_3D, " + name3d + ")"}));
        EXPECT_EQ(commitUnit1(-1), (Calls{"glActiveTextureARB(33985)", "glDisable(GL_TEXTURE_3D)"}));
        GLint bound = 0;
        // This query reads the active unit, which the commit just above left at unit 1.
        glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
        EXPECT_EQ(GLuint(bound), renderer->textures[t3d].glName);  // disabled, still bound

        // Releasing the texture a unit shows takes the unit back to none before deleting it.
        commitUnit1(t2d);
        EXPECT_EQ(recordCalls([&] { renderer->releaseTexture(t2d); }),
                  (Calls{"glActiveTextureARB(33985)", "glDisable(GL_TEXTURE_2D)", "glDeleteTextures(1, ptr)"}));
        // If the cache kept the released handle, it would go on treating the unit as showing a
        // texture that GL has deleted.
        EXPECT_EQ(renderer->currentTextures[1], -1);
        // The unit's 3D binding outlived the 2D texture: sent at the draws it is still known;
        // bound at once, a unit that went to none counts as empty.
        Calls again = {"glActiveTextureARB(33985)", "glEnable(GL_TEXTURE_3D)"};
        if (timing == BindTiming::AtBind) again.push_back("glBindTexture(GL_TEXTURE_3D, " + name3d + ")");
        EXPECT_EQ(commitUnit1(t3d), again);
    }
}

// Creating a texture or buffer has to bind it to be filled, which disturbs the very bindings the
// caches describe. The test asks GL itself what is bound after the creations, with no commit or
// draw in between that could repair it.
TEST_F(RendererCache, CreatingResourcesBetweenDrawsKeepsTheBindingCachesTrue) {
    for (BindTiming timing : bothTimings) {
        SCOPED_TRACE(timingName(timing));
        rebuildRenderer(timing);
        const SamplerHandle nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
        Image image;
        image.allocate(RGBA8, 2, 2, 1, 1);
        const TextureHandle first = renderer->createTexture(image, nearest, 0);
        renderer->selectedTextures[0] = first;
        renderer->commitTextures();
        renderer->sendBindings();
        // A second texture and then a render target are created while the first texture is bound
        // to unit 0. Their handles are dropped because only the effect on the binding matters.
        renderer->createTexture(image, nearest, 0);
        renderer->createRenderTarget(8, 8, RGBA8, nearest, 0);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), renderer->textures[first].glName);

        const VertexBufferHandle vb = renderer->createVertexBuffer(64, USAGE_STATIC, nullptr);
        const IndexBufferHandle ib = renderer->createIndexBuffer(6, 2, USAGE_STATIC, nullptr);
        const VertexAttribDesc position[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 3}};
        renderer->bindVertexFormat(renderer->createVertexFormat(position, 1, -1));
        renderer->bindVertexBuffer(0, vb, 0);
        renderer->bindIndexBuffer(ib);
        // Under AtDraw the binds above are still pending, so they must reach GL before the new
        // buffers are created. Otherwise the queries below would not test whether creation
        // preserves them.
        renderer->sendBindings();
        renderer->createVertexBuffer(64, USAGE_DYNAMIC, nullptr);
        renderer->createIndexBuffer(6, 4, USAGE_STREAM, nullptr);
        // The array buffer and the index buffer are separate binding points, and each creation
        // call disturbs its own, so both are queried.
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
        EXPECT_EQ(GLuint(bound), renderer->vertexBuffers[vb].glName);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &bound);
        EXPECT_EQ(GLuint(bound), renderer->indexBuffers[ib].glName);
    }
}

TEST_F(RendererCache, RenderTargetAttachmentsFollowTheCache) {
    // The shared check gets the recorder as a callback, so it can wrap whichever action on the
    // renderer it wants to see the GL calls of.
    checkRenderTargetAttachments(*renderer, [&](const std::function<void()>& fn) { return recordCalls(fn); });
}

// Draws two batches per frame that share shader, matrix, colour and geometry and differ in their
// textures and one constant. Once a first frame has filled the caches, a second one should send
// just those differences and the draws.
TEST_F(RendererCache, ASteadyFrameSendsOnlyWhatChangesBetweenBatches) {
    const ShaderHandle shader = buildShader(
        "uniform mat4 mvp; uniform vec4 offset; void main() { gl_Position = mvp * (gl_Vertex + offset); }",
        "uniform sampler2D Base, Bump; uniform vec4 colour;\n"
        "void main() { gl_FragColor = colour * (texture2D(Base, vec2(0.5)) + texture2D(Bump, vec2(0.5))); }");
    const SamplerHandle sampler = renderer->createSamplerState(FILTER_LINEAR, false, false, false, 0);
    TextureHandle textures[2][2];
    for (auto& batch : textures)
        for (TextureHandle& t : batch) {
            // Four separate textures are created, so both units change at each batch. The images'
            // contents do not matter because only calls are checked.
            Image image;
            image.allocate(RGBA8, 2, 2, 1, 1);
            t = renderer->createTexture(image, sampler, 0);
        }
    const VertexAttribDesc position[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 3}};
    const VertexFormatHandle format = renderer->createVertexFormat(position, 1, -1);
    const VertexBufferHandle vb = renderer->createVertexBuffer(36, USAGE_STATIC, nullptr);
    const IndexBufferHandle ib = renderer->createIndexBuffer(3, 2, USAGE_STATIC, nullptr);
    const mat4 mvp;
    // Each batch clears and selects everything anew, the way independent draws would, and leaves
    // it to the caches to find what is unchanged.
    auto frame = [&] {
        for (int b = 0; b < 2; ++b) {
            renderer->clearSelection(RESET_ALL);
            renderer->selectShader(shader);
            renderer->selectTexture("Base", textures[b][0]);
            renderer->selectTexture("Bump", textures[b][1]);
            renderer->setConstant4x4f("mvp", mvp);
            // This is the one constant that varies: x is 0 in batch 0 and 0.5 in batch 1. Batch 0
            // of the next frame finds 0.5 left over, so it uploads again, and each batch in a
            // steady frame has exactly one upload.
            renderer->setConstant4f("offset", vec4(0.5f * b, 0, 0, 0));
            renderer->setConstant4f("colour", vec4(1, 1, 0, 1));
            renderer->selectVertexFormat(format);
            renderer->selectVertexBuffer(0, vb, 0);
            renderer->selectIndexBuffer(ib);
            renderer->commit();
            renderer->drawIndexed(PRIM_TRIANGLES, 0, 3, 0, 3);
        }
    };
    // The first frame sends shader, matrix, colour, pointers and buffers. It is left unrecorded so
    // that the comparison sees the steady state.
    frame();
    const Calls steady = recordCalls(frame);
    Calls names;
    // Only the part before the parenthesis is kept, since the arguments contain GL names that
    // differ between runs.
    for (const std::string& c : steady) names.push_back(c.substr(0, c.find('(')));
    // Constants go right after the shader, before the textures.
    const Calls batch = {"glUniform4fvARB", "glActiveTextureARB", "glBindTexture", "glActiveTextureARB",
                         "glBindTexture", "glDrawElements"};
    // The same six calls are expected for both batches: one upload for offset, a unit choice and a
    // bind for each of the two textures, and the draw.
    Calls expected = batch;
    expected.insert(expected.end(), batch.begin(), batch.end());
    EXPECT_EQ(names, expected);
}

TEST_F(RendererCache, ABatchThatClearsAndBindsTheSameGeometryAgainCostsOnlyItsDraw) {
    // The level's way: commit a cleared selection with the shader and textures, then bind the
    // mesh's format and buffers directly and draw. At once, the commit's "none" and the direct
    // binds cancel out in GL calls; at the draw, nothing differs from what GL holds.
    struct Row {
        BindTiming timing;
        Calls expected;
    } rows[] = {
        {BindTiming::AtBind,
         {"glDisableClientState(GL_VERTEX_ARRAY)", "glDisableVertexAttribArrayARB(1)",
          "glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0)", "glEnableClientState(GL_VERTEX_ARRAY)",
          "glEnableVertexAttribArrayARB(1)", "glVertexPointer(3, GL_FLOAT, 16, 0)",
          "glVertexAttribPointerARB(1, 1, GL_FLOAT, 1, 16, 12)", "glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, IB)",
          "glDrawElements(4, 3, GL_UNSIGNED_SHORT, 0)"}},
        {BindTiming::AtDraw, {"glDrawElements(4, 3, GL_UNSIGNED_SHORT, 0)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(timingName(row.timing));
        rebuildRenderer(row.timing);
        // The position in this array is the attribute's location: "shade" is entry 1 and appears
        // as attribute 1 in the expected calls.
        const char* const attribNames[] = {nullptr, "shade"};
        const ShaderHandle shader = renderer->createShader(
            "attribute float shade; varying float s; void main() { s = shade; gl_Position = gl_Vertex; }", nullptr,
            "uniform sampler2D Base; varying float s; void main() { gl_FragColor = s * texture2D(Base, vec2(0.5)); }",
            0, 0, 0, nullptr, nullptr, "test", attribNames, 2);
        // An ASSERT, because the batches below cannot give meaningful calls without the shader.
        ASSERT_NE(shader, -1);
        const SamplerHandle nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
        Image image;
        image.allocate(RGBA8, 2, 2, 1, 1);
        const TextureHandle texture = renderer->createTexture(image, nearest, 0);
        // Three floats of position and one of shade make a stride of 16 with shade at byte 12.
        // Three such vertices fill the 48 bytes of the vertex buffer.
        const VertexAttribDesc attribs[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 3}, {0, ATTR_GENERIC, ATTRFMT_FLOAT, 1}};
        const VertexFormatHandle format = renderer->createVertexFormat(attribs, 2, -1);
        const VertexBufferHandle vb = renderer->createVertexBuffer(48, USAGE_STATIC, nullptr);
        const IndexBufferHandle ib = renderer->createIndexBuffer(3, 2, USAGE_STATIC, nullptr);
        auto batch = [&] {
            renderer->clearSelection(RESET_ALL);
            renderer->selectShader(shader);
            renderer->selectTexture("Base", texture);
            // No format or buffers are selected at this point, so the commit asks for none. The
            // direct binds must follow it, because a commit after them would take the geometry
            // away again before the draw.
            renderer->commit();
            renderer->bindVertexFormat(format);
            renderer->bindVertexBuffer(0, vb, 0);
            renderer->bindIndexBuffer(ib);
            renderer->drawIndexed(PRIM_TRIANGLES, 0, 3, 0, 3);
        };
        // The first batch fills the caches and is not recorded. The second starts with this same
        // geometry still in place.
        batch();
        const Calls calls = recordCalls(batch);
        Calls expected = row.expected;
        // The table of rows is written before any index buffer exists, so the text IB is replaced
        // here with the GL name. The bind to 0 in the same list does not match and stays as it is.
        for (std::string& c : expected)
            if (c == "glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, IB)")
                c = "glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, " + std::to_string(renderer->indexBuffers[ib].glName) + ")";
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(RendererCache, DrawsSendTheTexturesTheyReadAndFixedFunctionDrawsTheExactEnables) {
    // Sent at the draws: a fragment shader reads only its samplers' bindings, so its draw binds
    // those and leaves the enables of fixed-function texturing alone; a fixed-function draw then
    // gets exactly the enabled targets its selection names.
    const ShaderHandle shader = buildShader("void main() { gl_Position = gl_Vertex; }",
                                            "uniform sampler2D Base; void main() { gl_FragColor = texture2D(Base, vec2(0.5)); }");
    const SamplerHandle nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
    // The first two textures go on units 0 and 1. The third replaces the one on unit 0 later, so
    // that the shader's draw has a new binding to send.
    TextureHandle t[3];
    for (TextureHandle& texture : t) {
        Image image;
        image.allocate(RGBA8, 2, 2, 1, 1);
        texture = renderer->createTexture(image, nearest, 0);
    }
    auto name = [&](int i) { return std::to_string(renderer->textures[t[i]].glName); };
    const float triangle[] = {-1, -1, -1, 1, 1, -1};
    // Draws with the given shader, or with fixed function for -1, and returns just the texture
    // calls. The units are written directly because a fixed-function draw has no sampler names to
    // select by, and this comes after clearSelection so that it is not wiped.
    auto textureCalls = [&](ShaderHandle s, TextureHandle unit0, TextureHandle unit1) {
        Calls calls = recordCalls([&] {
            renderer->clearSelection(RESET_ALL);
            renderer->selectShader(s);
            renderer->selectedTextures[0] = unit0;
            renderer->selectedTextures[1] = unit1;
            drawNdc(triangle, 3);
        });
        // The opening parenthesis in the prefixes keeps glEnableClientState and similar calls out,
        // and GL_TEX limits the enables to texture targets.
        Calls kept;
        for (const std::string& c : calls)
            if (c.rfind("glActiveTexture", 0) == 0 || c.rfind("glBindTexture", 0) == 0 || c.rfind("glEnable(GL_TEX", 0) == 0 ||
                c.rfind("glDisable(GL_TEX", 0) == 0)
                kept.push_back(c);
        return kept;
    };
    // The steps share one renderer and depend on their order. The first enables 2D on both units,
    // and the shader draws leave that alone. The fourth step therefore needs no enable on unit 0,
    // and the fifth finds t[1] still bound to unit 1.
    struct Step {
        const char* what;
        ShaderHandle shader;
        TextureHandle unit0, unit1;
        Calls expected;
    } steps[] = {
        {"fixed function on two units", -1, t[0], t[1],
         {"glActiveTextureARB(GL_TEXTURE0_ARB)", "glEnable(GL_TEXTURE_2D)", "glBindTexture(GL_TEXTURE_2D, " + name(0) + ")",
          "glActiveTextureARB(33985)", "glEnable(GL_TEXTURE_2D)", "glBindTexture(GL_TEXTURE_2D, " + name(1) + ")"}},
        {"a shader sampling unit 0 only: its binding, no enables", shader, t[2], -1,
         {"glActiveTextureARB(GL_TEXTURE0_ARB)", "glBindTexture(GL_TEXTURE_2D, " + name(2) + ")"}},
        {"the same shader again: nothing", shader, t[2], -1, {}},
        {"fixed function on unit 0: unit 1 goes to none", -1, t[2], -1,
         {"glActiveTextureARB(33985)", "glDisable(GL_TEXTURE_2D)"}},
        {"fixed function on unit 1 again: still bound, only enabled", -1, t[2], t[1],
         {"glActiveTextureARB(33985)", "glEnable(GL_TEXTURE_2D)"}},
    };
    for (const Step& step : steps)
        EXPECT_EQ(textureCalls(step.shader, step.unit0, step.unit1), step.expected) << step.what;
}

// The current colour and the 2D matrices are only noted when asked for, and are sent by the first
// draw that reads them. Each step checks what one request or draw adds, given what the steps
// before it left in GL.
TEST_F(RendererCache, TheColourAndThe2DMatricesReachGLOnceBeforeTheDrawsThatReadThem) {
    // Sent as a fixed-function draw needs them, only where GL holds others.
    const ShaderHandle plain = buildShader("void main() { gl_Position = gl_Vertex; }",
                                           "void main() { gl_FragColor = vec4(1.0); }");
    // This program reads gl_Color in its vertex shader, unlike the plain one. The renderer has to
    // tell the two apart to know whether a pending colour must be sent.
    const ShaderHandle coloured = buildShader("void main() { gl_FrontColor = gl_Color; gl_Position = gl_Vertex; }",
                                              "void main() { gl_FragColor = gl_Color; }");
    const vec2 strip[] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    const vec4 yellow(1, 1, 0, 1), red(1, 0, 0, 1);
    const float triangle[] = {-1, -1, -1, 1, 1, -1};
    auto plain2D = [&](const vec4* colour) { renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, strip, 4, -1, -1, colour); };
    auto shaded = [&](ShaderHandle s) {
        renderer->clearSelection(RESET_ALL);
        renderer->selectShader(s);
        drawNdc(triangle, 3);
    };
    // The calls for begin2D(0, 64, 0, 64). Bottom is 64 and top is 0, so y grows downwards in
    // window fashion.
    const Calls matrices = {"glMatrixMode(GL_PROJECTION)", "glLoadIdentity()", "glOrtho(0, 64, 64, 0, -1, 1)",
                            "glMatrixMode(GL_MODELVIEW)", "glLoadIdentity()"};
    auto with = [](Calls calls, const std::vector<std::string>& more) {
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    };
    // The order of the steps matters. Red, for example, is asked for before a program that ignores
    // it and stays pending, so the next fixed-function draw sends it although that step asks for
    // no colour itself.
    struct Step {
        const char* what;
        std::function<void()> run;
        Calls expected;
    } steps[] = {
        {"begin2D alone", [&] { renderer->begin2D(0, 64, 0, 64); }, {}},
        {"a shader draw that reads neither", [&] { shaded(plain); }, {}},
        {"the first 2D draw: matrices, white (a renderer before may have left another colour)",
         [&] { plain2D(nullptr); }, with(matrices, {"glColor3f(1, 1, 1)"})},
        {"the same rectangle and colour again", [&] {
             renderer->begin2D(0, 64, 0, 64);
             plain2D(nullptr);
         }, {}},
        {"a colour of its own", [&] { plain2D(&yellow); }, {"glColor4fv(ptr)"}},
        {"the frame's white, asked for before a program that reads the colour", [&] {
             renderer->setCurrentColour(vec4(1, 1, 1, 1));
             shaded(coloured);
         }, {"glColor3f(1, 1, 1)"}},
        {"another colour asked for before a program that reads none", [&] {
             renderer->setCurrentColour(red);
             shaded(plain);
         }, {}},
        {"the same asked for before a fixed-function draw", [&] { shaded(-1); }, {"glColor4fv(ptr)"}},
        {"another rectangle", [&] {
             // Both the matrices and the colour are expected here: the rectangle shrinks to 32,
             // and red is still current while this draw, given no colour, wants white.
             renderer->begin2D(0, 32, 0, 32);
             plain2D(nullptr);
         }, {"glMatrixMode(GL_PROJECTION)", "glLoadIdentity()", "glOrtho(0, 32, 32, 0, -1, 1)",
             "glMatrixMode(GL_MODELVIEW)", "glLoadIdentity()", "glColor3f(1, 1, 1)"}},
        {"after resetStateCache, GL's own matrices and colour stand until asked for again", [&] {
             // The reset makes the renderer forget what it knew of GL's matrices and colour and
             // also what was asked for, so the draw that follows has nothing to send.
             renderer->resetStateCache();
             shaded(-1);
         }, {}},
        {"asked for again after the reset: sent, known or not", [&] {
             renderer->begin2D(0, 64, 0, 64);
             plain2D(nullptr);
         }, with(matrices, {"glColor3f(1, 1, 1)"})},
    };
    for (const Step& step : steps) {
        Calls fixed;
        // glColorMask shares the glColor prefix but belongs to other state, so the filter leaves
        // it out.
        for (const std::string& c : recordCalls(step.run))
            if (c.rfind("glMatrixMode", 0) == 0 || c.rfind("glLoadIdentity", 0) == 0 || c.rfind("glOrtho", 0) == 0 ||
                (c.rfind("glColor", 0) == 0 && c.rfind("glColorMask", 0) != 0))
                fixed.push_back(c);
        EXPECT_EQ(fixed, step.expected) << step.what;
    }
    // What GL holds is what was asked for last.
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), std::vector<float>({1, 1, 1, 1}));
    GLfloat projection[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    // An orthographic projection scales x by 2 / (right - left) = 2 / 64 and y by 2 / (top -
    // bottom) = 2 / (0 - 64). In GL's column order these are elements 0 and 5.
    EXPECT_FLOAT_EQ(projection[0], 2.0f / 64);
    EXPECT_FLOAT_EQ(projection[5], -2.0f / 64);
}

// Buffer draws and client-memory draws use separate vertex arrays, so neither overwrites the
// other's pointers and enables. Their textures can share unit 0 because a 2D and a 3D binding
// exist side by side in one unit.
TEST_F(RendererCache, The2DOverlayAndTheBufferDrawsEachKeepTheirArraysAndTextures) {
    // A level-like draw (vertex buffer, index buffer, a program sampling a volume on unit 0) and
    // a 2D draw (client memory, a 2D texture on unit 0) one after the other: after the first
    // round each costs one vertex array bind, nothing of arrays, buffers or textures.
    if (!GL_vertex_array_object_supported) GTEST_SKIP() << "the context has no vertex array objects";
    const char* const attribNames[] = {nullptr, "shade"};
    const ShaderHandle shader = renderer->createShader(
        "attribute float shade; varying float s; void main() { s = shade; gl_Position = gl_Vertex; }", nullptr,
        "uniform sampler3D Fog; varying float s; void main() { gl_FragColor = s * texture3D(Fog, vec3(0.5)); }", 0,
        0, 0, nullptr, nullptr, "test", attribNames, 2);
    ASSERT_NE(shader, -1);
    const SamplerHandle nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
    Image volume, flat;
    volume.allocate(R8, 2, 2, 2, 1);
    flat.allocate(RGBA8, 2, 2, 1, 1);
    const TextureHandle fog = renderer->createTexture(volume, nearest, 0);
    const TextureHandle font = renderer->createTexture(flat, nearest, 0);
    const VertexAttribDesc attribs[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 3}, {0, ATTR_GENERIC, ATTRFMT_FLOAT, 1}};
    const VertexFormatHandle format = renderer->createVertexFormat(attribs, 2, -1);
    // Each vertex is x, y, z and then shade, which is 1 throughout. This matches the 16-byte
    // stride of the format above.
    const float vertices[] = {-1, -1, 0, 1, -1, 1, 0, 1, 1, -1, 0, 1};
    const VertexBufferHandle vb = renderer->createVertexBuffer(sizeof vertices, USAGE_STATIC, vertices);
    const unsigned short indices[] = {0, 1, 2};
    const IndexBufferHandle ib = renderer->createIndexBuffer(3, 2, USAGE_STATIC, indices);
    // The quad stays in client memory. GL does not accept client pointers while a named vertex
    // array object is bound, so the 2D draw has to go back to vertex array 0.
    const TexVertex quad[4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}, {8, 8, 1, 1}};
    auto round = [&] {
        renderer->clearSelection(RESET_ALL);
        renderer->selectShader(shader);
        renderer->selectTexture("Fog", fog);
        renderer->selectVertexFormat(format);
        renderer->selectVertexBuffer(0, vb, 0);
        renderer->selectIndexBuffer(ib);
        renderer->commit();
        renderer->drawIndexed(PRIM_TRIANGLES, 0, 3, 0, 3);
        begin2DWindow();
        renderer->drawTextured2D(PRIM_TRIANGLE_STRIP, quad, 4, font, -1, -1, -1, nullptr);
    };
    // The first round sets up both vertex arrays and both texture bindings, so it is run without
    // recording.
    round();
    Calls kept;
    // "Array" is looked for anywhere in the name to catch binds and attribute enables, but
    // glDrawArrays contains it too and is excluded by its glDraw prefix.
    for (const std::string& c : recordCalls(round))
        if ((c.rfind("glDraw", 0) != 0 && c.find("Array") != std::string::npos) || c.find("Pointer") != std::string::npos ||
            c.find("ClientState") != std::string::npos || c.find("Texture") != std::string::npos ||
            c.rfind("glBindBuffer", 0) == 0 || c.rfind("glEnable(GL_TEX", 0) == 0 || c.rfind("glDisable(GL_TEX", 0) == 0)
            kept.push_back(c);
    // One bind for the buffer draw and one back to 0 for the 2D draw. A pointer, enable, buffer or
    // texture call in this list would mean that one draw had disturbed the other's state.
    EXPECT_EQ(kept, (Calls{"glBindVertexArray(" + std::to_string(renderer->bufferArraysName) + ")",
                           "glBindVertexArray(0)"}));
    // GL really holds both: the index buffer of the level's vertex array, the volume beside the
    // 2D texture on unit 0.
    glp::glActiveTextureARB(GL_TEXTURE0_ARB);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
    EXPECT_EQ(GLuint(bound), renderer->textures[fog].glName);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), renderer->textures[font].glName);
    // The index buffer binding is stored in the vertex array object, so it can be read only while
    // that object is bound.
    glp::glBindVertexArray(renderer->bufferArraysName);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(GLuint(bound), renderer->indexBuffers[ib].glName);
    // Returns to the vertex array the last 2D draw left bound, so GL agrees with the renderer's
    // cache again before the fixture deletes the renderer.
    glp::glBindVertexArray(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

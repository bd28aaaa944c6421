// The level model on a real renderer: what uploadModel creates, what drawModel and drawModelBatch send
// to GL, and the kept copy that serves a renderer made again.
#include "level/Model.h"
#include "leveldraw/ModelDraw.h"

#include "render/GLEntryPoints.h"
#include "tests/render/RendererFixture.h"

#include <cstring>

using namespace glp;

namespace {

// A strip of n quads along x (two triangles each, fan order), positions and texture coordinates
// in two streams, with one batch per half.
void makeStrip(Model& model, unsigned quads) {
    const unsigned corners = quads * 4, indices = quads * 6;
    float* pos = new float[corners * 3];
    float* tex = new float[corners * 2];
    for (unsigned c = 0; c < corners; ++c) {
        const unsigned q = c / 4, k = c % 4;
        pos[c * 3 + 0] = float(q) + ((k == 1 || k == 2) ? 0.9f : 0.0f);
        pos[c * 3 + 1] = (k >= 2) ? 1.0f : 0.0f;
        pos[c * 3 + 2] = 0.0f;
        tex[c * 2 + 0] = float(k & 1);
        tex[c * 2 + 1] = float(k >> 1);
    }
    unsigned* pi = new unsigned[indices];
    unsigned* ti = new unsigned[indices];
    const unsigned fan[6] = {0, 1, 2, 0, 2, 3};
    for (unsigned i = 0; i < indices; ++i) pi[i] = ti[i] = (i / 6) * 4 + fan[i % 6];
    model.addStream(ATTR_VERTEX, 3, int(corners), pos, pi, false);
    model.addStream(ATTR_TEXCOORD, 2, int(corners), tex, ti, false);
    model.indexCount = indices;
    model.addBatch(0, (quads / 2) * 6);
    model.addBatch((quads / 2) * 6, indices - (quads / 2) * 6);
}

std::vector<unsigned char> bufferBytes(unsigned glName, GLenum target, int size) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    glBindBufferARB(target, glName);
    glGetBufferSubDataARB(target, 0, size, bytes.data());
    glBindBufferARB(target, 0);
    return bytes;
}

// glDrawElements of triangles as the trace records it (small offsets in decimal, others "ptr").
std::string drawCall(unsigned count, const char* type, unsigned offset) {
    return "glDrawElements(4, " + std::to_string(count) + ", " + type + ", " +
           (offset < 0x10000 ? std::to_string(offset) : std::string("ptr")) + ")";
}

using ModelDraw = RendererTest;

TEST_F(ModelDraw, DrawSendsEveryIndexAndDrawBatchItsRunInTheUploadedWidth) {
    struct Case {
        unsigned quads;
        const char* indexType;
    } cases[] = {{8, "GL_UNSIGNED_SHORT"}, {16400, "GL_UNSIGNED_INT"}};  // 32 and 65600 vertices
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quads);
        Model model;
        makeStrip(model, c.quads);
        const unsigned vertices = uploadModel(*renderer, model, true, -1);
        ASSERT_EQ(vertices, c.quads * 4);
        EXPECT_EQ(renderer->indexBuffers[unsigned(model.indexBuffer)].indexSize, vertices <= 65535 ? 2 : 4);

        renderer->resetDrawCallCount();
        auto calls = recordCalls([&] {
            drawModel(*renderer, model);
            drawModelBatch(*renderer, model, 1);
        });
        EXPECT_EQ(renderer->getDrawCallCount(), 2);
        auto draws = callsNamed(calls, "glDrawElements");
        ASSERT_EQ(draws.size(), 2u);
        const unsigned half = (c.quads / 2) * 6, size = vertices <= 65535 ? 2 : 4;
        EXPECT_EQ(draws[0], drawCall(c.quads * 6, c.indexType, 0));
        EXPECT_EQ(draws[1], drawCall(c.quads * 6 - half, c.indexType, half * size));
        // The batch's vertex range: the second half of the strip.
        EXPECT_EQ(model.batch(1).startVertex, (c.quads / 2) * 4);
        EXPECT_EQ(model.batch(1).nVertices, c.quads * 4 - (c.quads / 2) * 4);
    }
}

TEST_F(ModelDraw, KeptCopyUploadsTheSameBytesAfterTheStreamsChanged) {
    Model model;
    makeStrip(model, 6);
    ASSERT_EQ(uploadModel(*renderer, model, true, -1), 24u);
    const VertexBufferRecord first = renderer->vertexBuffers[unsigned(model.vertexBuffer)];
    const IndexBufferRecord firstIndices = renderer->indexBuffers[unsigned(model.indexBuffer)];
    const auto vertexBytes = bufferBytes(first.glName, GL_ARRAY_BUFFER_ARB, first.byteSize);
    const auto indexBytes =
        bufferBytes(firstIndices.glName, GL_ELEMENT_ARRAY_BUFFER_ARB, firstIndices.indexCount * firstIndices.indexSize);

    // The streams change: scaled, one dropped, the index count cut.
    const float twice[3] = {2, 2, 2};
    model.scaleStream(0, twice);
    model.removeStream(1);
    model.indexCount = 6;

    ASSERT_EQ(uploadModel(*renderer, model, true, -1), 24u);
    const VertexBufferRecord second = renderer->vertexBuffers[unsigned(model.vertexBuffer)];
    const IndexBufferRecord secondIndices = renderer->indexBuffers[unsigned(model.indexBuffer)];
    EXPECT_NE(model.vertexBuffer, -1);
    EXPECT_EQ(second.byteSize, first.byteSize);
    EXPECT_EQ(bufferBytes(second.glName, GL_ARRAY_BUFFER_ARB, second.byteSize), vertexBytes);
    ASSERT_EQ(secondIndices.indexCount, firstIndices.indexCount);
    EXPECT_EQ(bufferBytes(secondIndices.glName, GL_ELEMENT_ARRAY_BUFFER_ARB,
                          secondIndices.indexCount * secondIndices.indexSize),
              indexBytes);
    // draw sends what the buffer holds, not the changed indexCount.
    auto draws = callsNamed(recordCalls([&] { drawModel(*renderer, model); }), "glDrawElements");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], drawCall(36, "GL_UNSIGNED_SHORT", 0));
}

TEST_F(ModelDraw, NoStreamsUploadNothing) {
    Model model;
    EXPECT_EQ(uploadModel(*renderer, model, true, -1), 0u);
    EXPECT_EQ(model.vertexBuffer, -1);
}

}  // namespace

// The renderer half of the level model: creating its objects from the drawable arrays that
// prepareUpload built (or kept), and drawing all of it or one batch.
#include "leveldraw/ModelDraw.h"

#include "level/Model.h"
#include "render/Renderer.h"

unsigned uploadModel(Renderer& renderer, Model& model, bool keep, ShaderHandle shader) {
    DrawableView view{};
    if (!model.prepareUpload(keep, view)) return 0;
    model.vertexFormat = renderer.createVertexFormat(view.format, view.nAttribs, shader);
    model.vertexBuffer = model.vertexFormat < 0 ? -1
                                                : renderer.createVertexBuffer(int(view.vertexCount * view.vertexSize),
                                                                              USAGE_STATIC, view.vertices);
    model.indexBuffer = model.vertexBuffer < 0 ? -1
                                               : renderer.createIndexBuffer(int(view.indexCount), int(view.indexSize),
                                                                            USAGE_STATIC, view.indices);
    const bool ok = model.vertexFormat >= 0 && model.vertexBuffer >= 0 && model.indexBuffer >= 0;
    // The buffer holds the view's indices: after the streams changed, a kept copy may have another
    // count than indexCount, and drawing must not run past the buffer.
    if (ok) model.uploadedIndexCount = view.indexCount;
    const unsigned vertices = view.vertexCount;
    model.finishUpload(ok);
    return ok ? vertices : 0;
}

void drawModel(Renderer& renderer, const Model& model) {
    renderer.bindVertexFormat(model.vertexFormat);
    renderer.bindVertexBuffer(0, model.vertexBuffer, 0);
    renderer.bindIndexBuffer(model.indexBuffer);
    renderer.drawIndexed(PRIM_TRIANGLES, 0, int(model.uploadedIndexCount), 0, int(model.keptVertexCount));
}

void drawModelBatch(Renderer& renderer, const Model& model, int batch) {
    if (batch < 0 || unsigned(batch) >= model.batches.count) return;
    const Batch& b = model.batches[unsigned(batch)];
    renderer.bindVertexFormat(model.vertexFormat);
    renderer.bindVertexBuffer(0, model.vertexBuffer, 0);
    renderer.bindIndexBuffer(model.indexBuffer);
    renderer.drawIndexed(PRIM_TRIANGLES, int(b.startIndex), int(b.nIndices), int(b.startVertex), int(b.nVertices));
}

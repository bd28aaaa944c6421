// The renderer half of the level model: creating its objects from the drawable arrays that
// prepareUpload built (or kept), and drawing all of it or one batch.
#include "level/Model.h"

#include "render/Renderer.h"

unsigned Model::uploadToRenderer(Renderer& renderer, bool keep, ShaderHandle shader) {
    DrawableView view{};
    if (!prepareUpload(keep, view)) return 0;
    vertexFormat = renderer.createVertexFormat(view.format, view.nAttribs, shader);
    vertexBuffer = vertexFormat < 0 ? -1
                                    : renderer.createVertexBuffer(int(view.vertexCount * view.vertexSize),
                                                                  USAGE_STATIC, view.vertices);
    indexBuffer = vertexBuffer < 0 ? -1
                                   : renderer.createIndexBuffer(int(view.indexCount), int(view.indexSize),
                                                                USAGE_STATIC, view.indices);
    const bool ok = vertexFormat >= 0 && vertexBuffer >= 0 && indexBuffer >= 0;
    // The buffer holds the view's indices: after the streams changed, a kept copy may have another
    // count than indexCount, and drawing must not run past the buffer.
    if (ok) uploadedIndexCount = view.indexCount;
    const unsigned vertices = view.vertexCount;
    finishUpload(ok);
    return ok ? vertices : 0;
}

void Model::draw(Renderer& renderer) const {
    renderer.bindVertexFormat(vertexFormat);
    renderer.bindVertexBuffer(0, vertexBuffer, 0);
    renderer.bindIndexBuffer(indexBuffer);
    renderer.drawIndexed(PRIM_TRIANGLES, 0, int(uploadedIndexCount), 0, int(keptVertexCount));
}

void Model::drawBatch(Renderer& renderer, int batch) const {
    if (batch < 0 || unsigned(batch) >= batches.count) return;
    const Batch& b = batches[unsigned(batch)];
    renderer.bindVertexFormat(vertexFormat);
    renderer.bindVertexBuffer(0, vertexBuffer, 0);
    renderer.bindIndexBuffer(indexBuffer);
    renderer.drawIndexed(PRIM_TRIANGLES, int(b.startIndex), int(b.nIndices), int(b.startVertex), int(b.nVertices));
}

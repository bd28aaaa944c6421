/*
 * Keeps the renderer's bookkeeping that needs no graphics calls: the pending and current bindings,
 * the fixed-state records and the freeing of the tables. Selections gather in the selected* fields
 * until commit passes them to the virtual bind operations, which a back end implements.
 */
#include "render/Renderer.h"

#include <cstdio>
#include <cstdlib>

// Indexed by ConstantType, so the order must follow that enum; a uniform whose type is -1 must not
// be looked up here.
const int constantTypeSize[CONSTANT_TYPE_COUNT] = {4, 8, 12, 16, 4, 8, 12, 16, 4, 8, 12, 16, 16, 36, 64};

void rendererCheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "Renderer: caller error: %s (%s:%d)\n", condition, file, line);
    std::abort();
}

// Only the arrays are filled here; the other bindings have initializers in the class.
Renderer::Renderer() {
    for (int i = 0; i < MAX_VERTEX_STREAMS; ++i) {
        selectedVertexBuffers[i] = currentVertexBuffers[i] = -1;
        selectedOffsets[i] = currentOffsets[i] = 0;
    }
    for (int i = 0; i < MAX_RENDER_TARGETS; ++i) {
        currentColorTargets[i] = -1;
        currentFaces[i] = 0;
    }
}

// The back end's own destructor has already run by now, so GPU objects must have been deleted
// there, while the tables still existed.
Renderer::~Renderer() {
    std::free(textVertices);
    rasterStates.release();
    depthStates.release();
    blendStates.release();
    samplerStates.release();
    vertexFormats.release();
    fonts.release();
    indexBuffers.release();
    vertexBuffers.release();
    shaders.release();
    textures.release();
}

// Handles and tables stay valid; only the record of what is bound is dropped, so a later bind of a
// real handle counts as a change.
void Renderer::resetStateCache() {
    currentShader = currentVertexFormat = currentIndexBuffer = -1;
    currentDepthState = currentBlendState = currentRasterState = -1;
    for (int i = 0; i < MAX_VERTEX_STREAMS; ++i) {
        currentVertexBuffers[i] = -1;
        currentOffsets[i] = 0;
    }
    currentDepthTarget = -1;
    for (int i = 0; i < maxRenderTargets; ++i) {
        currentColorTargets[i] = -1;
        currentFaces[i] = 0;
    }
    currentTargetCount = 1;
    clearSelection(RESET_ALL);
}

void Renderer::clearSelection(unsigned flags) {
    if (flags & RESET_SHADER) selectedShader = -1;
    if (flags & RESET_VERTEX_FORMAT) selectedVertexFormat = -1;
    if (flags & RESET_VERTEX_BUFFERS) {
        for (int i = 0; i < MAX_VERTEX_STREAMS; ++i) {
            selectedVertexBuffers[i] = -1;
            selectedOffsets[i] = 0;
        }
    }
    if (flags & RESET_INDEX_BUFFER) selectedIndexBuffer = -1;
    if (flags & RESET_DEPTH_STATE) selectedDepthState = -1;
    if (flags & RESET_BLEND_STATE) selectedBlendState = -1;
    if (flags & RESET_RASTER_STATE) selectedRasterState = -1;
}

// The shader goes first because constants and textures belong to it. The pending slots are not
// cleared here, so the next commit repeats them unless they are changed.
void Renderer::commit() {
    bindShader(selectedShader);
    commitConstants();
    commitTextures();
    commitSamplerStates();
    bindVertexFormat(selectedVertexFormat);
    // Unselected streams are passed too, as -1, which unbinds a buffer left from an earlier draw.
    for (int stream = 0; stream < MAX_VERTEX_STREAMS; ++stream)
        bindVertexBuffer(stream, selectedVertexBuffers[stream], selectedOffsets[stream]);
    bindIndexBuffer(selectedIndexBuffer);
    bindDepthState(selectedDepthState);
    bindBlendState(selectedBlendState);
    bindRasterState(selectedRasterState);
}

int Renderer::attribFormatSize(AttribFormat format) {
    switch (format) {
    case ATTRFMT_FLOAT: return 4;
    case ATTRFMT_HALF: return 2;
    case ATTRFMT_UBYTE: return 1;
    }
    // Reached only by a value outside the enum.
    return 0;
}

// The state records are what every back end sends from; the records alone, nothing is sent.
BlendStateHandle Renderer::createBlendState(int srcFactor, int dstFactor, int equation, int writeMask) {
    // The factor pair alone decides `enabled`: source times one plus destination times zero is
    // just the source.
    BlendStateRecord r{srcFactor, dstFactor, equation, writeMask, !(srcFactor == BLEND_ONE && dstFactor == BLEND_ZERO)};
    return blendStates.append(r);
}

DepthStateHandle Renderer::createDepthState(bool test, bool write, int function) {
    // The record puts the function first, unlike the parameters. `test` and `write` are both bool,
    // so swapping them would still compile.
    return depthStates.append(DepthStateRecord{function, test, write});
}

RasterStateHandle Renderer::createRasterState(int cullMode, int fillMode, bool multisample, bool scissor) {
    return rasterStates.append(RasterStateRecord{cullMode, fillMode, multisample, scissor});
}

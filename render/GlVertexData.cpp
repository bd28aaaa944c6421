// GlRenderer: vertex formats, vertex and index buffers, and the client-array caches.
#include "render/GlRenderer.h"

#include "render/Extensions.h"
#include "render/GLFallbacks.h"

using namespace glp;

namespace {

// GL component type of an attribute format. Half floats, which the pointer table leaves without
// a type, go to GL as GL_HALF_FLOAT_ARB (GL_ARB_half_float_vertex).
GLenum attribGLType(int format) {
    switch (format) {
    case ATTRFMT_FLOAT: return GL_FLOAT;
    case ATTRFMT_HALF: return GL_HALF_FLOAT_ARB;
    case ATTRFMT_UBYTE: return GL_UNSIGNED_BYTE;
    }
    return 0;
}

const GLenum bufferUsageToGL[] = {GL_STATIC_DRAW_ARB, GL_DYNAMIC_DRAW_ARB, GL_STREAM_DRAW_ARB};

const VertexFormatRecord noVertexFormat{};

const void* attribPointer(intptr_t base, const AttribSlot& slot) {
    return reinterpret_cast<const void*>(base + slot.offset);
}

bool formatUsesStream(const VertexFormatRecord& f, int stream) {
    auto in = [stream](const AttribSlot& a) { return a.size != 0 && a.stream == stream; };
    if (in(f.vertex) || in(f.normal)) return true;
    for (int i = 0; i < 8; ++i)
        if (in(f.generic[i]) || in(f.texCoord[i])) return true;
    return false;
}

}  // namespace

// Creating a buffer binds it; afterwards its target goes back to the buffer GL held (as sent), so
// buffers may be created between draws.
VertexBufferHandle GlRenderer::createVertexBuffer(int byteSize, BufferUsage usage, const void* data) {
    GLuint name = 0;
    glGenBuffersARB(1, &name);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, byteSize, data, bufferUsageToGL[usage]);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, lastArrayBuffer);
    return vertexBuffers.append(VertexBufferRecord{name, byteSize});
}

IndexBufferHandle GlRenderer::createIndexBuffer(int indexCount, int indexSize, BufferUsage usage, const void* data) {
    RENDERER_CHECK(indexSize == 2 || indexSize == 4);
    GLuint name = 0;
    glGenBuffersARB(1, &name);
    // The index buffer binding belongs to the bound vertex array: it gets its own back.
    if (boundArrays < 0) useArrays(DEFAULT_ARRAYS);
    const IndexBufferHandle held = sentArrays().indexBuffer;
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name);
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(indexCount) * indexSize, data, bufferUsageToGL[usage]);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, held < 0 ? 0 : indexBuffers[held].glName);
    return indexBuffers.append(IndexBufferRecord{name, indexCount, indexSize});
}

void GlRenderer::ArrayState::forget() {
    format = indexBuffer = -1;
    for (int i = 0; i < MAX_VERTEX_STREAMS; ++i) {
        buffers[i] = streamFormats[i] = -1;
        offsets[i] = 0;
    }
}

int GlRenderer::arraysForDraw() const {
    if (!GL_vertex_array_object_supported || bindTiming == BindTiming::AtBind || currentVertexFormat == -1)
        return DEFAULT_ARRAYS;
    const VertexFormatRecord& f = vertexFormats[currentVertexFormat];
    for (int stream = 0; stream < MAX_VERTEX_STREAMS; ++stream)
        if (currentVertexBuffers[stream] == -1 && formatUsesStream(f, stream)) return DEFAULT_ARRAYS;
    return BUFFER_ARRAYS;
}

void GlRenderer::useArrays(int which) {
    if (which == boundArrays) return;
    if (GL_vertex_array_object_supported) {
        if (which == BUFFER_ARRAYS && bufferArraysName == 0) glGenVertexArrays(1, &bufferArraysName);
        glBindVertexArray(which == BUFFER_ARRAYS ? bufferArraysName : 0);
    }
    boundArrays = which;
}

// Client arrays change by difference between the format GL has enabled and the current one.
void GlRenderer::sendVertexFormat() {
    if (bindTiming == BindTiming::AtBind || boundArrays < 0) useArrays(DEFAULT_ARRAYS);
    ArrayState& sent = sentArrays();
    const VertexFormatHandle f = currentVertexFormat;
    if (f == sent.format) return;
    const VertexFormatRecord& from = sent.format == -1 ? noVertexFormat : vertexFormats[sent.format];
    const VertexFormatRecord& to = f == -1 ? noVertexFormat : vertexFormats[f];

    if ((to.vertex.size != 0) != (from.vertex.size != 0)) {
        if (to.vertex.size != 0)
            glEnableClientState(GL_VERTEX_ARRAY);
        else
            glDisableClientState(GL_VERTEX_ARRAY);
    }
    if ((to.normal.size != 0) != (from.normal.size != 0)) {
        if (to.normal.size != 0)
            glEnableClientState(GL_NORMAL_ARRAY);
        else
            glDisableClientState(GL_NORMAL_ARRAY);
    }
    for (GLuint i = 0; i < 8; ++i) {
        const bool had = from.generic[i].size != 0, has = to.generic[i].size != 0;
        if (had == has) continue;
        if (has)
            glEnableVertexAttribArrayARB(i);
        else
            glDisableVertexAttribArrayARB(i);
    }
    for (GLenum i = 0; i < 8; ++i) {
        const bool had = from.texCoord[i].size != 0, has = to.texCoord[i].size != 0;
        if (had == has) continue;
        setClientActiveUnit(i);
        if (has)
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        else
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    sent.format = f;
}

// Sets a stream's pointers for the enabled format, unless GL has them for this buffer, offset
// and format already.
void GlRenderer::sendVertexBuffer(int stream) {
    if (bindTiming == BindTiming::AtBind || boundArrays < 0) useArrays(DEFAULT_ARRAYS);
    ArrayState& sent = sentArrays();
    const VertexBufferHandle b = currentVertexBuffers[stream];
    const intptr_t offset = currentOffsets[stream];
    if (b == sent.buffers[stream] && offset == sent.offsets[stream] && sent.format == sent.streamFormats[stream])
        return;

    // GL reads the array-buffer binding only when a pointer is set, so the buffer is bound just
    // before the pointers of a stream that has attributes; the binding stays cached on its own.
    if (sent.format != -1 && formatUsesStream(vertexFormats[sent.format], stream)) {
        const GLuint buffer = b == -1 ? 0 : vertexBuffers[b].glName;
        if (buffer != lastArrayBuffer) {
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
            lastArrayBuffer = buffer;
        }
        const VertexFormatRecord& f = vertexFormats[sent.format];
        const GLsizei stride = f.vertexSize[stream];
        const intptr_t base = offset;
        if (f.vertex.size != 0 && f.vertex.stream == stream)
            glVertexPointer(f.vertex.size, attribGLType(f.vertex.format), stride, attribPointer(base, f.vertex));
        if (f.normal.size != 0 && f.normal.stream == stream)
            glNormalPointer(attribGLType(f.normal.format), stride, attribPointer(base, f.normal));
        for (GLuint i = 0; i < 8; ++i) {
            const AttribSlot& a = f.generic[i];
            if (a.size != 0 && a.stream == stream)
                glVertexAttribPointerARB(i, a.size, attribGLType(a.format), GL_TRUE, stride, attribPointer(base, a));
        }
        for (GLenum i = 0; i < 8; ++i) {
            const AttribSlot& a = f.texCoord[i];
            if (a.size != 0 && a.stream == stream) {
                setClientActiveUnit(i);
                glTexCoordPointer(a.size, attribGLType(a.format), stride, attribPointer(base, a));
            }
        }
    }
    sent.buffers[stream] = b;
    sent.offsets[stream] = offset;
    sent.streamFormats[stream] = sent.format;
}

// The binding of the bound vertex array (each keeps its own).
void GlRenderer::sendIndexBuffer() {
    if (bindTiming == BindTiming::AtBind || boundArrays < 0) useArrays(DEFAULT_ARRAYS);
    ArrayState& sent = sentArrays();
    if (sent.indexBuffer == currentIndexBuffer) return;
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, currentIndexBuffer == -1 ? 0 : indexBuffers[currentIndexBuffer].glName);
    sent.indexBuffer = currentIndexBuffer;
}

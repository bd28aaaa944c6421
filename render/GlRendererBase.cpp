// GlRendererBase: what both GL back ends do alike.
#include "render/GlRendererBase.h"

#include <cstdlib>

// Selections and binds become recorded current bindings here, and GL work goes out either through
// the state cache or through virtual senders that each back end implements. Texture, vertex and
// index bindings reach those senders at once only with BindTiming::AtBind, while blend, depth and
// raster states go to the cache whenever their handle changes. The 2D draws take the same route:
// clear the selection, select, commit, then let the back end's draw2D finish. Program reflection
// builds the name-sorted sampler and uniform tables, and selectTexture depends on them to turn a
// sampler name into a unit.
GlRendererBase::GlRendererBase(DeviceContextHandle deviceContext, GLContextHandle renderingContext,
                               const GlStateCalls& calls)
    : dc(deviceContext), glContext(renderingContext), cache(calls) {}

void GlRendererBase::setRenderTargetLimit(int reported) {
    // A report of 0 or less becomes 1, so bindRenderTargets can accept at least one colour target.
    maxRenderTargets = reported > MAX_RENDER_TARGETS ? MAX_RENDER_TARGETS : reported < 1 ? 1 : reported;
    cache.setDrawBuffers(maxRenderTargets);
}

void GlRendererBase::clearSelection(unsigned flags) {
    Renderer::clearSelection(flags);
    // The selected textures live in this class, so the base call can't reset them. Left alone,
    // they would be bound again by the next commitTextures.
    if (flags & RESET_TEXTURES)
        for (int i = 0; i < MAX_TEXTURE_UNITS; ++i) selectedTextures[i] = -1;
}

// ---- textures and samplers

SamplerHandle GlRendererBase::createSamplerState(Filter filter, bool clampS, bool clampT, bool clampR,
                                                 float lodBias) {
    struct FilterRow {
        unsigned min, mag;
        bool anisotropic;
    };
    // The filter value is the index, so the rows must stay in the order of the Filter enumeration.
    static const FilterRow rows[] = {
        {glstate::NEAREST, glstate::NEAREST, false},
        {glstate::LINEAR, glstate::LINEAR, false},
        {glstate::LINEAR_MIPMAP_NEAREST, glstate::LINEAR, false},
        {glstate::LINEAR_MIPMAP_LINEAR, glstate::LINEAR, false},
        {glstate::LINEAR_MIPMAP_NEAREST, glstate::LINEAR, true},
        {glstate::LINEAR_MIPMAP_LINEAR, glstate::LINEAR, true},
    };
    RENDERER_CHECK(filter >= FILTER_NEAREST && filter <= FILTER_TRILINEAR_ANISO);
    const FilterRow& row = rows[filter];
    auto wrap = [](bool clamp) { return int(clamp ? glstate::CLAMP_TO_EDGE : glstate::REPEAT); };
    return samplerStates.append(SamplerStateRecord{int(row.min), int(row.mag), wrap(clampS), wrap(clampT), wrap(clampR),
                                                   row.anisotropic ? maxAnisotropy : 1, lodBias});
}

// The name is looked up in the selected shader's table, so the shader must be selected first. Only
// the selection changes here; commitTextures makes it current. A name the shader doesn't have
// returns -1 and leaves the selection as it was.
int GlRendererBase::selectTexture(const char* samplerName, TextureHandle texture) {
    RENDERER_CHECK(selectedShader != -1);
    RENDERER_CHECK_HANDLE(textures, texture);
    const int unit = findSamplerUnit(selectedShader, samplerName);
    if (unit < 0 || unit >= MAX_TEXTURE_UNITS) return -1;  // beyond the 16 units nothing can be selected
    selectedTextures[unit] = texture;
    return unit;
}

// The sampler argument is ignored: in this renderer a sampler is given to the texture when it is
// created. That is also why the two sampler state functions below have nothing to do.
int GlRendererBase::selectTextureWithSampler(const char* samplerName, TextureHandle texture, SamplerHandle) {
    return selectTexture(samplerName, texture);
}

void GlRendererBase::selectSamplerState(const char*, SamplerHandle) {}
void GlRendererBase::commitSamplerStates() {}

void GlRendererBase::commitTextures() {
    // Units with no selection are copied too, as -1, so a texture from an earlier commit doesn't
    // stay current on a unit the new selection leaves empty.
    for (int unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) currentTextures[unit] = selectedTextures[unit];
    if (bindTiming == BindTiming::AtDraw) return;
    for (int unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) sendUnitAtBind(unit);
}

int GlRendererBase::findSamplerUnit(ShaderHandle shader, const char* name) const {
    if (!shaders.contains(shader)) return -1;
    const ShaderRecord& r = shaders[shader];
    const int i = findByName(r.samplers, r.samplerCount, name);
    // The table is sorted by name, so the index is not the unit. If GL reported "normal" and then
    // "diffuse", they hold units 0 and 1, yet "diffuse" sits at index 0.
    return i < 0 ? -1 : r.samplers[i].unit;
}

// ---- vertex formats

// The slots of a format, each at its offset in its stream's vertex: the position, the normal, the
// texture coordinates in order, and the generic attributes (tangents and binormals among them) in
// order from 1 where there is a position (generic 0 aliases it), else from 0; beyond 8 of a kind
// they are only counted.
VertexFormatHandle GlRendererBase::createVertexFormat(const VertexAttribDesc* attribs, int count, ShaderHandle) {
    VertexFormatRecord r{};
    int nextGeneric = 0, nextTexCoord = 0;
    // A separate pass, because the position may be listed after a generic attribute and the first
    // generic number must be known before any slot is filled.
    for (int i = 0; i < count; ++i)
        if (attribs[i].type == ATTR_VERTEX) nextGeneric = 1;
    for (int i = 0; i < count; ++i) {
        const VertexAttribDesc& a = attribs[i];
        RENDERER_CHECK(a.stream >= 0 && a.stream < MAX_VERTEX_STREAMS);
        // The stream's size so far is this attribute's offset. With 4-byte floats, a 3-float
        // position followed by a 2-float texture coordinate on one stream gets offsets 0 and 12,
        // and the vertex size ends at 20.
        const AttribSlot slot{a.stream, a.size, a.format, r.vertexSize[a.stream]};
        switch (a.type) {
        case ATTR_GENERIC:
        case ATTR_TANGENT:
        case ATTR_BINORMAL:
            if (nextGeneric < 8) r.generic[nextGeneric] = slot;
            ++nextGeneric;
            break;
        case ATTR_VERTEX: r.vertex = slot; break;
        case ATTR_NORMAL: r.normal = slot; break;
        case ATTR_TEXCOORD:
            if (nextTexCoord < 8) r.texCoord[nextTexCoord] = slot;
            ++nextTexCoord;
            break;
        }
        // Attributes are packed in list order without padding, so the caller's vertex layout must
        // match the list exactly. This has to follow the building of the slot, which needs the
        // size before the addition.
        r.vertexSize[a.stream] += attribFormatSize(a.format) * a.size;
    }
    // With a position the count includes the reserved number 0: a position and two generics give
    // 3. Both counts can exceed the 8 slots stored.
    r.genericCount = nextGeneric;
    r.texCoordCount = nextTexCoord;
    return vertexFormats.append(r);
}

// ---- vertex data bindings

void GlRendererBase::bindVertexFormat(VertexFormatHandle f) {
    if (f == currentVertexFormat) return;
    RENDERER_CHECK_HANDLE(vertexFormats, f);
    currentVertexFormat = f;
    if (bindTiming == BindTiming::AtBind) sendVertexFormatAtBind();
}

// With buffer -1 the offset is an address in client memory, as the 2D draws pass it. There is no
// early return for an unchanged buffer, since the offset may differ.
void GlRendererBase::bindVertexBuffer(int stream, VertexBufferHandle b, intptr_t offset) {
    RENDERER_CHECK(stream >= 0 && stream < MAX_VERTEX_STREAMS);
    RENDERER_CHECK_HANDLE(vertexBuffers, b);
    currentVertexBuffers[stream] = b;
    currentOffsets[stream] = offset;
    if (bindTiming == BindTiming::AtBind) sendStreamAtBind(stream);
}

void GlRendererBase::bindIndexBuffer(IndexBufferHandle b) {
    if (b == currentIndexBuffer) return;
    RENDERER_CHECK_HANDLE(indexBuffers, b);
    currentIndexBuffer = b;
    if (bindTiming == BindTiming::AtBind) sendIndexBufferAtBind();
}

// ---- render states

void GlRendererBase::bindBlendState(BlendStateHandle b) {
    if (b == currentBlendState) return;
    RENDERER_CHECK_HANDLE(blendStates, b);
    // Sent whatever the bind timing is; the handle is recorded only afterwards.
    cache.sendBlend(b == -1 ? nullptr : &blendStates[b]);
    currentBlendState = b;
}

void GlRendererBase::bindDepthState(DepthStateHandle d) {
    if (d == currentDepthState) return;
    RENDERER_CHECK_HANDLE(depthStates, d);
    cache.sendDepth(d == -1 ? nullptr : &depthStates[d]);
    currentDepthState = d;
}

void GlRendererBase::bindRasterState(RasterStateHandle r) {
    if (r == currentRasterState) return;
    RENDERER_CHECK_HANDLE(rasterStates, r);
    // Handle -1 has no record to look up, so it sends a fixed one with no culling and solid fill.
    cache.sendRaster(r == -1 ? RasterStateRecord{CULL_NONE, FILL_SOLID, true, false} : rasterStates[r]);
    currentRasterState = r;
}

// ---- render targets

void GlRendererBase::bindRenderTargets(const TextureHandle* colorTargets, int n, TextureHandle depthTarget,
                                       const int* faces) {
    RENDERER_CHECK(n >= 1 && n <= maxRenderTargets);
    for (int i = 0; i < n; ++i) RENDERER_CHECK(textures.contains(colorTargets[i]));
    // Only the upper bound is checked, so -1 passes as the depth target.
    RENDERER_CHECK(depthTarget < textures.count);

    // Textures are unbound before the targets are attached, because one of them may be a target
    // and GL leaves sampling a texture while rendering into it undefined. Callers must make their
    // selections again afterwards.
    clearSelection(RESET_ALL);
    commit();
    sendAllBindings();  // also when binds wait for draws: every unit's target goes off, as at once
    cache.sendRenderTargets(*this, colorTargets, n, depthTarget, faces);
}

void GlRendererBase::bindBackBuffer() { cache.sendBackBuffer(*this); }

// ---- 2D drawing

void GlRendererBase::drawPlain2D(Primitive primitive, const vec2* vertices, int vertexCount, BlendStateHandle blend,
                                 DepthStateHandle depth, const vec4* colour) {
    if (plainFormat2D == -1) {
        const VertexAttribDesc attribs[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 2}};
        plainFormat2D = createVertexFormat(attribs, 1, -1);
    }
    clearSelection(RESET_ALL);
    selectBlendState(blend);
    selectDepthState(depth);
    selectVertexFormat(plainFormat2D);
    // The client address travels as the offset. GL reads client arrays when the draw is issued, so
    // the vertices must stay valid until draw2D returns.
    selectVertexBuffer(0, -1, reinterpret_cast<intptr_t>(vertices));
    commit();
    draw2D(primitive, vertexCount, colour);
}

void GlRendererBase::drawTextured2D(Primitive primitive, const TexVertex* vertices, int vertexCount,
                                    TextureHandle texture, SamplerHandle, BlendStateHandle blend,
                                    DepthStateHandle depth, const vec4* colour) {
    if (texturedFormat2D == -1) {
        // Position, then texture coordinate, two floats each on stream 0: this must match the
        // layout of TexVertex.
        const VertexAttribDesc attribs[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 2}, {0, ATTR_TEXCOORD, ATTRFMT_FLOAT, 2}};
        texturedFormat2D = createVertexFormat(attribs, 2, -1);
    }
    RENDERER_CHECK_HANDLE(textures, texture);
    clearSelection(RESET_ALL);
    selectBlendState(blend);
    selectDepthState(depth);
    selectVertexFormat(texturedFormat2D);
    selectVertexBuffer(0, -1, reinterpret_cast<intptr_t>(vertices));
    // Unit 0 is set directly, as there is no shader in which to look up a sampler name. It must
    // come after clearSelection, which sets each unit to -1.
    selectedTextures[0] = texture;
    commit();
    draw2D(primitive, vertexCount, colour);
}

// ---- program reflection

namespace {

// The result belongs to the table entry and is released by freeProgramTables. A copy is needed
// because readUniforms reuses one name buffer for every uniform.
char* copyString(const char* s) {
    const std::size_t n = std::strlen(s) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    std::memcpy(copy, s, n);
    return copy;
}

// Must order names exactly as findByName compares them, or its binary search misses entries.
int compareUniforms(const void* a, const void* b) {
    return std::strcmp(static_cast<const Uniform*>(a)->name, static_cast<const Uniform*>(b)->name);
}

int compareSamplers(const void* a, const void* b) {
    return std::strcmp(static_cast<const SamplerBinding*>(a)->name, static_cast<const SamplerBinding*>(b)->name);
}

void readUniforms(ShaderRecord& record, const ProgramQueries& gl) {
    int n = 0, maxLength = 0;
    gl.counts(record.program, n, maxLength);
    if (n < 0) n = 0;
    // A uniform enters at most one of the two tables, so n entries are enough for either. The
    // extra one keeps the allocation from having size zero.
    record.samplers = static_cast<SamplerBinding*>(std::malloc(sizeof(SamplerBinding) * std::size_t(n + 1)));
    record.uniforms = static_cast<Uniform*>(std::malloc(sizeof(Uniform) * std::size_t(n + 1)));
    char* name = static_cast<char*>(std::malloc(std::size_t(maxLength + 1)));
    for (int i = 0; i < n; ++i) {
        int size = 0;
        unsigned type = 0;
        name[0] = '\0';
        gl.activeUniform(record.program, unsigned(i), maxLength + 1, &size, &type, name);
        if (gl.isSampler(type)) {
            // Units count up from 0 in the order GL reports the samplers. The number is stored
            // with the name, because sorting later moves the entries.
            gl.setSamplerUnit(gl.uniformLocation(record.program, name), record.samplerCount);
            record.samplers[record.samplerCount] = SamplerBinding{copyString(name), record.samplerCount};
            ++record.samplerCount;
            continue;
        }
        if (std::strncmp(name, "gl_", 3) == 0) continue;
        char* bracket = std::strchr(name, '[');
        if (bracket != nullptr) {
            if (bracket[1] == '0' && bracket[2] == ']') {
                *bracket = '\0';  // "name[0]": the array itself
            } else if (bracket[1] > '0') {
                // A later element reported on its own: it raises the array's size.
                const int elements = std::atoi(bracket + 1) + 1;
                *bracket = '\0';
                // "bones[3]" gives 4 elements, so an entry "bones" with a smaller size is raised
                // to 4. No entry is added here; the array must already have been recorded through
                // an earlier report.
                for (int u = 0; u < record.uniformCount; ++u)
                    if (std::strcmp(record.uniforms[u].name, name) == 0 && record.uniforms[u].arraySize < elements)
                        record.uniforms[u].arraySize = elements;
                continue;
            } else {
                continue;
            }
        }
        const int constantType = gl.constantType(type);
        if (constantType < 0) continue;  // a type this renderer cannot upload: left out
        // The data pointer stays null for now, since a later element may still raise the array
        // size that decides how much to allocate.
        record.uniforms[record.uniformCount++] =
            Uniform{copyString(name), nullptr, gl.uniformLocation(record.program, name), constantType, size, false};
    }
    std::free(name);
}

}  // namespace

void reflectProgram(ShaderRecord& record, const ProgramQueries& gl) {
    readUniforms(record, gl);
    // Trims the tables to the entries kept. The spare entry avoids a realloc to size zero, which
    // may free the block and return null.
    record.uniforms = static_cast<Uniform*>(std::realloc(record.uniforms, sizeof(Uniform) * std::size_t(record.uniformCount + 1)));
    record.samplers = static_cast<SamplerBinding*>(
        std::realloc(record.samplers, sizeof(SamplerBinding) * std::size_t(record.samplerCount + 1)));
    std::qsort(record.samplers, std::size_t(record.samplerCount), sizeof(SamplerBinding), compareSamplers);
    std::qsort(record.uniforms, std::size_t(record.uniformCount), sizeof(Uniform), compareUniforms);
    for (int i = 0; i < record.uniformCount; ++i) {
        Uniform& u = record.uniforms[i];
        // Allocated only now that array sizes are final. GL sets a uniform without an initializer
        // to zero at link time, so a zeroed shadow matches it and can start as not dirty.
        u.data = static_cast<uint8_t*>(std::calloc(std::size_t(constantTypeSize[u.type] * u.arraySize) + 1, 1));
        u.dirty = false;
    }
}

// Names and shadows go first, as they are reached through the tables. Pointers and counts are not
// reset, so the record must not be used or freed again afterwards.
void freeProgramTables(ShaderRecord& s) {
    for (int j = 0; j < s.samplerCount; ++j) std::free(s.samplers[j].name);
    for (int j = 0; j < s.uniformCount; ++j) {
        std::free(s.uniforms[j].name);
        std::free(s.uniforms[j].data);
    }
    std::free(s.uniforms);
    std::free(s.samplers);
}

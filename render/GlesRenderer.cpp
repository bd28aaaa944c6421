// GlesRenderer: construction, the state cache, render states, render targets, the built-in
// programs of fixed-function draws, 2D drawing and the draw calls.
#include "render/GlesRenderer.h"

#include "render/GlStateCache.h"
#include "render/GlesEntryPoints.h"
#include "render/GlslTranslation.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace gles;

namespace {

// GL_QUADS has no ES counterpart: quads are drawn as two triangles each through an index list.
const GLenum primitiveToGles[] = {GL_TRIANGLES, GL_TRIANGLE_FAN, GL_TRIANGLE_STRIP, GL_TRIANGLES,
                                  GL_LINES,     GL_LINE_STRIP,   GL_LINE_LOOP,      GL_POINTS};

// The fixed-function programs: position, optional texture coordinate of unit 0, the colour.
const char* const fixedVertex =
    "void main() {\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "#ifdef TEXTURED\n"
    "    texCoord = gl_MultiTexCoord0.xy;\n"
    "#endif\n"
    "}\n";
// gl_Color is a name of desktop GLSL that no GLSL ES version has, so this text depends on
// buildProgram adapting it. The colour itself arrives through velmo_Color, which
// sendProgramForDraw sets.
const char* const fixedFragment =
    "void main() {\n"
    "#ifdef TEXTURED\n"
    "    gl_FragColor = texture2D(Texture0, texCoord) * gl_Color;\n"
    "#else\n"
    "    gl_FragColor = gl_Color;\n"
    "#endif\n"
    "}\n";
// Passed to buildProgram as a header for the textured variant only. The define has to precede the
// #ifdef tests in both sources; without this header the same two sources compile to the
// colour-only program.
const char* const fixedTexturedHeader = "#define TEXTURED\nvarying vec2 texCoord;\nuniform sampler2D Texture0;\n";

// The state cache works with its own glstate constants and passes them through the calls below
// unchanged. A value that differed from the ES header would reach GL as a wrong enum, so the build
// stops here instead. A constant newly used by the cache belongs in this list.
static_assert(glstate::TEXTURE_2D == GL_TEXTURE_2D && glstate::TEXTURE_CUBE_MAP_POSITIVE_X == GL_TEXTURE_CUBE_MAP_POSITIVE_X &&
              glstate::CW == GL_CW && glstate::CCW == GL_CCW && glstate::FRAMEBUFFER == GL_FRAMEBUFFER &&
              glstate::RENDERBUFFER == GL_RENDERBUFFER && glstate::COLOR_ATTACHMENT0 == GL_COLOR_ATTACHMENT0 &&
              glstate::DEPTH_ATTACHMENT == GL_DEPTH_ATTACHMENT && glstate::ONE == GL_ONE && glstate::ZERO == GL_ZERO &&
              glstate::FUNC_ADD == GL_FUNC_ADD && glstate::LESS == GL_LESS && glstate::BACK == GL_BACK &&
              glstate::NEAREST == GL_NEAREST && glstate::LINEAR == GL_LINEAR &&
              glstate::LINEAR_MIPMAP_NEAREST == GL_LINEAR_MIPMAP_NEAREST &&
              glstate::LINEAR_MIPMAP_LINEAR == GL_LINEAR_MIPMAP_LINEAR && glstate::REPEAT == GL_REPEAT &&
              glstate::CLAMP_TO_EDGE == GL_CLAMP_TO_EDGE && glstate::LEQUAL == GL_LEQUAL &&
              glstate::PACK_ALIGNMENT == GL_PACK_ALIGNMENT && glstate::UNPACK_ALIGNMENT == GL_UNPACK_ALIGNMENT);

// The state cache's calls: ES has no polygon mode and no multisample switch, and the face of
// glCullFace is sent again at every switch to culling.
const GlStateCalls stateCalls = {
    [](unsigned capability) { glEnable(capability); },
    [](unsigned capability) { glDisable(capability); },
    [](unsigned source, unsigned destination) { glBlendFunc(source, destination); },
    [](unsigned equation) { glBlendEquation(equation); },
    [](unsigned char r, unsigned char g, unsigned char b, unsigned char a) { glColorMask(r, g, b, a); },
    [](unsigned char write) { glDepthMask(write); },
    [](unsigned function) { glDepthFunc(function); },
    [](unsigned face) { glCullFace(face); },
    [](unsigned winding) { glFrontFace(winding); },
    nullptr,
    GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, 0, false,
    [](int count, unsigned* names) { glGenFramebuffers(count, names); },
    [](unsigned target, unsigned framebuffer) { glBindFramebuffer(target, framebuffer); },
    [](unsigned target, unsigned attachment, unsigned textureTarget, unsigned texture, int level) {
        glFramebufferTexture2D(target, attachment, textureTarget, texture, level);
    },
    [](unsigned target, unsigned attachment, unsigned renderbufferTarget, unsigned renderbuffer) {
        glFramebufferRenderbuffer(target, attachment, renderbufferTarget, renderbuffer);
    },
    [](int count, const unsigned* buffers) { glDrawBuffers(count, buffers); },
    [](int x, int y, int width, int height) { glViewport(x, y, width, height); },
    [](unsigned name, int value) { glPixelStorei(name, value); },
};

// The edges of the polygons of a triangle, fan, strip or quad list of count indices (index(i):
// the i-th vertex) as line pairs, each polygon's edges in its own vertex order as GL's line
// polygon mode walks them: a strip's odd triangles are (i + 1, i, i + 2), quads keep four edges.
template <typename Index>
std::vector<GLuint> wireframeLines(Primitive primitive, int count, Index index) {
    // Holds two entries per edge: a triangle adds 6, a quad 8. Edges shared by neighbouring
    // polygons are listed once for each polygon.
    std::vector<GLuint> lines;
    // Corners are positions in the list being drawn; index() turns them into vertex numbers only
    // when they are stored, so the same code serves indexed and plain draws.
    auto polygon = [&](std::initializer_list<int> corners) {
        const int* c = corners.begin();
        const int n = int(corners.size());
        for (int k = 0; k < n; ++k) {
            lines.push_back(index(c[k]));
            // The modulo closes the outline: corners {0, 1, 2} give the pairs 0-1, 1-2 and 2-0.
            lines.push_back(index(c[(k + 1) % n]));
        }
    };
    switch (primitive) {
    case PRIM_TRIANGLES:
        // The bound drops an incomplete last triangle, as GL does: with count 7 only i = 0 and i =
        // 3 pass.
        for (int i = 0; i + 3 <= count; i += 3) polygon({i, i + 1, i + 2});
        break;
    case PRIM_TRIANGLE_FAN:
        // All triangles share corner 0: count 5 gives (0,1,2), (0,2,3) and (0,3,4), and a count
        // below 3 gives nothing.
        for (int i = 1; i + 2 <= count; ++i) polygon({0, i, i + 1});
        break;
    case PRIM_TRIANGLE_STRIP:
        for (int i = 0; i + 3 <= count; ++i) {
            // Swapping the first two corners of odd triangles keeps the winding of the whole strip
            // the same: four vertices give (0,1,2) and (2,1,3).
            if (i % 2 == 0)
                polygon({i, i + 1, i + 2});
            else
                polygon({i + 1, i, i + 2});
        }
        break;
    case PRIM_QUADS:
        // The diagonal of the triangle split is left out, so a wireframe quad shows four edges.
        for (int i = 0; i + 4 <= count; i += 4) polygon({i, i + 1, i + 2, i + 3});
        break;
    // Lines and points have no polygon edges. drawWireframe turns them away beforehand, so they
    // are drawn the ordinary way.
    default:
        break;
    }
    return lines;
}

// A quad list of count indices as triangles (a, b, c) and (a, c, d), the split drawQuads makes.
template <typename Index>
std::vector<GLuint> quadTriangles(int count, Index index) {
    std::vector<GLuint> triangles;
    // Six indices for every four: positions 4 to 7 give 4,5,6 and 4,6,7. One to three left-over
    // positions at the end are dropped.
    for (int i = 0; i + 4 <= count; i += 4)
        for (int k : {0, 1, 2, 0, 2, 3}) triangles.push_back(index(i + k));
    return triangles;
}

// Finds name as a whole word in a space-separated list; a null list counts as having no
// extensions.
bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    // A hit inside a longer word must not count, so both neighbours are checked and the search
    // goes on behind it. For example, "EXT_texture_filter_anisotropic" is found within its
    // GL_-prefixed form but rejected because the character before it is '_', which is why the
    // callers ask for each spelling separately.
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + length, name))
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    return false;
}

}  // namespace

// Needs its ES context to be current, since it loads the entry points, queries limits and builds
// the two fixed-function programs straight away.
GlesRenderer::GlesRenderer(DeviceContextHandle deviceContext, GLContextHandle renderingContext)
    : GlRendererBase(deviceContext, renderingContext, stateCalls) {
    // Comes before any other GL call in this body, because they all go through the pointers it
    // fills.
    loadGlesEntryPoints();
    // Starts at 1 so that a query which writes nothing still leaves one render target.
    GLint drawBuffers = 1;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    setRenderTargetLimit(drawBuffers);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Emscripten names WebGL's extensions with a GL_ prefix.
    s3tcSupported = hasExtension(extensions, "GL_EXT_texture_compression_s3tc") ||
                    hasExtension(extensions, "GL_WEBGL_compressed_texture_s3tc") ||
                    hasExtension(extensions, "WEBGL_compressed_texture_s3tc");
    // The limit is asked for only when the extension is listed: without it the enum is unknown to
    // GL and the query would raise an error.
    if (hasExtension(extensions, "GL_EXT_texture_filter_anisotropic") ||
        hasExtension(extensions, "EXT_texture_filter_anisotropic"))
        glGetIntegerv(0x84FF /* GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT */, &maxAnisotropy);
    // An anisotropy of 1 means plain filtering, so it is the floor when the extension is absent or
    // reports less.
    if (maxAnisotropy < 1) maxAnisotropy = 1;

    cache.startContext();

    // The qualified name fixes the call to this class's version, the one a virtual call would
    // reach during construction anyway.
    GlesRenderer::resetStateCache();
    for (int i = 0; i < MAX_VERTEX_STREAMS; ++i) streamFormats[i] = -1;
    // A failed build leaves an empty record. sendProgramForDraw recognises it by its zero program
    // name and returns null instead of selecting it.
    if (!buildProgram(plainProgram, fixedVertex, fixedFragment, 0, 0, nullptr, nullptr, nullptr, 0))
        plainProgram = ShaderRecord{};
    if (!buildProgram(texturedProgram, fixedVertex, fixedFragment, 0, 0, fixedTexturedHeader, nullptr, nullptr, 0))
        texturedProgram = ShaderRecord{};
}

// Also makes GL calls throughout, so the context must still be current. The selections are cleared
// and sent to GL first, so that the objects are let go before they are deleted.
GlesRenderer::~GlesRenderer() {
    clearSelection(RESET_ALL);
    commit();
    sendAllBindings();
    // GL only marks a program for deletion while it is in use; unbinding it lets freeProgram
    // delete it at once.
    glUseProgram(0);
    for (int i = 0; i < shaders.count; ++i) freeProgram(shaders[i]);
    freeProgram(plainProgram);
    freeProgram(texturedProgram);
    // Names of 0 need no test here, as glDeleteBuffers ignores them.
    for (int i = 0; i < vertexBuffers.count; ++i) glDeleteBuffers(1, &vertexBuffers[i].glName);
    for (int i = 0; i < indexBuffers.count; ++i) glDeleteBuffers(1, &indexBuffers[i].glName);
    for (unsigned& b : streamBuffers)
        if (b != 0) glDeleteBuffers(1, &b);
    if (quadIndexBuffer != 0) glDeleteBuffers(1, &quadIndexBuffer);
    // The index lists cached by drawIndexList each own a GL buffer.
    for (auto& entry : indexLists) glDeleteBuffers(1, &entry.second.buffer);
    for (int i = 0; i < textures.count; ++i) releaseTexture(i);
    if (cache.framebufferObject != 0) glDeleteFramebuffers(1, &cache.framebufferObject);
}

// Leaves the record empty, so the GL names in it can't be deleted a second time through it. The
// tables go first, while the record still refers to them.
void GlesRenderer::freeProgram(ShaderRecord& s) {
    freeProgramTables(s);
    // A shader still attached to a program is only marked here and disappears when the program is
    // deleted below.
    if (s.vertexShader != 0) glDeleteShader(s.vertexShader);
    if (s.fragmentShader != 0) glDeleteShader(s.fragmentShader);
    if (s.program != 0) glDeleteProgram(s.program);
    s = ShaderRecord{};
}

// Sets the cache to "nothing bound" without sending GL any bindings itself, so it is right only
// when GL's own state matches that or is about to be set again. -1 stands for no handle
// throughout.
void GlesRenderer::resetStateCache() {
    Renderer::resetStateCache();
    for (int i = 0; i < MAX_TEXTURE_UNITS; ++i) currentTextures[i] = sentTextures[i] = -1;
    sentVertexFormat = sentIndexBuffer = -1;
    for (int i = 0; i < MAX_VERTEX_STREAMS; ++i) {
        sentVertexBuffers[i] = -1;
        sentOffsets[i] = 0;
    }
    cache.forget();
}

// Sends everything that is still pending before the switch, so the new timing starts with GL
// holding the current bindings.
void GlesRenderer::setBindTiming(BindTiming timing) {
    sendAllBindings();
    bindTiming = timing;
}

// Does nothing under AtBind. Otherwise it sends textures for the current shader, then the format,
// the streams and the index buffer, in the same order as prepareDraw but without selecting a
// program or uploading constants.
void GlesRenderer::sendBindings() {
    if (bindTiming == BindTiming::AtBind) return;
    sendTexturesForDraw(currentShader == -1 ? nullptr : &shaders[currentShader]);
    sendVertexFormat();
    // No draw is known at this point, so the vertex end is 0; prepareDraw passes the real one.
    for (int stream = 0; stream < MAX_VERTEX_STREAMS; ++stream) sendVertexBuffer(stream, 0);
    sendIndexBuffer();
}

// Unlike sendBindings this ignores the timing and goes through every texture unit, whether or not
// the current shader samples it. setBindTiming and the destructor rely on that.
void GlesRenderer::sendAllBindings() {
    for (int unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) sendSampledUnit(unit);
    sendVertexFormat();
    for (int stream = 0; stream < MAX_VERTEX_STREAMS; ++stream) sendVertexBuffer(stream, 0);
    sendIndexBuffer();
}

// ---- fixed-function state and 2D drawing

void GlesRenderer::begin2D(float left, float right, float top, float bottom) {
    // glOrtho(left, right, bottom, top, -1, 1), row-major as the renderer's constants are.
    mat4 m{};
    // For a range of 0 to 800 across and 0 at the top to 600 at the bottom, m[0] is 0.0025 and
    // m[3] is -1, so x = 0 lands on -1 and x = 800 on 1. left and right must differ, and so must
    // top and bottom, or these terms divide by zero.
    m.m[0] = 2 / (right - left);
    m.m[3] = -(right + left) / (right - left);
    // In the same example m[5] is -1/300 and m[7] is 1, so y = 0 lands on 1, the upper edge, and y
    // = 600 on -1.
    m.m[5] = 2 / (top - bottom);
    m.m[7] = -(top + bottom) / (top - bottom);
    m.m[10] = -1;
    m.m[15] = 1;
    // Only stored here; sendProgramForDraw hands it to the program at the next draw, so it stays
    // in force until the next begin2D.
    fixedMatrix = m;
}


void GlesRenderer::draw2D(Primitive primitive, int vertexCount, const vec4* colour) {
    // A null colour means opaque white, which leaves texture colours unchanged. The value is kept,
    // so later fixed-function draws that don't come through draw2D use it too.
    fixedColour = colour != nullptr ? *colour : vec4{1, 1, 1, 1};
    drawArrays(primitive, 0, vertexCount);
}

// ---- draw calls

const ShaderRecord* GlesRenderer::sendProgramForDraw() {
    ShaderRecord* s = nullptr;
    if (currentShader != -1) {
        s = &shaders[currentShader];
    } else {
        // Fixed-function: unit 0's 2D texture modulated by the colour, or the colour alone.
        const TextureHandle t = currentTextures[0];
        // Only a 2D texture on unit 0 selects the textured program, whose sampler is a sampler2D;
        // a cube map there falls back to the plain colour.
        s = t != -1 && textures[t].target == GL_TEXTURE_2D ? &texturedProgram : &plainProgram;
    }
    if (s->program == 0) return nullptr;
    // sentProgram remembers the last program selected, so consecutive draws with the same shader
    // skip glUseProgram. Code that calls glUseProgram elsewhere has to keep it in step.
    if (s->program != sentProgram) {
        glUseProgram(s->program);
        sentProgram = s->program;
    }
    // The fixed colour and matrix, where the program reads them, through the constant shadows:
    // an unchanged value sends nothing. Constants set after commit go with them.
    setUniformBytes(*s, "velmo_Color", &fixedColour.x, 16);
    setUniformBytes(*s, "velmo_ModelViewProjectionMatrix", fixedMatrix.m, 64);
    // Has to follow glUseProgram, because the glUniform calls write to the program in use.
    uploadConstants(*s);
    return s;
}

// Brings GL up to date for one draw; drawArrays and drawIndexed call it before anything else
// touches GL. vertexEnd is one past the last vertex the draw reads: a draw of 6 vertices from
// vertex 10 passes 16.
void GlesRenderer::prepareDraw(int vertexEnd) {
    sendTexturesForDraw(sendProgramForDraw());
    sendVertexFormat();
    for (int stream = 0; stream < MAX_VERTEX_STREAMS; ++stream) sendVertexBuffer(stream, vertexEnd);
    sendIndexBuffer();
}

// Wireframe is tried first because it handles quads as well, with all four edges; only filled
// quads reach drawQuads. The call counts as one draw whichever path it takes, even if no primitive
// results.
void GlesRenderer::drawArrays(Primitive primitive, int firstVertex, int vertexCount) {
    prepareDraw(firstVertex + vertexCount);
    if (drawWireframe(primitive, -1, firstVertex, vertexCount)) {
        // the polygons' edges are drawn
    } else if (primitive == PRIM_QUADS) {
        drawQuads(firstVertex, vertexCount);
    } else {
        glDrawArrays(primitiveToGles[primitive], firstVertex, vertexCount);
    }
    ++drawCallCount;
}

// Draws quads through one shared index buffer that numbers the quads from vertex 0 and is enlarged
// on demand, so later draws within its range reuse it.
void GlesRenderer::drawQuads(int firstVertex, int vertexCount) {
    const int quads = vertexCount / 4;
    // Leaves before any binding is touched when there isn't one whole quad.
    if (quads == 0) return;
    if (quadIndexBuffer == 0) glGenBuffers(1, &quadIndexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndexBuffer);
    // Despite its name, quadIndexCount is the number of vertices the list covers, not the number
    // of indices in it.
    if (quadIndexCount < vertexCount + firstVertex) {
        const int total = firstVertex + vertexCount;
        std::vector<GLuint> indices;
        indices.reserve(std::size_t(total / 4) * 6);
        // Starts at quad 0 rather than at firstVertex, so that one list can serve draws with
        // different starting points.
        for (int q = 0; q < total / 4; ++q) {
            const GLuint v = GLuint(q * 4);
            for (GLuint k : {v, v + 1, v + 2, v, v + 2, v + 3}) indices.push_back(k);
        }
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLuint)), indices.data(),
                     GL_STATIC_DRAW);
        quadIndexCount = total - total % 4;
    }
    // The offset is in bytes, six 4-byte indices per quad skipped. For 8 vertices from vertex 8 it
    // is 2 * 6 * 4 = 48, and the 12 indices read there cover vertices 8 to 15.
    glDrawElements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::size_t(firstVertex / 4) * 6 * sizeof(GLuint)));
    // Puts back the buffer sentIndexBuffer records; otherwise sendIndexBuffer could take it for
    // still bound and a later indexed draw would read the quad list.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sentIndexBuffer < 0 ? 0 : indexBuffers[sentIndexBuffer].glName);
}

// Returns true when it has taken over the draw, so the caller must not draw again. The comparison
// relies on the polygon primitives coming no later than PRIM_QUADS in the enum. A buffer of -1
// means a draw without indices, with first counting vertices instead of indices.
bool GlesRenderer::drawWireframe(Primitive primitive, IndexBufferHandle buffer, int first, int count) {
    if (cache.fillMode != FILL_WIREFRAME || primitive > PRIM_QUADS) return false;
    drawIndexList(true, primitive, buffer, first, count);
    return true;
}

// Draws a range as line pairs or as triangles, using an index list made on first use and kept in a
// GL buffer. It changes the element buffer binding but not the vertex attributes, so prepareDraw
// must have run already.
void GlesRenderer::drawIndexList(bool lines, Primitive primitive, IndexBufferHandle buffer, int first, int count) {
    // Everything that shapes the list is in the key, so a range drawn both as wireframe and as
    // filled quads gets two entries. A draw whose range changes each time adds a new buffer each
    // time, and the destructor deletes them.
    const std::array<int, 5> key{buffer, int(primitive), first, count, lines ? 1 : 0};
    auto found = indexLists.find(key);
    if (found == indexLists.end()) {
        auto build = [&](int n, auto index) {
            return lines ? wireframeLines(primitive, n, index) : quadTriangles(n, index);
        };
        std::vector<GLuint> list;
        if (buffer == -1) {
            // Without an index buffer the vertex numbers are simply consecutive: first = 8 turns
            // positions 0, 1, 2 into 8, 9, 10.
            list = build(count, [&](int i) { return GLuint(first + i); });
        } else {
            // The indices are read from a CPU copy, as ES 3.0 has no glGetBufferSubData to read
            // them back from GL.
            const std::vector<unsigned char>& copy = indexCopies[std::size_t(buffer)];
            const int indexSize = indexBuffers[buffer].indexSize;
            // Indices past the end of the buffer draw nothing (GL would fail the draw).
            const int available = int(copy.size() / std::size_t(indexSize)) - first;
            // With 12 bytes of 2-byte indices and first = 4, two indices are available, so a
            // request for 6 is cut to 2 and yields no polygon. A start beyond the end makes
            // available negative and counts as 0, and a negative start draws nothing.
            const int n = first < 0 ? 0 : std::min(count, std::max(available, 0));
            list = build(n, [&](int i) {
                const unsigned char* at = copy.data() + std::size_t(first + i) * std::size_t(indexSize);
                if (indexSize == 2) {
                    std::uint16_t v;
                    // Copied out bytewise because the byte array is not promised to be aligned for
                    // wider integers. Both widths end up as GLuint, so the finished list is always
                    // drawn as GL_UNSIGNED_INT.
                    std::memcpy(&v, at, 2);
                    return GLuint(v);
                }
                std::uint32_t v;
                std::memcpy(&v, at, 4);
                return GLuint(v);
            });
        }
        IndexList made{0, int(list.size())};
        glGenBuffers(1, &made.buffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, made.buffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list.size() * sizeof(GLuint)), list.data(), GL_STATIC_DRAW);
        // Empty lists are stored as well, so a range without a whole polygon isn't worked out
        // again at every draw.
        found = indexLists.emplace(key, made).first;
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, found->second.buffer);
    }
    // The null pointer is byte offset 0 in the bound list, not client memory.
    if (found->second.count > 0)
        glDrawElements(lines ? GL_LINES : GL_TRIANGLES, found->second.count, GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sentIndexBuffer < 0 ? 0 : indexBuffers[sentIndexBuffer].glName);
}

// firstVertex and vertexCount only tell prepareDraw how far the vertices reach; they are not added
// to the indices, which must already be numbered from the start of the streams.
void GlesRenderer::drawIndexed(Primitive primitive, int firstIndex, int indexCount, int firstVertex, int vertexCount) {
    RENDERER_CHECK(currentIndexBuffer != -1);
    // Without an index buffer nothing is prepared or counted, and the lookups below never see a
    // handle of -1.
    if (currentIndexBuffer < 0) return;
    prepareDraw(firstVertex + vertexCount);
    const int indexSize = indexBuffers[currentIndexBuffer].indexSize;
    if (drawWireframe(primitive, currentIndexBuffer, firstIndex, indexCount)) {
        // the polygons' edges are drawn
    } else if (primitive == PRIM_QUADS) {
        // ES has no quads: the buffer's quads as triangles, from its CPU copy.
        drawIndexList(false, primitive, currentIndexBuffer, firstIndex, indexCount);
    } else {
        // GL takes the start as a byte offset into the bound buffer: index 100 with 2-byte indices
        // is byte 200. Widening firstIndex before the multiplication keeps large offsets from
        // overflowing int where pointers are 64 bits wide.
        glDrawElements(primitiveToGles[primitive], indexCount, indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(intptr_t(firstIndex) * indexSize));
    }
    ++drawCallCount;
}

// Resource tables and records: growth, handles, the records the creation calls fill, the GL
// calls that uploads and releases make, construction and destruction.
#include "image/ImageOperations.h"
#include "render/Extensions.h"
#include "tests/render/RendererFixture.h"
#include "util/ErrorMessage.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using Calls = std::vector<std::string>;

// Seventeen records are the fewest that show both doublings: capacity is 8 up to the eighth, 16
// from the ninth and 32 at the seventeenth.
TEST(ResourceArray, GrowsTo8ThenDoublesAndHandsOutIndices) {
    ResourceArray<DepthStateRecord> table;
    for (int i = 0; i < 17; ++i) {
        // The index is stored in the record as a tag. Reading 16 back from the last slot shows
        // that index and record still agree after the growth.
        EXPECT_EQ(table.append(DepthStateRecord{i, true, false}), i);
        EXPECT_EQ(table.capacity, i < 8 ? 8 : i < 16 ? 16 : 32) << i;
    }
    EXPECT_EQ(table.count, 17);
    EXPECT_EQ(table[16].function, 16);
    // The count itself is the first index out of range, and -1 is the handle that stands for none.
    EXPECT_FALSE(table.contains(17));
    EXPECT_FALSE(table.contains(-1));
    table.release();
}

// Each test gets a new renderer from the fixture, so handles and table counts start from 0.
// Several checks rely on that.
class RendererTables : public RendererTest {};

TEST_F(RendererTables, VertexFormatsNumberTheirSlotsAndStrides) {
    // One stream with sizes 12 + 8 + 12 + 12 + 12 = 56. Tangent and binormal take numbered slots
    // like the generic attributes, so slots 1 to 4 start at 12, 20, 32 and 44.
    const VertexAttribDesc demo[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 3},  {0, ATTR_GENERIC, ATTRFMT_FLOAT, 2},
                                     {0, ATTR_TANGENT, ATTRFMT_FLOAT, 3}, {0, ATTR_BINORMAL, ATTRFMT_FLOAT, 3},
                                     {0, ATTR_GENERIC, ATTRFMT_FLOAT, 3}};
    // The reference points into the table, so the record is checked before another format is
    // created, which could make the table grow.
    const VertexFormatRecord& d = renderer->vertexFormats[renderer->createVertexFormat(demo, 5, -1)];
    EXPECT_EQ(d.vertexSize[0], 56);
    EXPECT_EQ(d.genericCount, 5);
    EXPECT_EQ(d.generic[0].size, 0);  // left to the position
    const int offsets[] = {12, 20, 32, 44};
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(d.generic[i].offset, offsets[i - 1]) << i;

    // Offsets run separately in each stream: stream 0 holds 4 + 8 = 12 bytes and stream 1 holds 12
    // + 4 = 16. Texture coordinates are numbered in the order of this list across both, so the
    // first is in stream 1 at 12 and the second in stream 0 at 4.
    const VertexAttribDesc noPosition[] = {{0, ATTR_GENERIC, ATTRFMT_UBYTE, 4}, {1, ATTR_NORMAL, ATTRFMT_FLOAT, 3},
                                           {1, ATTR_TEXCOORD, ATTRFMT_HALF, 2}, {0, ATTR_TEXCOORD, ATTRFMT_FLOAT, 2}};
    const VertexFormatRecord& n = renderer->vertexFormats[renderer->createVertexFormat(noPosition, 4, -1)];
    EXPECT_EQ(n.generic[0].size, 4);  // numbered from 0 without a position
    EXPECT_EQ(n.genericCount, 1);
    EXPECT_EQ(n.vertexSize[0], 12);
    EXPECT_EQ(n.vertexSize[1], 16);
    EXPECT_EQ(n.texCoordCount, 2);
    EXPECT_EQ(n.texCoord[0].stream, 1);
    EXPECT_EQ(n.texCoord[0].offset, 12);
    EXPECT_EQ(n.texCoord[1].offset, 4);

    const VertexAttribDesc plain[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 2}, {0, ATTR_TEXCOORD, ATTRFMT_FLOAT, 2}};
    const VertexFormatRecord& p = renderer->vertexFormats[renderer->createVertexFormat(plain, 2, -1)];
    EXPECT_EQ(p.vertexSize[0], 16);
    EXPECT_EQ(p.texCoord[0].offset, 8);
    EXPECT_EQ(renderer->vertexFormats.count, 3);
}

TEST_F(RendererTables, SamplerAndBlendRecordsFollowTheirTables) {
    struct Row {
        Filter filter;
        GLenum min, mag;
        bool anisotropic;
    };
    const Row rows[] = {{FILTER_NEAREST, GL_NEAREST, GL_NEAREST, false},
                        {FILTER_LINEAR, GL_LINEAR, GL_LINEAR, false},
                        {FILTER_BILINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, false},
                        {FILTER_TRILINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, false},
                        {FILTER_BILINEAR_ANISO, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, true},
                        {FILTER_TRILINEAR_ANISO, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true}};
    // The anisotropic rows need a context that offers more than 1. With a maximum of 1 they could
    // not be told from the others.
    EXPECT_GT(renderer->maxAnisotropy, 1);
    for (const Row& row : rows) {
        // Clamping is asked for in S and not in T, so wrap settings that were swapped or shared
        // would fail below.
        const SamplerStateRecord& s = renderer->samplerStates[renderer->createSamplerState(row.filter, true, false, true, 0.5f)];
        EXPECT_EQ(s.minFilter, int(row.min)) << row.filter;
        EXPECT_EQ(s.magFilter, int(row.mag)) << row.filter;
        EXPECT_EQ(s.maxAnisotropy, row.anisotropic ? renderer->maxAnisotropy : 1) << row.filter;
        EXPECT_EQ(s.wrapS, int(GL_CLAMP_TO_EDGE));
        EXPECT_EQ(s.wrapT, int(GL_REPEAT));
        EXPECT_FLOAT_EQ(s.lodBias, 0.5f);
    }
    // ONE and ZERO with addition simply replace the destination, so blending stays off. ONE and
    // ONE add to it and need blending on.
    EXPECT_FALSE(renderer->blendStates[renderer->createBlendState(BLEND_ONE, BLEND_ZERO, EQ_ADD, 0)].enabled);
    EXPECT_TRUE(renderer->blendStates[renderer->createBlendState(BLEND_ONE, BLEND_ONE, EQ_ADD, 15)].enabled);
    EXPECT_GE(renderer->maxRenderTargets, 1);
    EXPECT_LE(renderer->maxRenderTargets, 8);
}

TEST_F(RendererTables, UploadsUseTheFormatTableAndEveryLevel) {
    const SamplerHandle aniso = renderer->createSamplerState(FILTER_TRILINEAR_ANISO, false, false, false, 0);
    // A DXT1 cube map of 9 levels: 54 compressed faces of a sixth of each level's bytes.
    Image cube;
    // Nine levels run from 256 down to 1, and six faces of each make the 54 uploads.
    cube.allocate(DXT1, 256, 256, 0, 9);
    std::memset(cube.pixels, 0, std::size_t(cube.byteSize(0, 9)));
    const Calls cubeCalls = recordCalls([&] { renderer->createTexture(cube, aniso, 0); });
    const Calls faces = callsNamed(cubeCalls, "glCompressedTexImage2DARB");
    ASSERT_EQ(faces.size(), 54u);
    // Sizes count whole 4x4 blocks of 8 bytes: 64 * 64 * 8 = 32768 at level 0. The 1x1 level still
    // takes one full block, 8 bytes.
    EXPECT_EQ(faces[0], "glCompressedTexImage2DARB(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, 0, "
                        "GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 256, 256, 0, 32768, ptr)");
    EXPECT_EQ(faces[53], "glCompressedTexImage2DARB(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, 8, "
                         "GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, 1, 0, 8, ptr)");
    // Anisotropy applies to 2D textures only; a cube gets wrap S and T, filters, nothing more.
    EXPECT_EQ(callsNamed(cubeCalls, "glTexParameteri").size(), 4u);

    Image flat;
    const float value = 0.5f;
    // An image one row high becomes a 1D texture. The source stays 32-bit float, and
    // TEX_HALF_FLOAT changes only the internal format, leaving the conversion to GL.
    std::memcpy(flat.allocate(R32F, 1, 1, 1, 1), &value, 4);
    const Calls halfCalls = recordCalls([&] { renderer->createTexture(flat, aniso, TEX_HALF_FLOAT); });
    EXPECT_EQ(callsNamed(halfCalls, "glTexImage1D"),
              Calls{"glTexImage1D(GL_TEXTURE_1D, 0, " + std::to_string(GL_INTENSITY16F_ARB) +
                    ", 1, 0, GL_LUMINANCE, GL_FLOAT, ptr)"});
    // Wrap S and the two filters: a 1D texture has no T to set.
    EXPECT_EQ(callsNamed(halfCalls, "glTexParameteri").size(), 3u);

    Image planar;
    planar.allocate(RGBA8, 8, 8, 1, 1);
    std::memset(planar.pixels, 0, 256);
    const Calls anisoCalls = recordCalls([&] { renderer->createTexture(planar, aniso, 0); });
    EXPECT_EQ(callsNamed(anisoCalls, "glTexParameteri").back(),
              "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, " +
                  std::to_string(renderer->maxAnisotropy) + ")");

    // A compressed format can't be rendered into, so the caller gets -1 instead of a handle.
    EXPECT_EQ(renderer->createRenderTarget(16, 16, DXT5, aniso, 0), -1);
    for (int bits : {16, 24}) {
        const TextureHandle depth = renderer->createDepthTarget(8, 8, bits);
        // A depth target shares the texture table, but its glName is a renderbuffer, so it is
        // bound and queried through the renderbuffer calls.
        glp::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderer->textures[depth].glName);
        GLint internalFormat = 0;
        glp::glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT, &internalFormat);
        glp::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
        EXPECT_EQ(GLenum(internalFormat), bits == 24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16);
        EXPECT_EQ(renderer->textures[depth].width, 8);
    }
}

TEST_F(RendererTables, RenderTargetsOfEveryUncompressedFormatAllocate) {
    const SamplerHandle s = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
    struct Row {
        int format;
        unsigned flags;
        GLenum internalFormat;
    };
    // Some targets are stored in another format than the one asked for: TEX_HALF_FLOAT turns
    // RGBA32F into 16-bit floats, and RGBE8 becomes a float RGB target. The last two rows give
    // depth formats by number, cast when the target is created.
    const Row rows[] = {{RGBA8, 0, GL_RGBA8},
                        {RGBA16F, 0, GL_RGBA16F_ARB},
                        {RGBA32F, TEX_HALF_FLOAT, GL_RGBA16F_ARB},
                        {R32F, 0, GL_INTENSITY32F_ARB},
                        {RGB10A2, TEX_CUBEMAP, GL_RGB10_A2},
                        {RGBE8, 0, GL_RGB32F_ARB},
                        {21, 0, GL_DEPTH_COMPONENT16},
                        {22, 0, GL_DEPTH_COMPONENT24}};
    for (const Row& row : rows) {
        const int height = (row.flags & TEX_CUBEMAP) ? 8 : 4;  // cube faces are square
        const TextureHandle t = renderer->createRenderTarget(8, height, ImageFormat(row.format), s, row.flags);
        // Fatal, because t is used as a table index right below and -1 would be out of range.
        ASSERT_NE(t, -1);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << row.format;
        const TextureRecord& r = renderer->textures[t];
        EXPECT_EQ(r.width, 8);
        EXPECT_EQ(r.height, height);
        EXPECT_EQ(r.flags, row.flags);
        // GL answers level queries for a single face, not for the cube target as a whole. The
        // texture itself is still bound through r.target.
        const GLenum levelTarget = (row.flags & TEX_CUBEMAP) ? GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB : GL_TEXTURE_2D;
        glBindTexture(r.target, r.glName);
        GLint internalFormat = 0;
        glGetTexLevelParameteriv(levelTarget, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        glBindTexture(r.target, 0);
        EXPECT_EQ(GLenum(internalFormat), row.internalFormat) << row.format;
    }
}

TEST_F(RendererTables, ReleasingTwiceDeletesOnceAndKeepsTheSlot) {
    const SamplerHandle s = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
    Image image;
    image.allocate(RGBA8, 2, 2, 1, 1);
    const TextureHandle t = renderer->createTexture(image, s, 0);
    const TextureHandle d = renderer->createDepthTarget(4, 4, 24);
    const Calls calls = recordCalls([&] {
        for (int i = 0; i < 2; ++i) {
            renderer->releaseTexture(t);
            renderer->releaseTexture(d);
        }
    });
    // Four releases make two GL calls in all: the second release of each handle finds an emptied
    // record, whose target is 0, and makes none.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(callsNamed(calls, "glDeleteTextures").size(), 1u);
    EXPECT_EQ(callsNamed(calls, "glDeleteRenderbuffersEXT").size(), 1u);
    EXPECT_EQ(renderer->textures.count, 2);
    EXPECT_EQ(renderer->textures[t].target, 0u);
    // The new texture gets handle 2 although slots 0 and 1 are empty, so an old handle can't come
    // to mean a different texture.
    EXPECT_EQ(renderer->createTexture(image, s, 0), 2);  // slots are never reused
}

TEST_F(RendererTables, DestructionUnbindsThenDeletesInOrder) {
    // Sent at once, the committed texture is enabled on its unit and is disabled first; waiting
    // for a draw that never came, it never reached GL.
    struct Row {
        BindTiming timing;
        Calls unbinding;
    } rows[] = {
        {BindTiming::AtBind, {"glUseProgramObjectARB", "glActiveTextureARB", "glDisable"}},
        {BindTiming::AtDraw, {"glUseProgramObjectARB"}},
    };
    for (const Row& row : rows) {
        // The first pass uses up the fixture's renderer, so the second builds its own on the same
        // context. The pointer is set to null after each delete and never left dangling.
        if (renderer == nullptr) renderer = new GlRenderer(dc, context);
        renderer->setBindTiming(row.timing);
        const ShaderHandle shader =
            buildShader("void main() { gl_Position = gl_Vertex; }",
                        "uniform sampler2D Base; void main() { gl_FragColor = texture2D(Base, vec2(0.5)); }");
        const SamplerHandle s = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
        Image image;
        image.allocate(RGBA8, 2, 2, 1, 1);
        const TextureHandle t = renderer->createTexture(image, s, 0);
        renderer->createVertexBuffer(16, USAGE_STATIC, nullptr);
        renderer->createIndexBuffer(3, 2, USAGE_STATIC, nullptr);
        const TextureHandle target = renderer->createRenderTarget(4, 4, RGBA8, s, 0);
        // Binding the target and going back gives the renderer a framebuffer object to delete at
        // the end.
        renderer->bindRenderTargets(&target, 1, -1, nullptr);
        renderer->bindBackBuffer();
        renderer->selectShader(shader);
        renderer->selectTexture("Base", t);
        // The commit puts the program in use and the texture in the committed state. Without it
        // there would be nothing to unbind at destruction.
        renderer->commit();
        const Calls calls = recordCalls([&] {
            delete renderer;
            renderer = nullptr;
        });
        Calls names;
        // Only the names are compared, since the arguments hold GL names that may differ between
        // runs.
        for (const std::string& c : calls) names.push_back(c.substr(0, c.find('(')));
        Calls expected = row.unbinding;
        // Three shader objects, the vertex and index buffers, the sampled texture and the render
        // target, then the framebuffer.
        for (const char* c : {"glDeleteObjectARB", "glDeleteObjectARB", "glDeleteObjectARB", "glDeleteBuffersARB",
                              "glDeleteBuffersARB", "glDeleteTextures", "glDeleteTextures", "glDeleteFramebuffersEXT"})
            expected.push_back(c);
        EXPECT_EQ(names, expected) << (row.timing == BindTiming::AtBind ? "at bind" : "at draw");
    }
}

// ---- the image-loading helpers

namespace {
// Shared by the whole file because the handler is a plain function with no state of its own. It is
// cleared before each group of expected messages.
std::vector<std::string> loaderMessages;
void recordLoaderMessage(const char* text) { loaderMessages.push_back(text); }
}  // namespace

TEST_F(RendererTables, TextureLoadersReadCompleteAndReport) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path folder = fs::temp_directory_path() / ("velmo_loaders_" + std::to_string(getpid()));
    fs::create_directories(folder);
    Image height;
    uint8* h = height.allocate(R8, 16, 16, 1, 1);
    // A ramp that repeats in each row: 0, 16, 32 and so on to 240.
    for (int i = 0; i < 256; ++i) h[i] = uint8(i % 16 * 16);
    const std::string heightPath = (folder / "Height.dds").string();
    ASSERT_TRUE(height.writeDds(heightPath.c_str()));
    const ErrorMessageHandler previous = setErrorMessageHandler(recordLoaderMessage);
    loaderMessages.clear();
    const SamplerHandle s = renderer->createSamplerState(FILTER_TRILINEAR, false, false, false, 0);

    struct Row {
        bool normalMap, mipmaps;
        size_t levels;
        GLenum internalFormat;
    };
    // A full chain for 16x16 has 5 levels: 16, 8, 4, 2 and 1. The R8 file loads as intensity,
    // while the normal map made from it is RGBA8.
    const Row rows[] = {{false, true, 5, GL_INTENSITY8}, {false, false, 1, GL_INTENSITY8}, {true, true, 5, GL_RGBA8}};
    for (const Row& row : rows) {
        TextureHandle t = -1;
        const Calls calls = recordCalls([&] {
            t = row.normalMap ? renderer->loadNormalMapTexture(heightPath.c_str(), RGBA8, row.mipmaps, s, 1.0f, 2.0f, 0)
                              : renderer->loadTexture(heightPath.c_str(), row.mipmaps, s, 0);
        });
        EXPECT_NE(t, -1);
        const Calls uploads = callsNamed(calls, "glTexImage2D");
        EXPECT_EQ(uploads.size(), row.levels) << row.normalMap << row.mipmaps;
        // The internal format is followed by width and height in the recorded call, so this text
        // matches the format argument and not a number elsewhere.
        EXPECT_NE(uploads[0].find(", " + std::to_string(row.internalFormat) + ", 16, 16"), std::string::npos)
            << uploads[0];
    }
    EXPECT_TRUE(loaderMessages.empty());
    const std::string missing = (folder / "Missing.dds").string();
    EXPECT_EQ(renderer->loadTexture(missing.c_str(), true, s, 0), -1);
    EXPECT_EQ(renderer->loadNormalMapTexture(missing.c_str(), RGBA8, true, s, 1, 2, 0), -1);
    // One message from each loader. Nothing was reported up to here, so the list holds exactly
    // these two.
    EXPECT_EQ(loaderMessages, (std::vector<std::string>(2, "Couldn't open \"" + missing + "\": No such file or directory")));

    // Pixels that are no heights, and an RGBE8 image whose decoded colours can't be held (its
    // sizes claimed over a one-byte block: the refusal comes before any pixel is read): -1, the
    // reason, and nothing uploaded.
    Image wide;
    wide.allocate(RGBA16, 4, 4, 1, 1);
    std::fill(wide.pixels, wide.pixels + wide.byteSize(0, 1), uint8(0));
    const std::string widePath = (folder / "Wide.dds").string();
    ASSERT_TRUE(wide.writeDds(widePath.c_str()));
    loaderMessages.clear();
    EXPECT_EQ(renderer->loadNormalMapTexture(widePath.c_str(), RGBA8, false, s, 1, 2, 0), -1);
    Image huge;
    huge.assign(static_cast<uint8*>(std::malloc(1)), RGBE8, 16384, 16384, 1, 1, true);
    // Starts as a valid handle, so the -1 checked below must come from createTexture.
    TextureHandle t = 0;
    const Calls calls = recordCalls([&] { t = renderer->createTexture(huge, s, 0); });
    EXPECT_EQ(t, -1);
    EXPECT_TRUE(callsNamed(calls, "glTexImage2D").empty());
    // Decoded colours take three floats per pixel: 16384 * 16384 * 12 = 3221225472 bytes, more
    // than a signed 32-bit size can hold.
    EXPECT_EQ(loaderMessages,
              (std::vector<std::string>{"Couldn't load \"" + widePath + "\": a height map holds R8, RGB8 or RGBA8 pixels, not RGBA16",
                                        "Couldn't upload a 16384x16384 RGBE8 texture: not enough memory for its 3221225472 bytes "
                                        "of decoded colours"}));
    // The handler is global to the program, so the former one is put back for the tests that
    // follow.
    setErrorMessageHandler(previous);
    fs::remove_all(folder);
}

// Caller errors the renderer does not handle are caught in every build (this test is built with
// NDEBUG, as the library is).
TEST_F(RendererTables, CallerErrorsAbortInEveryBuild) {
    // In this style the child process runs the test binary again from its start and builds its own
    // context, instead of carrying on from a fork of a process that may hold driver threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nothing has been created or selected yet, so handle 3 names no shader. Each abort happens in
    // a child process, which leaves this renderer usable for the next check.
    EXPECT_DEATH(renderer->selectShader(3), "caller error");
    EXPECT_DEATH(renderer->selectTexture("Base", 0), "caller error");
    EXPECT_DEATH(renderer->drawIndexed(PRIM_TRIANGLES, 0, 3, 0, 3), "caller error");
    EXPECT_DEATH(renderer->selectVertexBuffer(8, -1, 0), "caller error");
}

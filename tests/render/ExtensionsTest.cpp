// The extension loader: the search rule, version parsing, WGL flags, and the real Mesa context.
#include "render/Extensions.h"

#include "tests/render/GLTestContext.h"

#include <gtest/gtest.h>

using namespace glp;

// Each row is one list and name with the expected answer. Together they pin down which neighbours
// of a match count: what follows the name decides, and a rejected occurrence must not end the
// search.
TEST(IsExtensionSupported, FollowsTheSearchRule) {
    struct Case {
        const char* list;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        // The only occurrence is followed by an underscore, and no later one by a space or the end.
        {"GL_ARB_multitexture GL_ARB_shadow_ambient GL_EXT_fog_coord", "GL_ARB_shadow", false},
        {"GL_ARB_shadow_ambient GL_ARB_shadow", "GL_ARB_shadow", true},  // the later occurrence, at the end
        {"GL_ARB_shadow_ambient GL_ARB_shadow GL_EXT_x", "GL_ARB_shadow", true},
        {"GL_ARB_multitexture GL_EXT_fog_coord", "GL_EXT_fog_coord", true},  // last entry, no trailing space
        {"GL_EXT_fog_coord ", "GL_EXT_fog_coord", true},
        {"GL_ARB_multitexture", "GL_ARB_multi", false},
        {"XGL_ARB_shadow", "GL_ARB_shadow", true},  // the character before is not examined
        {"", "GL_ARB_shadow", false},
        {nullptr, "GL_ARB_shadow", false},
    };
    // The null list is replaced by a printable text in the failure message, while the function
    // itself still receives the null pointer.
    for (const Case& c : cases) EXPECT_EQ(isExtensionSupported(c.list, c.name), c.found) << (c.list ? c.list : "(null)");
}

TEST(ParseGLVersion, ReadsMajorMinorAndRelease) {
    struct Case {
        const char* text;
        int major, minor, release;
    };
    const Case cases[] = {
        {"1.5.0 NVIDIA 53.03", 1, 5, 0},
        {"2.0", 2, 0, 0},
        {"2.1.3", 2, 1, 3},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5, 0},
        {"1.2 Mesa", 1, 2, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 exposes a number the parser leaves unwritten: "2.0" has no release
        // part, yet release must come back as 0.
        int major = -1, minor = -1, release = -1;
        parseGLVersion(c.text, major, minor, release);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(release, c.release) << c.text;
    }
}

class ExtensionLoading : public GLTestContext {};

// The fixture's context stays current throughout, but the flags must follow the string passed in.
// The second call raises the version on the same context, so the flags have to be worked out again
// on each call.
TEST_F(ExtensionLoading, VersionFlagsFollowTheVersionString) {
    initExtensionsFromLists(nullptr, "GL_ARB_multitexture", "1.5.0 Vendor text");
    EXPECT_EQ(GLMajorVersion, 1);
    EXPECT_EQ(GLMinorVersion, 5);
    EXPECT_EQ(GLReleaseVersion, 0);
    const bool upTo15[] = {GL_1_1_supported, GL_1_2_supported, GL_1_3_supported, GL_1_4_supported, GL_1_5_supported};
    for (bool flag : upTo15) EXPECT_TRUE(flag);
    EXPECT_FALSE(GL_2_0_supported);

    initExtensionsFromLists(nullptr, "GL_ARB_multitexture", "2.0");
    const bool all[] = {GL_1_1_supported, GL_1_2_supported, GL_1_3_supported,
                        GL_1_4_supported, GL_1_5_supported, GL_2_0_supported};
    for (bool flag : all) EXPECT_TRUE(flag);
    // The list names only GL_ARB_multitexture, so it is the version string "2.0" that accounts for
    // this entry point.
    EXPECT_NE(glUseProgram, nullptr);
}

// The null first argument stands for an absent WGL list. WGL names are then looked up in the GL
// list, and those missing from it must read false even though the fixture has already loaded the
// context's real extensions.
TEST_F(ExtensionLoading, WGLFlagsComeFromTheGLListWithoutAWGLList) {
    initExtensionsFromLists(nullptr, "GL_ARB_multitexture WGL_ARB_pixel_format WGL_ARB_multisample", "1.1");
    EXPECT_TRUE(WGL_ARB_pixel_format_supported);
    EXPECT_TRUE(WGL_ARB_multisample_supported);
    EXPECT_FALSE(WGL_ARB_pbuffer_supported);
    EXPECT_FALSE(WGL_EXT_swap_control_supported);
    EXPECT_TRUE(GL_ARB_multitexture_supported);
    EXPECT_FALSE(GL_ARB_shader_objects_supported);
    EXPECT_FALSE(GL_1_2_supported);
}

TEST_F(ExtensionLoading, SharedFlagsAndSharedEntryPoints) {
    // The fixture has already run initExtensions, which may have filled these pointers. Clearing
    // them makes the non-null checks below prove that this call loaded them.
    glVertexAttribPointerARB = nullptr;
    glBlendEquationEXT = nullptr;
    // The vertex attributes come with the vertex program alone; glBlendEquationEXT with subtract alone.
    initExtensionsFromLists(nullptr, "GL_ARB_vertex_program GL_EXT_blend_subtract GL_EXT_texture_edge_clamp", "1.1");
    // The flag without a vendor prefix is set by the EXT spelling alone.
    EXPECT_TRUE(GL_texture_edge_clamp_supported);
    EXPECT_NE(glVertexAttribPointerARB, nullptr);
    EXPECT_NE(glBlendEquationEXT, nullptr);
    // Loading a shared entry point must not switch on the flag of the other extension that uses
    // it.
    EXPECT_FALSE(GL_ARB_vertex_shader_supported);
}

// Unlike the tests with literal lists, this one takes lists and version from the device context,
// so its result depends on the installed driver.
TEST_F(ExtensionLoading, MesaContextHasWhatTheRendererNeeds) {
    initExtensions(dc);
    EXPECT_TRUE(GL_ARB_shader_objects_supported);
    EXPECT_TRUE(GL_ARB_shading_language_100_supported);
    EXPECT_TRUE(GL_ARB_fragment_shader_supported);
    EXPECT_TRUE(GL_ARB_vertex_shader_supported);
    EXPECT_TRUE(GL_EXT_framebuffer_object_supported);
    EXPECT_TRUE(GL_2_0_supported);
    EXPECT_TRUE(WGL_ARB_extensions_string_supported);
    EXPECT_TRUE(WGL_ARB_pixel_format_supported);
    EXPECT_NE(glCreateShaderObjectARB, nullptr);
    EXPECT_NE(glUseProgram, nullptr);
    EXPECT_NE(glBindFramebufferEXT, nullptr);
    EXPECT_NE(glActiveTextureARB, nullptr);
    EXPECT_NE(glTexImage3D, nullptr);
    EXPECT_NE(wglChoosePixelFormatARB, nullptr);
    // Major and minor are packed into one number so that they compare in order: 1.5 gives 0x105
    // and fails, 2.0 gives exactly 0x200, and 4.5 gives 0x405.
    EXPECT_GE(GLMajorVersion * 256 + GLMinorVersion, 0x200);
}

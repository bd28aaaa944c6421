// The GLSL 1.10 to GLSL ES 3.00 translation: whole identifiers replaced by stage, comments and
// other names left alone, line numbers kept, and the header declaring what the text uses.
#include "render/GlslTranslation.h"

#include <gtest/gtest.h>

#include <algorithm>

// Each row checks the translated text and the set of built-ins reported for it, since the header
// is later made from that set.
TEST(GlslTranslation, ReplacesWholeIdentifiersByStage) {
    struct Row {
        GlslStage stage;
        const char* in;
        const char* out;
        // The whole mask is compared, so a bit too many fails as well as a missing one.
        unsigned uses;
    };
    // Texture coordinate bits follow one another by unit, so unit 3 is GLSL_USES_TEXCOORD0 << 3.
    // ftransform reports three bits because its replacement also needs the matrix and the vertex,
    // even though the text names neither.
    const Row rows[] = {
        {GlslStage::Vertex, "attribute vec3 tangent;", "in vec3 tangent;", 0},
        {GlslStage::Vertex, "varying vec2 t;", "out vec2 t;", 0},
        {GlslStage::Fragment, "varying vec2 t;", "in vec2 t;", 0},
        {GlslStage::Vertex, "gl_Position = mvp * gl_Vertex;", "gl_Position = mvp * velmo_Vertex;", GLSL_USES_VERTEX},
        {GlslStage::Vertex, "t = gl_MultiTexCoord0.xy + gl_MultiTexCoord3.xy;",
         "t = velmo_MultiTexCoord0.xy + velmo_MultiTexCoord3.xy;", (GLSL_USES_TEXCOORD0 << 0) | (GLSL_USES_TEXCOORD0 << 3)},
        {GlslStage::Vertex, "n = gl_Normal;", "n = velmo_Normal;", GLSL_USES_NORMAL},
        {GlslStage::Vertex, "gl_Position = ftransform();", "gl_Position = velmo_ftransform();",
         GLSL_USES_FTRANSFORM | GLSL_USES_MVP | GLSL_USES_VERTEX},
        {GlslStage::Fragment, "gl_FragColor = texture2D(Base, t) * gl_Color;",
         "velmo_FragColor = texture(Base, t) * velmo_Color;", GLSL_USES_FRAG_COLOR | GLSL_USES_COLOR},
        {GlslStage::Fragment, "v = texture3D(LightMap, p).x + textureCube(Sky, d).x + texture2DLod(B, t, 2.0).x;",
         "v = texture(LightMap, p).x + texture(Sky, d).x + textureLod(B, t, 2.0).x;", 0},
        {GlslStage::Fragment, "gl_FragData[1] = c;", "velmo_FragData[1] = c;", GLSL_USES_FRAG_DATA},
        // Longer names that start like a built-in, and the other stage's words, stay.
        {GlslStage::Fragment, "vec4 gl_VertexCount; float attribute_; texture2Dx(a);",
         "vec4 gl_VertexCount; float attribute_; texture2Dx(a);", 0},
        {GlslStage::Fragment, "attribute gl_Vertex", "attribute gl_Vertex", 0},
        {GlslStage::Vertex, "gl_FragColor", "gl_FragColor", 0},
        // Comments and numbers are copied as they stand.
        {GlslStage::Fragment, "// varying texture2D\nx = 1.0e5; /* gl_FragColor */ y = 0x1F;",
         "// varying texture2D\nx = 1.0e5; /* gl_FragColor */ y = 0x1F;", 0},
        // A #version line becomes empty; a #define keeps its text, translated.
        {GlslStage::Vertex, "#version 110\n#define P gl_Vertex\n", "\n#define P velmo_Vertex\n", GLSL_USES_VERTEX},
        {GlslStage::Vertex, "  #  version 120\nx", "  \nx", 0},
    };
    for (const Row& row : rows) {
        // Starts from zero for every row, so that bits of an earlier row cannot appear in this
        // one.
        unsigned used = 0;
        EXPECT_EQ(translateGlslToEs(row.in, row.stage, used), row.out) << row.in;
        EXPECT_EQ(used, row.uses) << row.in;
    }
}

// Compile errors are reported by line, so the translation must not add or drop one. The text holds
// the two risky places: a #version line, which is emptied but keeps its newline, and a comment
// that spans two lines.
TEST(GlslTranslation, KeepsTheLineCountOfEveryText) {
    const std::string text = "#version 110\n// a\nattribute vec4 p;\n/* two\nlines */\nvoid main() { gl_Position = p; }\n";
    unsigned used = 0;
    const std::string out = translateGlslToEs(text, GlslStage::Vertex, used);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(text.begin(), text.end(), '\n'));
}

// Declarations that are needed must be there, and unused ones must not be, so each row lists both
// kinds.
TEST(GlslTranslation, TheHeaderDeclaresExactlyWhatTheStageUses) {
    struct Row {
        GlslStage stage;
        unsigned used;
        // Parts of the header, searched for as plain text. "out vec4" among the absent ones rules
        // out a fragment output in a vertex header, whatever its name.
        std::vector<const char*> present, absent;
    };
    const Row rows[] = {
        {GlslStage::Vertex, 0, {"#version 300 es\n", "precision highp float;", "precision highp sampler3D;"},
         {"velmo_Vertex", "velmo_Color", "out vec4"}},
        {GlslStage::Vertex, GLSL_USES_VERTEX | (GLSL_USES_TEXCOORD0 << 2),
         {"in vec4 velmo_Vertex;", "in vec4 velmo_MultiTexCoord2;"}, {"velmo_MultiTexCoord0", "velmo_Normal"}},
        {GlslStage::Vertex, GLSL_USES_FTRANSFORM | GLSL_USES_MVP | GLSL_USES_VERTEX,
         {"uniform mat4 velmo_ModelViewProjectionMatrix;", "vec4 velmo_ftransform()"}, {}},
        {GlslStage::Fragment, GLSL_USES_FRAG_COLOR | GLSL_USES_COLOR,
         {"out vec4 velmo_FragColor;", "uniform vec4 velmo_Color;"}, {"velmo_FragData", "in vec4"}},
        {GlslStage::Fragment, GLSL_USES_FRAG_DATA, {"out vec4 velmo_FragData[4];"}, {"velmo_FragColor"}},
    };
    for (const Row& row : rows) {
        const std::string h = glslEsHeader(row.stage, row.used);
        // GLSL ES accepts the version directive only at the very start, so finding it somewhere in
        // the header is not enough.
        EXPECT_EQ(h.rfind("#version 300 es\n", 0), 0u) << h;
        // The shader's text follows the header; without the final newline its first line would be
        // joined to the header's last one, and a directive there would no longer begin a line.
        EXPECT_EQ(h.back(), '\n');
        for (const char* p : row.present) EXPECT_NE(h.find(p), std::string::npos) << p << " in\n" << h;
        for (const char* a : row.absent) EXPECT_EQ(h.find(a), std::string::npos) << a << " in\n" << h;
    }
}

// The table's order is part of the check: vertex first, normal second, then the texture units, so
// unit 3 is entry 5. A location that differs from its vertex format slot would feed the shader
// another attribute's data.
TEST(GlslTranslation, BuiltInAttributesHaveTheLocationsOfTheirVertexFormatSlots) {
    EXPECT_STREQ(glslEsAttributes[0].name, "velmo_Vertex");
    EXPECT_EQ(glslEsAttributes[0].location, 0u);
    EXPECT_STREQ(glslEsAttributes[1].name, "velmo_Normal");
    EXPECT_EQ(glslEsAttributes[1].location, GLSL_ES_NORMAL_LOCATION);
    for (int unit = 0; unit < GLSL_ES_TEXCOORD_UNITS; ++unit) {
        // The right side is a std::string, so this compares the characters and not the pointers.
        EXPECT_EQ(glslEsAttributes[2 + unit].name, "velmo_MultiTexCoord" + std::to_string(unit));
        EXPECT_EQ(glslEsAttributes[2 + unit].location, GLSL_ES_TEXCOORD_LOCATION + unsigned(unit));
    }
    // The last unit has the highest location, which may be 15 at most.
    EXPECT_LT(GLSL_ES_TEXCOORD_LOCATION + GLSL_ES_TEXCOORD_UNITS - 1, 16u);  // WebGL 2 guarantees 16
}

// A Velmo application with resources of its own: it loads a picture as a texture, draws it on a
// turning quad with its own shader (textured.shd, beside the program) and changes the quad's tint
// with the T key. Build it against an installed Velmo as examples/hello is built.
#include "app/GlApp.h"
#include "render/GLDeclarations.h"
#include "render/Renderer.h"

#include <cstdio>

namespace {

// The picture: any DDS, TGA, PNG (or JPEG, BMP...) file. The framework's font texture is in every
// runtime tree, so the example runs anywhere; put the name of a picture of your own here.
const char* const PICTURE = "../Textures/Fonts/Future.dds";

const vec4 TINTS[] = {vec4(1.0f, 0.85f, 0.4f, 1), vec4(0.4f, 1.0f, 0.6f, 1), vec4(0.5f, 0.7f, 1.0f, 1)};
constexpr int TINT_COUNT = sizeof TINTS / sizeof TINTS[0];

}  // namespace

class TexturedApp : public GlApp {
public:
    const char* getTitle() const override { return "Textured Velmo"; }

    // Runs once the window and the renderer exist; false ends the program with exit code 1 (each
    // loader has shown what failed).
    bool load() override {
        Renderer& r = *renderer;
        sampler = r.createSamplerState(FILTER_TRILINEAR, true, true, true, 0);
        picture = r.loadTexture(PICTURE, true, sampler, 0);
        shader = r.loadShaderFile("textured.shd", nullptr);
        if (sampler < 0 || picture < 0 || shader < 0) return false;
        // Two triangles of a square, position and texture coordinate, as one stream.
        const float quad[] = {-0.7f, -0.7f, 0, 1, 0.7f, -0.7f, 1, 1, -0.7f, 0.7f, 0, 0, 0.7f, 0.7f, 1, 0};
        const VertexAttribDesc layout[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 2}, {0, ATTR_TEXCOORD, ATTRFMT_FLOAT, 2}};
        format = r.createVertexFormat(layout, 2, shader);
        vertices = r.createVertexBuffer(sizeof quad, USAGE_STATIC, quad);
        return format >= 0 && vertices >= 0;
    }

    // T steps through the tints; every other key goes to the framework (camera, F1, Escape...).
    bool onKey(unsigned int key, bool pressed) override {
        if (key == 'T' && pressed) {
            tint = (tint + 1) % TINT_COUNT;
            return true;
        }
        return GlApp::onKey(key, pressed);
    }

    void drawFrame() override {
        glClearColor(0.08f, 0.08f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Renderer& r = *renderer;
        r.clearSelection(RESET_ALL);
        r.selectShader(shader);
        r.selectVertexFormat(format);
        r.selectVertexBuffer(0, vertices, 0);
        r.selectTexture("Picture", picture);
        r.selectBlendState(blendSrcAlpha);
        r.selectDepthState(noDepthTest);
        r.setConstant1f("angle", time * 0.5f);
        r.setConstant1f("aspect", float(width) / float(height > 0 ? height : 1));
        r.setConstant4f("tint", TINTS[tint]);
        r.commit();
        r.drawArrays(PRIM_TRIANGLE_STRIP, 0, 4);

        char text[64];
        std::snprintf(text, sizeof text, "T changes the tint (%d of %d)", tint + 1, TINT_COUNT);
        r.begin2D(0, float(width), 0, float(height));
        r.drawText(text, 16, 60, 15, 20, defaultFont, linearClamp, blendSrcAlpha, noDepthTest);
    }

private:
    SamplerHandle sampler = -1;
    TextureHandle picture = -1;
    ShaderHandle shader = -1;
    VertexFormatHandle format = -1;
    VertexBufferHandle vertices = -1;
    int tint = 0;
};

// The one application object, made before main() (from Velmo::app_main) runs it.
static const bool created = (app = new TexturedApp, true);

// The demo on the OpenGL ES 3.0 path (GlesRenderer on an ES context of the headless backend):
// the start view as the desktop path draws it and as the stored reference shows it.
#include "DemoTestSupport.h"

#include "platform/headless/HeadlessControl.h"
#include "render/Extensions.h"
#include "render/GlesRenderer.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Box-filtered to w x h (the sizes divide), RGB.
std::vector<double> shrink(const Image& picture, int w, int h) {
    std::vector<double> out(std::size_t(w) * std::size_t(h) * 3, 0.0);
    const int fx = picture.width / w, fy = picture.height / h;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c)
                out[(std::size_t(y / fy) * std::size_t(w) + std::size_t(x / fx)) * 3 + std::size_t(c)] +=
                    picture.pixels[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 3 + std::size_t(c)] /
                    (255.0 * fx * fy);
    return out;
}

double rmse(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / double(a.size()));
}

}  // namespace

TEST_F(DemoTest, TheOpenGLESPathDrawsTheStartViewWithinTheDesktopPathsTolerance) {
    makeTree(MapKind::Staged);
    // The staged caches where the build made them, so that the test does not bake.
    for (const char* cache : {"LightMap.dds", "Noise.dds"})
        if (fs::exists(fs::path(VELMO_STAGE_DIR) / "bin" / cache))
            fs::copy_file(fs::path(VELMO_STAGE_DIR) / "bin" / cache, bin(cache));
    DemoApp& d = create();
    d.settings.setInt("WindowedWidth", 640);
    d.settings.setInt("WindowedHeight", 480);
    ASSERT_TRUE(d.init());

    int refWidth = 0, refHeight = 0, channels = 0;
    unsigned char* ref = stbi_load(VELMO_START_VIEW_PNG, &refWidth, &refHeight, &channels, 3);
    ASSERT_NE(ref, nullptr) << VELMO_START_VIEW_PNG;
    std::vector<double> reference(ref, ref + std::size_t(refWidth) * std::size_t(refHeight) * 3);
    for (double& v : reference) v /= 255.0;
    stbi_image_free(ref);

    struct Path {
        const char* name;
        bool es;
    };
    std::vector<double> pictures[2];
    for (const Path& path : {Path{"desktop", false}, Path{"OpenGL ES", true}}) {
        headlessUseOpenGLES(path.es);
        ASSERT_TRUE(startCycle()) << path.name;
        EXPECT_EQ(GL_ES_3_supported, path.es) << path.name;
        EXPECT_EQ(dynamic_cast<GlesRenderer*>(d.renderer) != nullptr, path.es) << path.name;
        d.resetCamera();
        frame();
        d.time = 2;
        Image shot;
        d.beginFrame();
        d.drawFrame();
        ASSERT_TRUE(d.captureFrame(shot)) << path.name;
        ASSERT_EQ(shot.width, 640);
        ASSERT_EQ(shot.height, 480);
        pictures[path.es] = shrink(shot, refWidth, refHeight);
        EXPECT_LT(rmse(pictures[path.es], reference), 0.08) << path.name << " against the stored start view";
        endCycle();
    }
    headlessUseOpenGLES(false);
    // The same frame on both paths: far closer to each other than either to the drifting reference.
    EXPECT_LT(rmse(pictures[0], pictures[1]), 0.02);
}

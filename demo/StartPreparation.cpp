#include "demo/StartPreparation.h"

#include "demo/DemoApp.h"
#include "image/Noise.h"
#include "platform/Platform.h"
#include "render/Renderer.h"

#include <new>
#include <system_error>

StartPreparation::~StartPreparation() {
    // The futures of std::async wait in their destructors too; said here for the reader.
    for (std::future<void>* ready : {&volumesReady_, &coloursReady_, &normalMapsReady_})
        if (ready->valid()) ready->wait();
}

void StartPreparation::moveImage(Image& to, Image& from) {
    to.reset();
    to.assign(from.pixels, from.format, from.width, from.height, from.depth, from.levelCount, true);
    to.trailerData = from.trailerData;
    to.trailerSize = from.trailerSize;
    from.pixels = nullptr;
    from.trailerData = nullptr;
    from.reset();
}

void StartPreparation::readVolume(Volume& volume) {
    if (volume.path.empty()) return;
    try {
        volume.read = volume.image.readDds(volume.path.c_str(), 0) && DemoApp::isCachedVolume(volume.image, volume.size);
    } catch (const std::bad_alloc&) {
        volume.read = false;
    }
    if (!volume.read) volume.image.reset();
}

void StartPreparation::preparePictures(std::vector<PreparedPicture>& pictures) {
    // The demo's loading calls: mipmaps, and normal maps as RGBA8 with the heights scaled by 1
    // and by 2 for each smaller level.
    const TextureNormalMap normalMap{RGBA8, 1.0f, 2.0f};
    for (PreparedPicture& p : pictures) {
        try {
            auto image = std::make_unique<Image>();
            if (Renderer::prepareTextureImage(*image, p.picture.fileName, true, p.picture.normalMap ? &normalMap : nullptr))
                p.image = std::move(image);
        } catch (const std::bad_alloc&) {
            p.image.reset();
        }
    }
}

void StartPreparation::begin(const std::string& lightMapPath, const std::string& noisePath,
                             const std::vector<Picture>& pictures) {
    if (begun_) return;
    begun_ = true;
#ifdef __EMSCRIPTEN__
    // In the browser a worker's file calls are carried out by the page's main thread, the very
    // thread that would wait for them here: the page reads its files itself.
    (void)lightMapPath;
    (void)noisePath;
    (void)pictures;
    return;
#endif
    lightMap_.path = lightMapPath;
    lightMap_.size = LIGHT_MAP_SIZE;
    noise_.path = noisePath;
    noise_.size = NOISE_VOLUME_SIZE;
    for (const Picture& p : pictures) (p.normalMap ? normalMaps_ : colours_).push_back({p, nullptr});
    // Three workers: the volumes, the colour pictures and the normal maps (the slowest: each is
    // a mip chain of heights turned into normals). A worker that can't be had prepares nothing.
    // They run below the main thread and the driver's loading, which the first frame waits for
    // first; what they make is wanted only once the window and its context exist.
    // Starts one worker below the main thread's priority; where no thread can be had, `none`
    // empties what it would have prepared.
    auto startWorker = [](std::future<void>& ready, auto work, auto none) {
        try {
            ready = std::async(std::launch::async, [work] {
                lowerThreadPriority();
                work();
            });
        } catch (const std::system_error&) {
            none();
        }
    };
    startWorker(
        volumesReady_,
        [this] {
            readVolume(lightMap_);
            readVolume(noise_);
        },
        [this] {
            lightMap_.path.clear();
            noise_.path.clear();
        });
    startWorker(coloursReady_, [this] { preparePictures(colours_); }, [this] { colours_.clear(); });
    startWorker(normalMapsReady_, [this] { preparePictures(normalMaps_); }, [this] { normalMaps_.clear(); });
}

bool StartPreparation::takeVolume(Volume& volume, std::future<void>& ready, const std::string& path, Image& image) {
    if (!ready.valid()) return false;
    ready.wait();
    if (!volume.read || path.empty() || volume.path != path) return false;
    moveImage(image, volume.image);
    volume.read = false;
    return true;
}

bool StartPreparation::takeLightMap(const std::string& path, Image& image) {
    return takeVolume(lightMap_, volumesReady_, path, image);
}

bool StartPreparation::takeNoise(const std::string& path, Image& image) {
    return takeVolume(noise_, volumesReady_, path, image);
}

std::unique_ptr<Image> StartPreparation::takePicture(const char* fileName, bool normalMap) {
    std::future<void>& ready = normalMap ? normalMapsReady_ : coloursReady_;
    if (!ready.valid()) return nullptr;
    ready.wait();
    for (PreparedPicture& p : normalMap ? normalMaps_ : colours_)
        if (p.image && std::string(p.picture.fileName) == fileName) return std::move(p.image);
    return nullptr;
}

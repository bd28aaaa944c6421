// The start's file work that needs neither the window system nor GL, begun on worker threads as
// the program starts and taken where init and load need it: the corridor's cached light-visibility
// volume, the noise volume's cache and the demo's six texture pictures (read, mip chains made,
// heights turned into normals). The display connection, the driver, the window and the context are
// made meanwhile on the main thread.
//
// A preparation never says anything: whatever it could not do is simply done again, at the place
// it is done without one, by the code that says why (the texture loaders, the bake). So every
// message, its place among the others and the exit code stay what they are without it.
#pragma once

#include "image/Image.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

class StartPreparation {
public:
    // A picture loadTexture (normal false) or loadNormalMapTexture as the demo calls it would read.
    struct Picture {
        const char* fileName;
        bool normalMap;
    };

    StartPreparation() = default;
    // Waits for the workers.
    ~StartPreparation();
    StartPreparation(const StartPreparation&) = delete;
    StartPreparation& operator=(const StartPreparation&) = delete;

    // Starts the reads (an empty path: that volume is not read); once, later calls do nothing.
    // Where no thread can be had nothing is prepared.
    void begin(const std::string& lightMapPath, const std::string& noisePath, const std::vector<Picture>& pictures);
    bool begun() const { return begun_; }

    // Moves the volume read from path into image and returns true, if the preparation read that
    // very file and it holds the cached volume (R8, size³, one level); otherwise false, image
    // untouched. Each is handed out once.
    bool takeLightMap(const std::string& path, Image& image);
    bool takeNoise(const std::string& path, Image& image);
    // The prepared image of the picture, or null where it was not prepared or could not be made.
    std::unique_ptr<Image> takePicture(const char* fileName, bool normalMap);

    // Moves from's pixels and sizes into to; from is left empty.
    static void moveImage(Image& to, Image& from);

private:
    struct Volume {
        std::string path;
        int size = 0;
        Image image;
        bool read = false;
    };
    struct PreparedPicture {
        Picture picture;
        std::unique_ptr<Image> image;  // null: not made
    };

    static void readVolume(Volume& volume);
    static void preparePictures(std::vector<PreparedPicture>& pictures);
    bool takeVolume(Volume& volume, std::future<void>& ready, const std::string& path, Image& image);

    bool begun_ = false;
    // The results first: the futures, declared after them, are waited for before they go.
    Volume lightMap_, noise_;
    std::vector<PreparedPicture> colours_, normalMaps_;
    std::future<void> volumesReady_, coloursReady_, normalMapsReady_;
};

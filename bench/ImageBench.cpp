// Decode throughput of our TGA, BMP and HDR readers against stb_image on the same files in the
// same run, and the cost of generating the noise volume against reading its cached Noise.dds.
// Every figure is a ratio to a baseline measured here (or a count per second of this machine).
#include "image/Image.h"
#include "image/Noise.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_ONLY_HDR
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best of several timed runs of fn, in seconds.
double best(int runs, const std::function<void()>& fn) {
    // Starts above a real timing, so the first run replaces it. Keeping the minimum drops runs
    // slowed by a cold file cache or other processes.
    double bestTime = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t0 = seconds();
        fn();
        bestTime = std::min(bestTime, seconds() - t0);
    }
    return bestTime;
}

// Appends the low 16 bits, low byte first, the order TGA and BMP headers use: 1024 (0x0400)
// becomes 00 04.
void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, unsigned v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

bool save(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // fclose stands left of the && so that the file is closed even after a short write; its result
    // counts because buffered bytes may reach the disk only then.
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// A picture with flat areas (runs for the RLE formats) and gradients (literals).
Bytes picture(int w, int h, int c) {
    Bytes p(size_t(w) * h * c);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k) {
                // Tiles of 16x16 pixels, flat along every third diagonal: tile (0,0) is flat,
                // (1,0) and (2,0) are not, (3,0) is again. Flat channels hold 20, 60, 100 and 140;
                // gradients wrap at 256.
                const bool flat = ((x / 16) + (y / 16)) % 3 == 0;
                p[(size_t(y) * w + x) * c + k] = uint8_t(flat ? 40 * k + 20 : (x * (k + 1) + y * 3 + (x * y >> 6)));
            }
    return p;
}

// Encodes RGB as a run-length true-colour TGA (type 10). The zero descriptor byte puts the origin
// at the bottom left, hence the rows from last to first. Packets end with their row, because x
// starts again at 0.
Bytes tgaRle(int w, int h, const Bytes& rgb) {
    Bytes b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, w);
    put16(b, h);
    b.push_back(24);
    b.push_back(0);
    for (int y = h - 1; y >= 0; --y) {
        const uint8_t* row = &rgb[size_t(y) * w * 3];
        auto bgr = [&](int x) { b.push_back(row[x * 3 + 2]); b.push_back(row[x * 3 + 1]); b.push_back(row[x * 3]); };
        auto same = [&](int a, int c) { return std::memcmp(row + a * 3, row + c * 3, 3) == 0; };
        int x = 0;
        while (x < w) {
            int run = 1;
            while (x + run < w && run < 128 && same(x, x + run)) ++run;
            if (run >= 2) {
                // The high bit marks a run and the low seven bits hold its length less one, so 2
                // pixels give 0x81 and the limit of 128 gives 0xFF.
                b.push_back(uint8_t(0x80 | (run - 1)));
                bgr(x);
                x += run;
                continue;
            }
            // Pixel x differs from its neighbour or ends the row, so a literal has at least one
            // pixel. It stops before a pixel that starts a pair: A B C C becomes a literal of A B,
            // then a run of two C.
            int lit = 1;
            while (x + lit < w && lit < 128 && !(x + lit + 1 < w && same(x + lit, x + lit + 1))) ++lit;
            b.push_back(uint8_t(lit - 1));
            for (int i = 0; i < lit; ++i) bgr(x + i);
            x += lit;
        }
    }
    return b;
}

Bytes bmp24(int w, int h, const Bytes& rgb) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16,
    // while 1024 needs 3072 and gets no padding.
    const int rowBytes = (w * 3 + 3) & ~3;
    Bytes b = {'B', 'M'};
    // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header. The
    // positive height written below means bottom-up rows, which the loop over y follows.
    put32(b, 54 + rowBytes * h);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, w);
    put32(b, h);
    put16(b, 1);
    put16(b, 24);
    for (int i = 0; i < 6; ++i) put32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x)
            for (int k = 2; k >= 0; --k) b.push_back(rgb[(size_t(y) * w + x) * 3 + k]);
        for (int i = w * 3; i < rowBytes; ++i) b.push_back(0);
    }
    return b;
}

Bytes hdrRle(int w, int h, const Bytes& rgb) {
    Bytes b;
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
    b.insert(b.end(), head.begin(), head.end());
    std::vector<uint8_t> ch(w);
    for (int y = 0; y < h; ++y) {
        // The scanline marker 2, 2 is followed by the width, high byte first (1024 gives 4, 0).
        // This scheme covers widths from 8 to 32767; the four channels then follow one after
        // another, not interleaved.
        b.insert(b.end(), {2, 2, uint8_t(w >> 8), uint8_t(w)});
        for (int c = 0; c < 4; ++c) {
            // The fourth channel is the shared exponent; 128 makes a mantissa m stand for m/256,
            // so the values stay below 1.
            for (int x = 0; x < w; ++x) ch[x] = c < 3 ? rgb[(size_t(y) * w + x) * 3 + c] : 128;
            int x = 0;
            while (x < w) {
                int run = 1;
                while (x + run < w && run < 127 && ch[x + run] == ch[x]) ++run;
                // Counts above 128 mean a run and counts up to 128 a literal, so runs stop at 127
                // (byte 255). Repeats shorter than 4 go into literals: 5 5 5 7 is written as 4, 5,
                // 5, 5, 7.
                if (run >= 4) {
                    b.push_back(uint8_t(128 + run));
                    b.push_back(ch[x]);
                    x += run;
                    continue;
                }
                int lit = 1;
                while (x + lit < w && lit < 128 && !(x + lit + 3 < w && ch[x + lit] == ch[x + lit + 1] &&
                                                     ch[x + lit] == ch[x + lit + 2] && ch[x + lit] == ch[x + lit + 3]))
                    ++lit;
                b.push_back(uint8_t(lit));
                b.insert(b.end(), ch.begin() + x, ch.begin() + x + lit);
                x += lit;
            }
        }
    }
    return b;
}

struct Row {
    const char* what;
    std::string path;
    std::function<bool(Image&, const char*)> ours;
    bool floats;  // stb decodes HDR to float: compare with our read plus the RGBE8 to float conversion
};

}  // namespace

int main() {
    char dirName[] = "/tmp/velmo_image_bench_XXXXXX";
    // mkdtemp replaces the X's in place, so dirName must be a writable array and holds the real
    // path only after this call.
    if (!mkdtemp(dirName)) return 1;
    const std::string dir = dirName;
    const int w = 1024, h = 1024;
    const Bytes rgb = picture(w, h, 3), rgba = picture(w, h, 4);

    Image img;
    img.assign(const_cast<uint8_t*>(rgb.data()), RGB8, w, h, 1, 1, false);
    img.writeTga((dir + "/raw24.tga").c_str());
    img.assign(const_cast<uint8_t*>(rgba.data()), RGBA8, w, h, 1, 1, false);
    img.writeTga((dir + "/raw32.tga").c_str());
    save(dir + "/rle24.tga", tgaRle(w, h, rgb));
    save(dir + "/rgb24.bmp", bmp24(w, h, rgb));
    save(dir + "/rle.hdr", hdrRle(w, h, rgb));

    const Row rows[] = {
        {"TGA 24-bit raw", dir + "/raw24.tga", [](Image& i, const char* p) { return i.readTga(p); }, false},
        {"TGA 32-bit raw", dir + "/raw32.tga", [](Image& i, const char* p) { return i.readTga(p); }, false},
        {"TGA 24-bit RLE", dir + "/rle24.tga", [](Image& i, const char* p) { return i.readTga(p); }, false},
        {"BMP 24-bit", dir + "/rgb24.bmp", [](Image& i, const char* p) { return i.readBmp(p); }, false},
        {"HDR RLE to RGBE8", dir + "/rle.hdr", [](Image& i, const char* p) { return i.readHdr(p); }, false},
        {"HDR RLE to float", dir + "/rle.hdr", [](Image& i, const char* p) { return i.readHdr(p) && i.convertTo(RGB32F); }, true},
    };
    const int runs = 15;
    std::printf("Decoding 1024x1024 pictures, best of %d runs each (ratio = stb_image time / our time;\n"
                "above 1 means ours is faster; stb decodes HDR to float in every case)\n\n", runs);
    std::printf("%-20s %12s %12s %8s\n", "file", "ours MB/s", "stb MB/s", "ratio");
    for (const Row& r : rows) {
        bool ok = true;
        const double ours = best(runs, [&] {
            Image i;
            // The decode stands left of the && so that it still runs after a failure; skipped runs
            // would take almost no time and win as the best.
            ok = r.ours(i, r.path.c_str()) && ok;
        });
        const double theirs = best(runs, [&] {
            int x, y, n;
            void* p = r.path.find(".hdr") != std::string::npos ? (void*)stbi_loadf(r.path.c_str(), &x, &y, &n, 0)
                                                                 : (void*)stbi_load(r.path.c_str(), &x, &y, &n, 0);
            ok = p != nullptr && ok;
            // Freeing is part of the timed work, as the destruction of the local Image is on our
            // side.
            stbi_image_free(p);
        });
        // The same 3.146 MB is used for 32-bit and float rows too, so compare MB/s within a row.
        // At 3 ms against 6 ms, ours shows 1048.6 MB/s and a ratio of 2.00.
        const double mb = double(w) * h * 3 / 1e6;
        std::printf("%-20s %12.1f %12.1f %8.2f%s\n", r.what, mb / ours, mb / theirs, theirs / ours, ok ? "" : "  (a decode failed)");
    }

    // The noise volume: 262144 fractal values of 4 octaves x 8 samples.
    Image noise;
    // The volume left by the last run is the one written to the cache file and read back below.
    const double gen = best(3, [&] { buildNoiseVolume(noise); });
    const std::string cache = dir + "/Noise.dds";
    noise.writeDds(cache.c_str());
    const double load = best(15, [&] {
        Image i;
        i.readDds(cache.c_str(), 0);
    });
    // 64 x 64 x 64 values x 32 samples = 8,388,608, a figure worked out here and not counted
    // during generation.
    const double evaluations = 262144.0 * 4 * 8;
    std::printf("\nNoise volume 64^3: %.0f noise evaluations in %.3f s = %.1f million per second\n", evaluations, gen,
                evaluations / gen / 1e6);
    std::printf("Generating it costs %.0f times reading the cached Noise.dds (%.3f ms)\n", gen / load, load * 1e3);

    // rmdir removes only an empty directory, so a file newly written above must be added to this
    // list.
    for (const char* f : {"raw24.tga", "raw32.tga", "rle24.tga", "rgb24.bmp", "rle.hdr", "Noise.dds"})
        std::remove((dir + "/" + f).c_str());
    rmdir(dir.c_str());
    return 0;
}

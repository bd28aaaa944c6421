// Reading a picture file of any kind the library knows, and saying why one could not be read.
//
// The reader is chosen by the file's first bytes wherever they carry a signature (DDS, VTEX, BMP,
// Radiance HDR, PNG, JPEG, GIF, PSD, PNM, PCX); files without one (TGA, an HDR file without its
// "#?" line) go by the extension as Image::readFile always did. PNG, JPEG, GIF (its first frame),
// PSD (the merged picture) and binary PNM (P5, P6) are decoded by stb_image.
#pragma once

#include "image/Image.h"

#include <string>

enum class ImageFileType { UNKNOWN, DDS, VTEX, HDR, TGA, BMP, PCX, PNG, JPEG, GIF, PSD, PNM };

// "DDS", "PNG", ...; "unknown" for UNKNOWN.
const char* imageFileTypeName(ImageFileType type);

// Every kind of file the library reads, for messages: "DDS, TGA, BMP, PCX, HDR, VTEX, PNG, JPEG,
// GIF, PSD, PNM".
extern const char* const IMAGE_READ_TYPES;

// What a read found out.
struct ImageReadResult {
    ImageFileType type = ImageFileType::UNKNOWN;  // the reader chosen; UNKNOWN when none fits
    int osError = 0;      // errno of a failed open or read (ENOENT, EACCES, EISDIR...), else 0
    bool notRegular = false;  // the path names a pipe, device or socket, which are not read
    std::string fileProblem;  // why the file's bytes couldn't be had other than the system's refusal
                              // ("too large to read", "the file changed while it was read")
    std::string detail;   // the decoder's own reason where it gives one ("bad zlib header")
};

// Image::readFile with the reasons: fills result whether it succeeds or not. extensionHint, where
// given (".tga"), stands for the path's own extension when the content can't decide.
bool readImageFile(Image& image, const char* path, int flags, ImageReadResult& result,
                   const char* extensionHint = nullptr);

// The same over a file's whole contents in memory (what readImageFile hands it): name, or
// extensionHint where given, supplies the extension when the content can't decide.
bool readImageBytes(Image& image, const char* name, const uint8_t* bytes, size_t size, int flags,
                    ImageReadResult& result, const char* extensionHint = nullptr);

// One phrase for a failed read ("No such file or directory", "not a format the library reads",
// "not a valid PNG file: bad zlib header"), without the file's name.
std::string describeReadFailure(const ImageReadResult& result);

// Why the DDS file whose first bytes (headBytes of them, up to 128) and size are given can't be
// read with flags: "it does not begin with "DDS "", "truncated: needs N bytes, has M",
// "unsupported format (FourCC "ATI3")"; empty when its header and size look right.
std::string describeDdsProblem(const uint8_t* bytes, size_t headBytes, int64_t fileSize, int flags);

// The pictures stb_image decodes, from bytes in memory: R8, RGBA8 (grey with alpha too), RGB8 or
// RGBA8, or their 16-bit forms for 16-bit PNG and PSD files. Fails, with result.detail set, on a
// broken file or one whose pixels would pass IMAGE_MAX_BYTES.
bool decodeStbPicture(Image& image, const uint8_t* bytes, size_t size, ImageReadResult& result);

/*
 * Picks pixel formats from a caller's list in two ways and builds the descriptors such a list
 * holds. The descriptor path filters on flags, pixel type and buffering, then adds weighted size
 * differences into one score and keeps the lowest. The attribute path gathers the caller's two
 * lists into pairs, refuses unknown attributes, tests each format against the pairs and sorts the
 * matches. Nothing is stored between calls, so a result depends on the arguments alone and its
 * indices refer to the order of the list passed in.
 */
#include "platform/emulation/PixelFormatChoice.h"

#include <algorithm>
#include <cstdlib>

namespace {

const unsigned kRequiredFlags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL;

// Distance of an offered size from a wanted one: a shortfall weighs more than an excess, so a
// format with at least what was asked for wins over a smaller one.
int sizeDistance(int offered, int wanted) {
    // For a wanted 24, an offered 32 gives 8 while an offered 16 gives 8 * 64 = 512, so the larger
    // size wins.
    if (offered >= wanted) return offered - wanted;
    return (wanted - offered) * 64;
}

}  // namespace

PixelFormatDescriptor makeDescriptor(int red, int green, int blue, int alpha, int depth, int stencil, bool doubleBuffer) {
    PixelFormatDescriptor d{};
    d.size = 40;
    d.version = 1;
    d.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | (doubleBuffer ? PIXEL_DOUBLEBUFFER : 0);
    d.pixelType = PIXEL_TYPE_RGBA;
    // Alpha is left out of the sum: 8, 8, 8 with 8 of alpha gives 24 colour bits, not 32.
    // chooseFormatForDescriptor relies on this when it caps a request at 24.
    d.colorBits = std::uint8_t(red + green + blue);
    d.redBits = std::uint8_t(red);
    d.greenBits = std::uint8_t(green);
    d.blueBits = std::uint8_t(blue);
    d.alphaBits = std::uint8_t(alpha);
    // The shifts pack blue lowest, then green, red and alpha. With 8 bits each they are 0, 8, 16
    // and 24; without alpha its shift stays 0.
    d.blueShift = 0;
    d.greenShift = std::uint8_t(blue);
    d.redShift = std::uint8_t(blue + green);
    d.alphaShift = std::uint8_t(alpha ? red + green + blue : 0);
    d.depthBits = std::uint8_t(depth);
    d.stencilBits = std::uint8_t(stencil);
    return d;
}

int chooseFormatForDescriptor(const std::vector<PixelFormatInfo>& formats, const PixelFormatDescriptor& wanted) {
    // 0 doubles as "nothing found yet", which is why positions are stored plus one and the first
    // qualifying format is taken whatever its score.
    int best = 0;
    long bestScore = 0;
    bool wantDouble = (wanted.flags & PIXEL_DOUBLEBUFFER) != 0;
    // Win32 compares the descriptor's colour bits with the format's colour bits, which for 32-bit
    // requests means 24 colour bits plus alpha: treat a request above 24 as 24 bits and 8 of alpha.
    int wantColor = wanted.colorBits > 24 ? 24 : wanted.colorBits;
    // An alpha size given in the descriptor wins over the 8 bits derived from a 32-bit colour
    // request.
    int wantAlpha = wanted.alphaBits ? wanted.alphaBits : (wanted.colorBits > 24 ? 8 : 0);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const PixelFormatDescriptor& d = formats[i].descriptor;
        if ((d.flags & kRequiredFlags) != kRequiredFlags) continue;
        if (d.pixelType != wanted.pixelType) continue;
        if (((d.flags & PIXEL_DOUBLEBUFFER) != 0) != wantDouble) continue;
        // One sum, lowest wins. Against a request for 24 colour and 24 depth bits, a 16-bit depth
        // costs 8 * 64 * 100 = 51200, four samples cost 400000, and 16-bit colour costs 8 * 64 *
        // 1000 = 512000. A format without acceleration pays 10000000 on top.
        long score = sizeDistance(d.colorBits, wantColor) * 1000L + sizeDistance(d.depthBits, wanted.depthBits) * 100L +
                     sizeDistance(d.stencilBits, wanted.stencilBits) * 10L +
                     std::abs(int(d.alphaBits) - wantAlpha) + formats[i].samples * 100000L +
                     (formats[i].accelerated ? 0 : 10000000L);
        // The strict comparison leaves a tie with the earlier format.
        if (best == 0 || score < bestScore) {
            best = int(i) + 1;
            bestScore = score;
        }
    }
    return best;
}

bool formatAttribute(const PixelFormatInfo& format, int attribute, int& value) {
    const PixelFormatDescriptor& d = format.descriptor;
    switch (attribute) {
        case PIXEL_ATTR_DRAW_TO_WINDOW: value = (d.flags & PIXEL_DRAW_TO_WINDOW) ? 1 : 0; return true;
        case PIXEL_ATTR_DRAW_TO_BITMAP: value = (d.flags & PIXEL_DRAW_TO_BITMAP) ? 1 : 0; return true;
        case PIXEL_ATTR_SUPPORT_OPENGL: value = (d.flags & PIXEL_SUPPORT_OPENGL) ? 1 : 0; return true;
        case PIXEL_ATTR_DOUBLE_BUFFER: value = (d.flags & PIXEL_DOUBLEBUFFER) ? 1 : 0; return true;
        case PIXEL_ATTR_STEREO: value = (d.flags & PIXEL_STEREO) ? 1 : 0; return true;
        case PIXEL_ATTR_ACCELERATION:
            value = format.accelerated ? PIXEL_ATTR_FULL_ACCELERATION : PIXEL_ATTR_NO_ACCELERATION;
            return true;
        // The value is written before the type is checked, so a caller must look at the result
        // before using it.
        case PIXEL_ATTR_PIXEL_TYPE: value = PIXEL_ATTR_TYPE_RGBA; return d.pixelType == PIXEL_TYPE_RGBA;
        case PIXEL_ATTR_COLOR_BITS: value = d.colorBits; return true;
        case PIXEL_ATTR_RED_BITS: value = d.redBits; return true;
        case PIXEL_ATTR_GREEN_BITS: value = d.greenBits; return true;
        case PIXEL_ATTR_BLUE_BITS: value = d.blueBits; return true;
        case PIXEL_ATTR_ALPHA_BITS: value = d.alphaBits; return true;
        case PIXEL_ATTR_DEPTH_BITS: value = d.depthBits; return true;
        case PIXEL_ATTR_STENCIL_BITS: value = d.stencilBits; return true;
        case PIXEL_ATTR_SAMPLE_BUFFERS: value = format.samples > 0 ? 1 : 0; return true;
        case PIXEL_ATTR_SAMPLES: value = format.samples; return true;
        default: return false;
    }
}

namespace {

// Exact-match attributes; the others are minimums.
bool isExactAttribute(int attribute) {
    switch (attribute) {
        case PIXEL_ATTR_DRAW_TO_WINDOW:
        case PIXEL_ATTR_DRAW_TO_BITMAP:
        case PIXEL_ATTR_SUPPORT_OPENGL:
        case PIXEL_ATTR_DOUBLE_BUFFER:
        case PIXEL_ATTR_STEREO:
        case PIXEL_ATTR_ACCELERATION:
        case PIXEL_ATTR_PIXEL_TYPE:
            return true;
        default:
            return false;
    }
}

struct Requirement {
    int attribute, value;
};

// Each list is a run of (attribute, value) pairs ended by a 0 attribute, and a null list counts as
// empty. Both lists land in one vector, integers first.
bool readRequirements(const int* intAttribs, const float* floatAttribs, std::vector<Requirement>& out) {
    const int kMaxPairs = 256;
    if (intAttribs) {
        int n = 0;
        for (; intAttribs[2 * n] != 0; ++n) {
            // Tested after the terminator, so exactly 256 pairs followed by 0 pass and a 257th is
            // refused. The float list has its own limit of 256.
            if (n == kMaxPairs) return false;
            out.push_back({intAttribs[2 * n], intAttribs[2 * n + 1]});
        }
    }
    if (floatAttribs) {
        int n = 0;
        for (; floatAttribs[2 * n] != 0.0f; ++n) {
            if (n == kMaxPairs) return false;
            // Fractions are cut off: a requested 23.9 becomes 23.
            out.push_back({int(floatAttribs[2 * n]), int(floatAttribs[2 * n + 1])});
        }
    }
    return true;
}

}  // namespace

std::vector<int> chooseFormatsForAttributes(const std::vector<PixelFormatInfo>& formats, const int* intAttribs,
                                            const float* floatAttribs, bool& ok) {
    std::vector<Requirement> wanted;
    ok = readRequirements(intAttribs, floatAttribs, wanted);
    std::vector<int> chosen;
    if (!ok) return chosen;
    // A zeroed format serves only to find out which attributes formatAttribute knows. Without this
    // pass, an unknown attribute would look like a format that does not fit, and the caller would
    // get an empty list with ok still true.
    PixelFormatInfo probe{};
    for (const Requirement& r : wanted) {
        int ignored;
        // The pixel type is exempt because its read reports on the format's type, not on whether
        // the attribute is known.
        if (!formatAttribute(probe, r.attribute, ignored) && r.attribute != PIXEL_ATTR_PIXEL_TYPE) {
            ok = false;
            return chosen;
        }
    }
    struct Scored {
        int index;
        int samples;
        int excess;
    };
    std::vector<Scored> matches;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        bool fits = true;
        int excess = 0;
        for (const Requirement& r : wanted) {
            int have = 0;
            if (!formatAttribute(formats[i], r.attribute, have)) {
                fits = false;
                break;
            }
            if (isExactAttribute(r.attribute) ? have != r.value : have < r.value) {
                fits = false;
                break;
            }
            // Samples stay out of the excess because they are the first sort key already.
            if (!isExactAttribute(r.attribute) && r.attribute != PIXEL_ATTR_SAMPLES) excess += have - r.value;
        }
        if (fits) matches.push_back({int(i) + 1, formats[i].samples, excess});
    }
    // A stable sort keeps list order between formats equal in both samples and excess.
    std::stable_sort(matches.begin(), matches.end(), [](const Scored& a, const Scored& b) {
        if (a.samples != b.samples) return a.samples < b.samples;
        return a.excess < b.excess;
    });
    for (const Scored& s : matches) chosen.push_back(s.index);
    return chosen;
}

// PNG files read and written with libpng (an independent codec, not the program's own PNG
// writer), and reference images compared within a small tolerance, so that antialiasing and
// font hinting of another build may differ by a little but a misplaced or missing part of a
// picture does not pass. Link libpng.
//
// VQ4K_UPDATE_REFERENCES=1 in the environment makes a comparison write the image it got as
// the new reference (and pass), for a deliberate change of the editor's look.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vq4k_test {

struct RgbaImage {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
    bool ok = false;

    const uint8_t* pixel(unsigned x, unsigned y) const { return &rgba[4 * (static_cast<size_t>(y) * width + x)]; }
};

inline RgbaImage readPng(const std::string& path) {
    RgbaImage out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
    out.width = image.width;
    out.height = image.height;
    return out;
}

inline bool writePng(const std::string& path, const RgbaImage& img) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = img.width;
    image.height = img.height;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, img.rgba.data(), 0, nullptr) != 0;
}

struct ImageDifference {
    bool sameSize = false;
    double meanAbs = 0;      // mean absolute difference over every channel, 0..255
    double fractionOff = 0;  // pixels with a channel off by more than the threshold
    int maxDiff = 0;
    // The tolerance of the reference tests: a few antialiased edge pixels (at most 0.02 % of
    // the image), so that a missing part as small as a key's latch ring is still seen.
    bool withinTolerance() const { return sameSize && meanAbs <= 0.25 && fractionOff <= 0.0002; }
};

inline ImageDifference compareImages(const RgbaImage& a, const RgbaImage& b, int threshold = 48) {
    ImageDifference d;
    d.sameSize = a.ok && b.ok && a.width == b.width && a.height == b.height;
    if (!d.sameSize) return d;
    uint64_t sum = 0, off = 0;
    const size_t pixels = static_cast<size_t>(a.width) * a.height;
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 4; ++c) {
            const int diff = std::abs(static_cast<int>(a.rgba[4 * i + c]) - static_cast<int>(b.rgba[4 * i + c]));
            sum += static_cast<uint64_t>(diff);
            worst = std::max(worst, diff);
        }
        d.maxDiff = std::max(d.maxDiff, worst);
        if (worst > threshold) ++off;
    }
    d.meanAbs = static_cast<double>(sum) / (4.0 * static_cast<double>(pixels));
    d.fractionOff = static_cast<double>(off) / static_cast<double>(pixels);
    return d;
}

// Compares an image with the reference file; with VQ4K_UPDATE_REFERENCES=1 writes it as the
// reference instead.
inline ImageDifference compareWithReference(const RgbaImage& got, const std::string& referencePath) {
    const char* update = std::getenv("VQ4K_UPDATE_REFERENCES");
    if (update && std::string(update) == "1" && writePng(referencePath, got)) {
        ImageDifference same;
        same.sameSize = true;
        return same;
    }
    return compareImages(got, readPng(referencePath));
}

}  // namespace vq4k_test

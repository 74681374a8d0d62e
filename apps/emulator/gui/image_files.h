// Window screenshots as files: a 32-bit BMP (rows bottom-up, blue, green, red, 255) and a
// PNG (8-bit RGB), each written under a temporary name and renamed into place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An image with its top row first, four bytes per pixel: red, green, blue, alpha.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* pixel(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// The files' bytes.
std::vector<std::uint8_t> encodeBmp32(const RgbaImage& image);
std::vector<std::uint8_t> encodePng(const RgbaImage& image);

// Write the file; false (with a log line) when the image is empty or the file cannot be written.
bool writeBmp32(const std::string& path, const RgbaImage& image);
bool writePng(const std::string& path, const RgbaImage& image);

// BMP and PNG encoding of screenshots.
#include "apps/emulator/gui/image_files.h"

#include <png.h>

#include <cstring>

#include "apps/emulator/gui/gui_log.h"
#include "core/board/file_replace.h"

namespace {

// Encodes a picture wholly in memory and only then writes it to disk. An encoder returns an empty
// vector when the picture is unusable or a step fails, and writeBytes takes an empty vector as
// failure, so no file is touched in that case. Header numbers are stored byte by byte, low byte
// first, whatever the host's own byte order.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The encoders index pixels without bounds checks and rely on this test: both sizes positive and
// exactly four bytes per pixel, so 2 x 3 pixels need 24 bytes.
bool usable(const RgbaImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        guiLogf("[THIN-GUI] screenshot %s not written: no image", path.c_str());
        return false;
    }
    if (mcu::writeFileReplacing(path, bytes.data(), bytes.size())) return true;
    guiLogf("[THIN-GUI] screenshot %s could not be written", path.c_str());
    return false;
}

// libpng hands over its output in pieces; the pointer is the vector that encodePng registered with
// png_set_write_fn.
void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

std::vector<std::uint8_t> encodeBmp32(const RgbaImage& image) {
    // The BMP size field has 32 bits and counts the 54 header bytes (14 + 40) too. Past this check
    // the 32-bit product below cannot wrap.
    if (!usable(image) || image.pixels.size() > 0xFFFFFFFFu - 54) return {};
    const std::uint32_t pixelBytes =
        static_cast<std::uint32_t>(image.width) * 4u * static_cast<std::uint32_t>(image.height);
    // Header fields not set below keep this zero, among them the compression field, where zero
    // means uncompressed.
    std::vector<std::uint8_t> out(54 + static_cast<std::size_t>(pixelBytes), 0);
    std::uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, 54 + pixelBytes);
    put32(h + 10, 54);
    put32(h + 14, 40);
    put32(h + 18, static_cast<std::uint32_t>(image.width));
    put32(h + 22, static_cast<std::uint32_t>(image.height));
    put16(h + 26, 1);
    put16(h + 28, 32);
    put32(h + 34, pixelBytes);
    std::uint8_t* dst = h + 54;
    // A positive height in the header means the bottom row comes first. Rows of four-byte pixels
    // need no padding.
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            *dst++ = p[2];
            *dst++ = p[1];
            *dst++ = p[0];
            *dst++ = 255;
        }
    }
    return out;
}

std::vector<std::uint8_t> encodePng(const RgbaImage& image) {
    if (!usable(image)) return {};
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
    // With no error handlers given, libpng reports an error by jumping back to this point, so a
    // failure in a later call also ends in the empty result. The row buffer is built before it so
    // that this return still frees it.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, appendToVector, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) std::memcpy(&row[static_cast<std::size_t>(x) * 3], image.pixel(x, y), 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool writeBmp32(const std::string& path, const RgbaImage& image) { return writeBytes(path, encodeBmp32(image)); }

bool writePng(const std::string& path, const RgbaImage& image) { return writeBytes(path, encodePng(image)); }

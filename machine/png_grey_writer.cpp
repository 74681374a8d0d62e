/*
 * Builds a greyscale PNG in memory: the pixel rows get their filter bytes, are wrapped in
 * uncompressed deflate blocks, and are framed as chunks with length, type and checksum. The CRC-32
 * covers the type and data of one chunk, while the Adler-32 covers the rows before they are split
 * into blocks.
 */
#include "machine/png_grey_writer.h"

#include <array>
#include <cstring>

namespace greypng {

namespace {

const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void appendChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    appendBe32(out, static_cast<uint32_t>(data.size()));
    // The CRC covers type and data but not the length. The start is kept as an offset because the
    // inserts may reallocate the vector and invalidate a pointer.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendBe32(out, crc32(out.data() + typeAt, 4 + data.size()));
}

}  // namespace

uint32_t crc32Update(uint32_t crc, const uint8_t* bytes, size_t length) {
    const auto& t = crcTable();
    // Undoes the final complement of the preceding call, which is what lets calls be chained; a
    // crc of 0 becomes the all-ones initial value.
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = t[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t crc32(const uint8_t* bytes, size_t length) { return crc32Update(0, bytes, length); }

uint32_t adler32(const uint8_t* bytes, size_t length) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < length; ++i) {
        // Reducing at each step keeps the sums small: b + a is at most 131,040. The single byte 1
        // gives a = 2, b = 2 and the result 0x00020002.
        a = (a + bytes[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

void appendBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

bool writeBe32(std::FILE* file, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    return std::fwrite(b, 1, 4, file) == 4;
}

std::vector<uint8_t> storedZlibStream(const uint8_t* data, size_t length) {
    std::vector<uint8_t> z;
    // The 11 is 2 header bytes, 4 of Adler-32 and 5 for one block header; each full 65,535 bytes
    // adds 5 more.
    z.reserve(length + length / 65535 * 5 + 11);
    z.push_back(0x78);
    z.push_back(0x01);
    size_t at = 0;
    // The body runs at least once, so empty input still gets the final block that deflate
    // requires.
    do {
        const size_t n = length - at < 65535 ? length - at : 65535;
        const bool last = at + n == length;
        z.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        // Length, then its complement, both low byte first, unlike the big-endian Adler-32. For
        // 70,000 bytes the second block holds 4,465 (0x1171) and stores 71 11 8E EE.
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), data + at, data + at + n);
        at += n;
    } while (at < length);
    appendBe32(z, adler32(data, length));
    return z;
}

std::vector<uint8_t> encode(const uint8_t* pixels, uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

    std::vector<uint8_t> ihdr;
    appendBe32(ihdr, width);
    appendBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8 bits, greyscale, deflate, no filter, no interlace
    appendChunk(png, "IHDR", ihdr);

    // Each scanline: filter type 0 (none), then the row's pixels.
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (width + 1));
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels + static_cast<size_t>(y) * width, pixels + static_cast<size_t>(y + 1) * width);
    }
    appendChunk(png, "IDAT", storedZlibStream(raw.data(), raw.size()));
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace greypng

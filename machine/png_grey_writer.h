// A minimal PNG encoder for 8-bit greyscale pictures, needing no image library: signature,
// IHDR, one IDAT holding a zlib stream of stored (uncompressed) deflate blocks, IEND, with
// the CRC-32 and Adler-32 checksums computed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace greypng {

// The CRC-32 of PNG and zlib (reflected polynomial 0xEDB88320, initial value all ones, final
// complement), table-driven.
uint32_t crc32(const uint8_t* bytes, size_t length);
// Continues a CRC-32: crc32(a+b) == crc32Update(crc32Update(0, a), b).
uint32_t crc32Update(uint32_t crc, const uint8_t* bytes, size_t length);
// Adler-32 (a from 1, b from 0, both modulo 65,521; value b x 65,536 + a).
uint32_t adler32(const uint8_t* bytes, size_t length);

// Appends v as four big-endian bytes.
void appendBe32(std::vector<uint8_t>& out, uint32_t v);
// Writes v to a stdio file as four big-endian bytes; false on a write error.
bool writeBe32(std::FILE* file, uint32_t v);

// The zlib stream (header 78 01, stored blocks of at most 65,535 bytes, Adler-32) of data.
std::vector<uint8_t> storedZlibStream(const uint8_t* data, size_t length);

// The whole PNG file of a width x height picture, one grey byte per pixel, row after row.
std::vector<uint8_t> encode(const uint8_t* pixels, uint32_t width, uint32_t height);

}  // namespace greypng

// The flash chip's 19 sectors as the project state carries them: a 19-bit mask and the masked
// sectors' bytes, in ascending sector order, compressed with deflate at level 9 in the zlib
// format (RFC 1950: two-byte header, deflate data, Adler-32; window 15 bits, memory level 8,
// default strategy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flashstate {

constexpr size_t kFlashBytes = 1048576;
constexpr int kSectorCount = 19;
constexpr uint32_t kAllSectors = (1u << kSectorCount) - 1;  // 0x7FFFF

struct SectorRange {
    uint32_t first;
    uint32_t size;
};

// Sector 0 = 0x00000-0x03FFF, 1 = 0x04000-0x05FFF, 2 = 0x06000-0x07FFF, 3 = 0x08000-0x0FFFF,
// 4 to 18 = (i - 3) x 0x10000 for 64 KB each. False for any other number.
bool sectorRange(int sector, SectorRange& out);

// The masked sectors of a 1 MiB image, concatenated in ascending order and compressed. Empty
// when the image is not 1 MiB or the mask is 0.
std::vector<uint8_t> compressSectors(const std::vector<uint8_t>& image, uint32_t mask);

// Decompresses the data into a 1 MiB image filled with 0xFF, each masked sector at its offset.
// False, with the reason, when the stream is not valid zlib data, fails its checksum, or ends
// before every masked sector is whole; the output is then left empty. Never produces more than
// the masked sectors' bytes, whatever the stream claims.
bool decompressSectors(const uint8_t* data, size_t size, uint32_t mask, std::vector<uint8_t>& image,
                       std::string& error);

// Whether the masked sectors of two images are equal (both must be 1 MiB).
bool sectorsEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t mask);

}  // namespace flashstate

/*
 * Packs chosen sectors of a 1 MiB flash image into one zlib stream and puts them back. Packing and
 * unpacking both walk the mask from bit 0 upward and take offsets from sectorRange; the stream
 * stores no list of sectors, so both sides need the same mask. Unpacking adds up the sector sizes
 * first, inflates to that length, checks how the stream ends and then builds the image.
 */
#include "apps/plugin_engine/state/flash_sectors.h"

#include <zlib.h>

#include <cstring>

namespace flashstate {

bool sectorRange(int sector, SectorRange& out) {
    static constexpr SectorRange kFirst[4] = {
        {0x00000, 0x4000}, {0x04000, 0x2000}, {0x06000, 0x2000}, {0x08000, 0x8000}};
    if (sector < 0 || sector >= kSectorCount) return false;
    if (sector < 4) {
        out = kFirst[sector];
    } else {
        // Sector 4 starts at 0x10000 and sector 18 at 0xF0000, so the last one ends at 0x100000,
        // which is kFlashBytes.
        out = {static_cast<uint32_t>(sector - 3) * 0x10000u, 0x10000u};
    }
    return true;
}

std::vector<uint8_t> compressSectors(const std::vector<uint8_t>& image, uint32_t mask) {
    mask &= kAllSectors;
    if (image.size() != kFlashBytes || mask == 0) return {};
    std::vector<uint8_t> raw;
    for (int i = 0; i < kSectorCount; ++i) {
        SectorRange r;
        if ((mask >> i & 1) && sectorRange(i, r))
            raw.insert(raw.end(), image.begin() + r.first, image.begin() + r.first + r.size);
    }
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound covers the worst case for this input, so the single Z_FINISH call has room to
    // reach Z_STREAM_END.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const size_t produced = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return {};
    out.resize(produced);
    return out;
}

bool decompressSectors(const uint8_t* data, size_t size, uint32_t mask, std::vector<uint8_t>& image,
                       std::string& error) {
    image.clear();
    mask &= kAllSectors;
    size_t wanted = 0;
    for (int i = 0; i < kSectorCount; ++i) {
        SectorRange r;
        // The sum fixes the output length before inflating: sectors 0 and 4 give 0x4000 + 0x10000
        // = 0x14000 bytes.
        if ((mask >> i & 1) && sectorRange(i, r)) wanted += r.size;
    }
    if (wanted == 0) {
        error = "no sectors in the mask";
        return false;
    }
    // Inflate exactly the masked sectors' bytes (at most 1 MiB) and not one byte more.
    std::vector<uint8_t> raw(wanted);
    z_stream z{};
    if (inflateInit2(&z, 15) != Z_OK) {
        error = "cannot start the decompressor";
        return false;
    }
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    int rc = Z_OK;
    // Once the input is used up, a further call makes no progress and returns Z_BUF_ERROR, which
    // ends the loop with output still missing.
    while (rc == Z_OK && z.avail_out > 0) {
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR) break;  // input ended before the sectors did
    }
    const size_t produced = raw.size() - z.avail_out;
    // A stream that carries exactly the sectors ends here; check its trailer (Adler-32).
    if (produced == wanted && rc == Z_OK) {
        // One spare byte lets inflate run on to the trailer and exposes surplus data: if it gets
        // filled, the stream held more than the sectors.
        uint8_t spare;
        z.next_out = &spare;
        z.avail_out = 1;
        rc = inflate(&z, Z_FINISH);
        if (z.avail_out == 0) {
            rc = Z_DATA_ERROR;  // one byte more than the sectors
        } else if (rc == Z_OK) {
            rc = Z_BUF_ERROR;
        }
    }
    inflateEnd(&z);
    if (produced < wanted) {
        error = rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR
                    ? std::string("corrupt compressed data")
                    : "the compressed data ends after " + std::to_string(produced) + " of " + std::to_string(wanted) +
                          " bytes";
        return false;
    }
    if (rc != Z_STREAM_END) {
        error = rc == Z_BUF_ERROR ? "the compressed data ends before its checksum"
                                  : "the compressed data is corrupt or longer than its sectors";
        return false;
    }
    // The image is filled after the checksum has passed, so a refused stream leaves it empty.
    image.assign(kFlashBytes, 0xFF);
    size_t at = 0;
    for (int i = 0; i < kSectorCount; ++i) {
        SectorRange r;
        if ((mask >> i & 1) && sectorRange(i, r)) {
            // The packed and flash offsets differ: with sectors 0 and 4, sector 4 is read at raw
            // offset 0x4000 and written at 0x10000.
            std::memcpy(image.data() + r.first, raw.data() + at, r.size);
            at += r.size;
        }
    }
    error.clear();
    return true;
}

bool sectorsEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t mask) {
    if (a.size() != kFlashBytes || b.size() != kFlashBytes) return false;
    // Mask bits above 18 are not looked at, and a mask of 0 makes two 1 MiB images equal.
    for (int i = 0; i < kSectorCount; ++i) {
        SectorRange r;
        if ((mask >> i & 1) && sectorRange(i, r) && std::memcmp(a.data() + r.first, b.data() + r.first, r.size) != 0)
            return false;
    }
    return true;
}

}  // namespace flashstate

// The flash sectors of the project state: the sector table, the compressed form checked with
// zlib's one-shot decompressor, and refusal of damaged, short, long and bomb-like streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "apps/plugin_engine/state/flash_sectors.h"

using flashstate::kFlashBytes;

namespace {

// Checks the sector lookup first, then the round trip built on it: an image and a mask go into
// compressSectors, and the stream comes back through decompressSectors. Two helpers supply the
// input: a repeatable image of the full chip size, and a plain zlib compressor that takes raw data
// of any length, so that a well-formed stream can hold the wrong number of bytes. Offsets such as
// 0x20000 for sector 5 are written out by hand, so the round-trip checks do not lean on the table
// under test.
std::vector<uint8_t> patternImage() {
    std::vector<uint8_t> img(kFlashBytes);
    std::mt19937 rng(7);
    // % binds tighter than ^, so this is (i % 251) with its low four bits stirred by the seeded
    // generator. The ramp of 251 does not line up with the power-of-two sector sizes, so bytes
    // taken from a wrong sector would not match.
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i % 251 ^ (rng() & 0x0F));
    return img;
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& raw) {
    // n goes in as the worst-case room and comes back as the length used, hence the resize
    // afterwards.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(n);
    return out;
}

}  // namespace

TEST(FlashSectors, SectorTableCoversTheChipOnce) {
    struct Row {
        int sector;
        uint32_t first, size;
    };
    const Row rows[] = {{0, 0x00000, 0x4000},  {1, 0x04000, 0x2000},  {2, 0x06000, 0x2000},  {3, 0x08000, 0x8000},
                        {4, 0x10000, 0x10000}, {5, 0x20000, 0x10000}, {18, 0xF0000, 0x10000}};
    for (const Row& r : rows) {
        flashstate::SectorRange got;
        ASSERT_TRUE(flashstate::sectorRange(r.sector, got));
        EXPECT_EQ(got.first, r.first) << r.sector;
        EXPECT_EQ(got.size, r.size) << r.sector;
    }
    flashstate::SectorRange got;
    EXPECT_FALSE(flashstate::sectorRange(19, got));
    EXPECT_FALSE(flashstate::sectorRange(-1, got));
    // next carries the end of the sector before. A start that differs from it would be a gap or an
    // overlap, and the last end must be the chip size.
    uint32_t next = 0;
    for (int i = 0; i < flashstate::kSectorCount; ++i) {
        ASSERT_TRUE(flashstate::sectorRange(i, got));
        EXPECT_EQ(got.first, next);
        next = got.first + got.size;
    }
    EXPECT_EQ(next, kFlashBytes);
}

TEST(FlashSectors, CompressedSectorsAreZlibDataOfTheMaskedBytes) {
    const std::vector<uint8_t> img = patternImage();
    // Sectors 1 and 5 lie apart, so the stream must join them in ascending order: 0x2000 bytes,
    // then 0x10000.
    const uint32_t mask = (1u << 5) | (1u << 1);
    const std::vector<uint8_t> c = flashstate::compressSectors(img, mask);
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0], 0x78);  // zlib header: deflate, 32 KB window
    EXPECT_EQ(c[1], 0xDA);  // level 9 (maximum compression), header checksum
    std::vector<uint8_t> raw(0x2000 + 0x10000);
    uLongf n = static_cast<uLongf>(raw.size());
    // uncompress fails if the data outgrows the buffer, so Z_OK with n equal to the buffer size
    // means exactly these two sectors.
    ASSERT_EQ(uncompress(raw.data(), &n, c.data(), static_cast<uLong>(c.size())), Z_OK);
    ASSERT_EQ(n, raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 0x2000, img.begin() + 0x4000));
    EXPECT_TRUE(std::equal(raw.begin() + 0x2000, raw.end(), img.begin() + 0x20000));

    std::vector<uint8_t> back;
    std::string error;
    ASSERT_TRUE(flashstate::decompressSectors(c.data(), c.size(), mask, back, error)) << error;
    EXPECT_TRUE(flashstate::sectorsEqual(back, img, mask));
    EXPECT_EQ(back[0x0000], 0xFF);  // outside the mask
    EXPECT_EQ(back[0x30000], 0xFF);
    // Sector 0 is all 0xFF in back but patterned in img, so comparing it must fail.
    EXPECT_FALSE(flashstate::sectorsEqual(back, img, 1u));
}

TEST(FlashSectors, NothingToCompressWithoutMaskOrWholeImage) {
    EXPECT_TRUE(flashstate::compressSectors(patternImage(), 0).empty());
    // Bit 0 asks for sector 0, but an image of 1000 bytes is not a whole chip.
    EXPECT_TRUE(flashstate::compressSectors(std::vector<uint8_t>(1000), 1).empty());
}

TEST(FlashSectors, DamagedStreamsAreRefused) {
    const std::vector<uint8_t> img = patternImage();
    const uint32_t mask = 1u << 5;
    const std::vector<uint8_t> good = flashstate::compressSectors(img, mask);
    std::vector<uint8_t> sector5(img.begin() + 0x20000, img.begin() + 0x30000);

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t mask;
    };
    // The checksum case loses two of zlib's four closing bytes, with the compressed data itself
    // complete. With bit 0 added to the mask, 80 KB are expected from a stream that holds 64 KB.
    std::vector<Case> cases = {
        {"empty", {}, mask},
        {"not zlib", std::vector<uint8_t>(200, 0x41), mask},
        {"truncated to half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), mask},
        {"checksum cut", std::vector<uint8_t>(good.begin(), good.end() - 2), mask},
        {"one sector short", zlibCompress(std::vector<uint8_t>(sector5.begin(), sector5.end() - 1)), mask},
        {"longer than its sectors", zlibCompress([&] {
             auto v = sector5;
             v.push_back(1);
             return v;
         }()),
         mask},
        {"more sectors in the mask", good, mask | 1u},
        {"a bomb: 64 MB of zeros", zlibCompress(std::vector<uint8_t>(64u << 20, 0)), mask},
    };
    std::vector<uint8_t> flipped = good;
    flipped[flipped.size() - 1] ^= 1;  // Adler-32
    cases.push_back({"bad checksum", flipped, mask});
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(flashstate::decompressSectors(c.data.data(), c.data.size(), c.mask, out, error)) << c.what;
        // Output must be empty even where much of the data unpacked before the fault showed.
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

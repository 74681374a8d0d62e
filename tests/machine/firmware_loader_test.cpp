// Loading a firmware image into the flash chip: sizes up to the flash's 1,048,576 bytes, a
// path that is no regular file refused before anything is read, the byte-swapped image
// recognised by its tag and repaired, and the reports about a short image and its reset
// vector.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/h8s/diag/trace_settings.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/firmware_loader.h"
#include "tests/support/temp_dir.h"

namespace {

using vq4k_test::TempDir;

// What one load gave back: its return value, the text captured from the two output streams, and
// the message handed over through the error pointer.
struct Load {
    bool ok;
    std::string out, err, error;
};

// Each test gets a new machine and folder, but the loads within one test share them. The flash
// therefore still holds the previous image when the next load starts, which some tests rely on.
class FirmwareLoader : public ::testing::Test {
protected:
    void SetUp() override {
        mcu::h8s_trace::setQuiet(true);
        // What the machine prints while it is created is captured and dropped. The capture must
        // end here, because googletest allows only one at a time for a stream and load() starts
        // its own.
        testing::internal::CaptureStdout();
        m = H8S2350Emulator::create();
        testing::internal::GetCapturedStdout();
    }
    Load load(const std::string& path) {
        Load r;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        r.ok = firmware::loadFirmwareFile(*m, path, &r.error);
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }
    // A second call with the same name replaces the file. The stream is a temporary that closes at
    // the end of its statement, so the bytes are on disk before the path is returned.
    std::string file(const std::vector<uint8_t>& bytes, const std::string& name = "flash.bin") {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // An image of n bytes: a reset vector, the tag at 0x800, a counting pattern.
    static std::vector<uint8_t> image(size_t n, const char* tag = "TAVI") {
        std::vector<uint8_t> b(n);
        // Neighbouring bytes always differ by 7 (3, 10, 17 and so on), so swapped pairs show up in
        // a comparison.
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
        if (n >= 4) b[0] = 0, b[1] = 0, b[2] = 0x01, b[3] = 0x00;  // reset vector 0x00000100
        // The tag takes bytes 0x800 to 0x803, so an image needs at least 0x804 bytes to hold it.
        if (n >= 0x804) std::copy(tag, tag + 4, b.begin() + 0x800);
        return b;
    }
    std::unique_ptr<H8S2350Emulator> m;
    TempDir dir;
};

TEST_F(FirmwareLoader, AFullImageLoadsAndAShortOneLeavesTheRestErased) {
    const std::vector<uint8_t> full = image(0x100000);
    Load r = load(file(full));
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_TRUE(m->flashChip.image == full);
    EXPECT_EQ(r.out.find("[ROM-SHORT]"), std::string::npos);
    // The vector is read high byte first: 00 00 01 00 is 0x100.
    EXPECT_NE(r.out.find("Reset vector: 0x100 -> PC=0x100"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Reset vector points to flash ROM"), std::string::npos);
    EXPECT_NE(r.out.find("[BOOT] Vector ROM mirror active: 0x000000..0x03FFFF"), std::string::npos);

    const std::vector<uint8_t> quarter = image(0x40000);
    r = load(file(quarter));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(std::equal(quarter.begin(), quarter.end(), m->flashChip.image.begin()));
    // The full image loaded before left 3 at each of these addresses (the low byte of 0x40000 x 7
    // + 3), so 0xFF proves that the load erased what the short image does not cover.
    for (size_t a = 0x40000; a < 0x100000; a += 0x1000) ASSERT_EQ(m->flashChip.image[a], 0xFF) << a;
    EXPECT_EQ(m->flashChip.image.size(), 0x100000u);
    EXPECT_NE(r.out.find("[ROM-SHORT] *** 262144 bytes - this is NOT the full image. ***"), std::string::npos);
    EXPECT_NE(r.out.find("Everything above 0x40000 reads blank."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[ROM-SHORT] *** Use --rom flash.bin (1048576 bytes)."), std::string::npos);
}

TEST_F(FirmwareLoader, WhatIsNotARegularFileOfOneToAMebibyteIsRefusedBeforeReading) {
    const std::string fifo = dir.file("pipe");
    // Opening a pipe for reading waits for a writer, and there is none. If the loader opened the
    // path before checking its kind, this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {file(image(0x100001), "big.bin"), "Firmware too large! Max: 1048576 bytes, Got: 1048577 bytes"},
        {file({}, "empty.bin"), "Invalid file size: 0"},
        {dir.file("missing.bin"), "Failed to open firmware file: "},
        {dir.file("folder"), "Firmware path is not a regular file: "},
        {fifo, "Firmware path is not a regular file: "},  // would block a plain read
    };
    // A copy taken before any load. A refused file must leave every byte as it was, so all cases
    // compare with the same copy.
    const std::vector<uint8_t> before = m->flashChip.image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Load r = load(c.path);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_EQ(r.out.find("Bytes read"), std::string::npos) << "nothing was read";
        EXPECT_TRUE(m->flashChip.image == before) << "the flash is untouched";
    }
}

TEST_F(FirmwareLoader, AnImageTaggedAtivIsSwappedBackOthersAreLeftAsTheyAre) {
    const std::vector<uint8_t> plain = image(0x100000);
    std::vector<uint8_t> swapped = plain;
    // Swapping each pair turns TA VI into AT IV, which is the tag the loader looks for. Swapping
    // again restores the image.
    firmware::swapBytePairs(swapped);
    ASSERT_TRUE(firmware::looksByteSwapped(swapped));
    Load r = load(file(swapped));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(m->flashChip.image == plain);
    EXPECT_NE(r.out.find("[QLT-DECODE] Done. TAVI at 0x800: TAVI"), std::string::npos);

    r = load(file(plain));
    EXPECT_TRUE(m->flashChip.image == plain);
    EXPECT_EQ(r.out.find("[QLT-DETECT]"), std::string::npos);

    // 2051 bytes end at 0x802, one short of the tag's last byte. Even with ATI in place the loader
    // must not take the image for a swapped one, nor read past its end.
    std::vector<uint8_t> shortOne = image(2051);  // too short to hold the tag
    std::copy_n("ATI", 3, shortOne.begin() + 0x800);
    r = load(file(shortOne));
    EXPECT_TRUE(std::equal(shortOne.begin(), shortOne.end(), m->flashChip.image.begin()));
    EXPECT_EQ(r.out.find("[QLT-DETECT]"), std::string::npos);

    // With 0x2001 bytes, the byte at 0x2000 has no partner. The pairs before it are still swapped,
    // so 0x800 holds T again.
    std::vector<uint8_t> odd = image(0x2001, "ATIV");  // an odd last byte stays where it is
    r = load(file(odd));
    EXPECT_EQ(m->flashChip.image[0x2000], odd[0x2000]);
    EXPECT_EQ(m->flashChip.image[0x800], 'T');
}

TEST_F(FirmwareLoader, DataInMemoryAndTheResetVectorReports) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Data in memory has the same limits as a file: no bytes at all, or one more than 0x100000, is
    // refused.
    EXPECT_FALSE(firmware::loadFirmwareData(*m, {}));
    EXPECT_FALSE(firmware::loadFirmwareData(*m, std::vector<uint8_t>(0x100001, 0)));
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("Firmware data is empty!"), std::string::npos);
    EXPECT_NE(err.find("Firmware too large! Max: 1048576 bytes, Got: 1048577 bytes"), std::string::npos);

    struct Case {
        std::vector<uint8_t> bytes;
        const char* says;
    };
    // A strange reset vector is reported but does not fail the load. The vectors are 0x10000000,
    // then 0x2, which lies inside its five-byte image, then 0x4000, which lies beyond its four
    // bytes.
    for (const Case& c : {Case{{0x10, 0x00, 0x00, 0x00}, "points to external memory (0x10000000 range)"},
                          Case{{0x00, 0x00, 0x00, 0x02, 0xAA}, "Reset vector points to flash ROM"},
                          Case{{0x00, 0x00, 0x40, 0x00}, "Reset vector points outside mapped memory"}}) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(firmware::loadFirmwareData(*m, c.bytes));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

}  // namespace

// The flash chip: command set through the CPU bus, reads in each mode, and its files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/board/flash_chip.h"
#include "core/board/sha256.h"
#include "core/h8s/h8s2350_emulator.h"
#include "support/temp_dir.h"
#include "tests/support/text_search.h"

using namespace mcu;

namespace {

using vq4k_test::readFile;
using vq4k_test::readText;
using vq4k_test::TempDir;
using vq4k_test::writeFile;
using vq4k_test::writeText;

using vq4k_test::contains;

// Drives the chip the way firmware does: 16-bit stores through the machine's bus.
class FlashBusTest : public ::testing::Test {
protected:
    // The tests send commands over the bus but look at the chip's state directly through this
    // reference, so an inspection adds no bus cycle that could disturb a command sequence or flip
    // a status bit.
    FlashChip& chip() { return m->flashChip; }

    // Unlock cycles at byte addresses 0xAAA and 0x554 (words 0x555 and 0x2AA).
    void unlock() {
        // Byte addresses are twice the word addresses the chip sees: 0xAAA >> 1 = 0x555 and 0x554
        // >> 1 = 0x2AA. The order matters, because 0x55 without the 0xAA before it is a bad
        // sequence (see BadFirstCycle).
        m->writeWord(0xAAA, 0x00AA);
        m->writeWord(0x554, 0x0055);
    }
    // Takes four bus cycles: two to unlock, 0xA0 to announce a program, then the data at its
    // target. The fourth write is taken as data whatever its value, so nothing may be written
    // between it and the 0xA0. The address must be even, since a whole word is stored.
    void program(uint32_t byteAddress, uint16_t data) {
        unlock();
        m->writeWord(0xAAA, 0x00A0);
        m->writeWord(byteAddress, data);
    }
    // Sends the first five cycles of an erase. The caller adds the sixth, which decides the
    // extent: 0x30 at an address inside a sector, or 0x10 at 0xAAA for the whole chip.
    void eraseSetup() {
        unlock();
        m->writeWord(0xAAA, 0x0080);
        unlock();
    }
    // Reads the array without the bus, because bus reads depend on the mode: after a failed
    // program they return status bits in place of the stored low byte. The byte at the lower
    // address is the high half, so 0x12, 0x34 gives 0x1234.
    uint16_t arrayWord(uint32_t byteAddress) {
        return static_cast<uint16_t>(chip().image[byteAddress] << 8 | chip().image[byteAddress + 1]);
    }
    // sectorRange gives an inclusive last offset, hence the + 1 for the end iterator. Its result
    // is not checked, so callers must pass a sector from 0 to 18.
    bool sectorIs(uint32_t sector, uint8_t value) {
        uint32_t first = 0, last = 0;
        FlashChip::sectorRange(sector, first, last);
        return std::all_of(chip().image.begin() + first, chip().image.begin() + last + 1,
                           [&](uint8_t b) { return b == value; });
    }
    // Writes the array behind the command set, so generation and writtenSectors stay at 0 and the
    // counts a test expects afterwards come from its commands alone.
    void fillImage(uint8_t value) { std::fill(chip().image.begin(), chip().image.end(), value); }

    // GoogleTest builds a new fixture for each test, so each one starts with a machine of its own:
    // an erased array, read-array mode and zeroed counters.
    std::unique_ptr<H8S2350Emulator> m = H8S2350Emulator::create();
};

TEST_F(FlashBusTest, ProgramSequenceStoresTheWordBigEndian) {
    // The chip reports its events on standard output, so the text is captured around the commands
    // and compared once the capture has ended.
    testing::internal::CaptureStdout();
    program(0x10000, 0x1234);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chip().image[0x10000], 0x12);
    EXPECT_EQ(chip().image[0x10001], 0x34);
    EXPECT_EQ(m->readWord(0x10000), 0x1234) << "read back through the bus in read-array mode";
    EXPECT_EQ(chip().generation, 1u);
    // Byte address 0x10000 is the first byte of SA4, so bit 4 is the one that must be set.
    EXPECT_EQ(chip().writtenSectors, 1u << 4);
    EXPECT_EQ(chip().mode, FlashMode::ReadArray);
    EXPECT_TRUE(contains(out, "[FLASH-PROGRAM] 0x010000: 0xFFFF -> 0x1234")) << out;

    // Everything else is still erased.
    size_t changed = 0;
    // Each comparison adds 0 or 1. Both bytes of 0x1234 differ from 0xFF, so one programmed word
    // must give exactly 2, and any stray write elsewhere would raise the count.
    for (uint32_t i = 0; i < FlashChip::kSize; ++i) changed += chip().image[i] != 0xFF;
    EXPECT_EQ(changed, 2u);
}

TEST_F(FlashBusTest, ProgramOnlyClearsBits) {
    program(0x20000, 0x1234);
    // The stored word becomes old AND new: 0x1234 & 0x1030 = 0x1030, which clears 0x0200 and
    // 0x0004. No bit has to rise, so the program succeeds and counts as a second change.
    program(0x20000, 0x1030);  // clears two more bits
    EXPECT_EQ(arrayWord(0x20000), 0x1030);
    EXPECT_EQ(chip().generation, 2u);
    EXPECT_EQ(chip().mode, FlashMode::ReadArray);
    program(0x20000, 0x1030);  // the same word again: no change, no failure
    EXPECT_EQ(chip().generation, 2u);
    EXPECT_EQ(chip().mode, FlashMode::ReadArray);

    // All ones over programmed bits asks for 0->1: nothing changes, and the program fails.
    testing::internal::CaptureStdout();
    // 0x1030 & 0xFFFF = 0x1030, so the array and generation stay as they are. Unlike the repeated
    // 0x1030 above, this data has ones where the array holds zeros, and that alone decides the
    // failure.
    program(0x20000, 0xFFFF);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(arrayWord(0x20000), 0x1030);
    EXPECT_EQ(chip().generation, 2u);
    EXPECT_EQ(chip().mode, FlashMode::ProgramFailed);
}

TEST_F(FlashBusTest, ProgramAskingForZeroToOneFails) {
    // Sets up a word with zeros in the upper half of each byte. Programming 0x00FF gives 0x0F0F &
    // 0x00FF = 0x000F: the high byte is cleared, while bits 4 to 7 of the low byte would have to
    // rise and so make the program fail.
    chip().image[0x30000] = 0x0F;
    chip().image[0x30001] = 0x0F;
    testing::internal::CaptureStdout();
    program(0x30000, 0x00FF);
    EXPECT_EQ(arrayWord(0x30000), 0x000F) << "the bits that can go to 0 are programmed";
    EXPECT_EQ(chip().mode, FlashMode::ProgramFailed);

    // Two reads are needed because DQ6 flips on each status read, and the toggle shows only in the
    // XOR of neighbouring reads. The odd address is used since it carries the low byte of the
    // word, DQ7 to DQ0.
    const uint8_t s1 = m->readByte(0x30001);
    const uint8_t s2 = m->readByte(0x30001);
    EXPECT_EQ(s1 & 0x20, 0x20) << "DQ5";
    EXPECT_EQ(s1 & 0x80, 0x00) << "DQ7 = complement of bit 7 of 0xFF";
    EXPECT_EQ(s1 ^ s2, 0x40) << "only DQ6 toggles";
    EXPECT_EQ(s1 & 0x1F, 0x0F) << "DQ4-DQ0 are the array's bits";
    EXPECT_EQ(m->readByte(0x30000), 0x00) << "even byte: the array";

    // A failed program holds the chip until a reset, so even a valid first unlock value is dropped
    // and reported. The report gives word addresses: byte 0x1000 is word 0x00800.
    m->writeWord(0x1000, 0x00AA);  // ignored while failed
    EXPECT_EQ(chip().mode, FlashMode::ProgramFailed);
    // 0xF0 resets the chip at whatever address it is written; 0x1234 has no meaning in the command
    // set.
    m->writeWord(0x1234, 0x00F0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chip().mode, FlashMode::ReadArray);
    EXPECT_TRUE(contains(out, "[FLASH-PROGRAM-FAIL] 0x030000: 0x00FF over 0x0F0F asks for a 0->1")) << out;
    EXPECT_TRUE(contains(out, "[FLASH-IGNORED] word 0x00800 = 0x00AA while in program-failed")) << out;
    EXPECT_TRUE(contains(out, "[FLASH-RESET] program-failed -> read array")) << out;
}

TEST_F(FlashBusTest, ResetCodeAsProgramDataIsProgrammed) {
    // 0xF0 is the reset code when it arrives as a command, but here it is the fourth cycle and
    // therefore data. Decoding it as a reset would leave the word at 0xFFFF instead of 0x00F0.
    program(0x40000, 0x00F0);
    EXPECT_EQ(arrayWord(0x40000), 0x00F0);
}

TEST_F(FlashBusTest, AutoselectCodes) {
    unlock();
    m->writeWord(0xAAA, 0x0090);
    ASSERT_EQ(chip().mode, FlashMode::Autoselect);
    testing::internal::CaptureStdout();
    // The bases are multiples of 8 bytes, so they leave word address bits A1:A0 at 00 and the
    // offsets 0, 2, 4 and 6 select codes 00, 01, 10 and 11. The same answers at 0x12340 show that
    // the higher address bits do not matter here.
    for (uint32_t base : {0x0u, 0x8u, 0x12340u}) {
        EXPECT_EQ(m->readWord(base + 0), 0x0004);
        EXPECT_EQ(m->readWord(base + 2), 0x225B);
        EXPECT_EQ(m->readWord(base + 4), 0x0000);
        EXPECT_EQ(m->readWord(base + 6), 0x0000);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    size_t reports = 0;
    // Advancing by one character after a hit lets find move on to the next report. Three bases
    // with two byte reads each at offset 6 make the expected 6.
    for (size_t at = 0; (at = out.find("A1:A0 = 11 is not in Table 4", at)) != std::string::npos; ++at) ++reports;
    EXPECT_EQ(reports, 6u) << "both byte reads of each word at offset 6";
    // Autoselect stays on across reads until a reset; without one, later reads would go on
    // returning codes rather than the array.
    m->writeWord(0, 0x00F0);
    EXPECT_EQ(chip().mode, FlashMode::ReadArray);
}

TEST_F(FlashBusTest, SectorEraseClearsTheWholeSector) {
    // A blank array would hide an erase that did nothing, so it starts at 0x00. The zeros also
    // show in SA2 and SA4 if the erase runs past either end of SA3.
    fillImage(0x00);
    testing::internal::CaptureStdout();
    eraseSetup();
    // 0x8000 + 0x1234 = 0x9234 lies within SA3 (0x8000-0xFFFF). The address picks the sector and
    // its offset inside the sector has no effect.
    m->writeWord(0x8000 + 0x1234, 0x0030);  // any address inside SA3
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sectorIs(3, 0xFF));
    EXPECT_TRUE(sectorIs(2, 0x00));
    EXPECT_TRUE(sectorIs(4, 0x00));
    EXPECT_EQ(chip().writtenSectors, 1u << 3);
    EXPECT_EQ(chip().generation, 1u);
    EXPECT_TRUE(contains(out, "[FLASH-ERASE] sector SA3 0x08000-0x0FFFF erased")) << out;
}

// A real chip erases every sector queued with 0x30 during the sector-erase time-out.
TEST_F(FlashBusTest, MultiSectorEraseErasesEverySectorQueued) {
    fillImage(0x00);
    // One setup serves all three erases: after the first 0x30 the chip accepts further 0x30 cycles
    // without a new unlock, each naming a sector by its address.
    eraseSetup();
    m->writeWord(0x50000, 0x0030);  // SA8
    m->writeWord(0x20000, 0x0030);  // SA5
    m->writeWord(0x06000, 0x0030);  // SA2
    // Checks all 19 sectors, so a sector erased by mistake is found as surely as a queued one that
    // was missed.
    for (uint32_t n = 0; n < FlashChip::kSectorCount; ++n) {
        const bool queued = n == 8 || n == 5 || n == 2;
        EXPECT_TRUE(sectorIs(n, queued ? 0xFF : 0x00)) << "SA" << n;
    }
    EXPECT_EQ(chip().writtenSectors, (1u << 8) | (1u << 5) | (1u << 2));
    // Each queued sector counts as a change of its own, whereas a chip erase counts once for the
    // whole array.
    EXPECT_EQ(chip().generation, 3u);

    // Any other cycle ends the time-out; the chip takes it as a new command.
    program(0x20010, 0x1234);  // SA5 is erased now
    EXPECT_EQ(arrayWord(0x20010), 0x1234);
    testing::internal::CaptureStdout();
    // Outside the time-out a lone 0x30 is no longer a sector to queue. The chip reads it as erase
    // resume, finds nothing to resume and reports it as ignored.
    m->writeWord(0x90000, 0x0030);  // no erase queued any more
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sectorIs(10, 0x00));
    EXPECT_TRUE(contains(out, "[FLASH-IGNORED] erase resume with no erase in progress")) << out;
}

TEST_F(FlashBusTest, ChipErase) {
    fillImage(0x12);
    eraseSetup();
    m->writeWord(0xAAA, 0x0010);
    EXPECT_TRUE(std::all_of(chip().image.begin(), chip().image.end(), [](uint8_t b) { return b == 0xFF; }));
    // 0x7FFFF is 19 one bits, one for each sector SA0 to SA18. The generation goes up by one for
    // the whole erase, not by one for each sector.
    EXPECT_EQ(chip().writtenSectors, 0x7FFFFu);
    EXPECT_EQ(chip().generation, 1u);
}

TEST_F(FlashBusTest, UnlockBypass) {
    testing::internal::CaptureStdout();
    unlock();
    // Enters bypass mode, in which a program needs two cycles, 0xA0 and the data, with no unlock
    // before them. The 0xA0 is accepted at byte 0x100 here, so its address is not compared with
    // 0x555.
    m->writeWord(0xAAA, 0x0020);
    ASSERT_EQ(chip().unlockBypass, 1);
    m->writeWord(0x100, 0x00A0);
    m->writeWord(0x80000, 0xBEEF);  // any word
    EXPECT_EQ(arrayWord(0x80000), 0xBEEF);
    // Leaving bypass takes the pair 0x90, 0x00. With 0x01 as the second value the pair is dropped
    // and the chip waits for a new first cycle, still in bypass.
    m->writeWord(0x100, 0x0090);
    m->writeWord(0x100, 0x0001);  // stays in bypass silently
    EXPECT_EQ(chip().unlockBypass, 1);
    // 0xF0 is no way out of bypass: it is reported as a bad cycle 0, at word 0x00080 (byte 0x100),
    // and the mode stays on. The proper exit pair still has to follow.
    m->writeWord(0x100, 0x00F0);  // bad sequence, still in bypass
    EXPECT_EQ(chip().unlockBypass, 1);
    m->writeWord(0x100, 0x0090);
    m->writeWord(0x100, 0x0000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chip().unlockBypass, 0);
    EXPECT_TRUE(contains(out, "[FLASH-BYPASS] enter")) << out;
    EXPECT_TRUE(contains(out, "[FLASH-BAD-SEQ] cycle 0: word 0x00080 = 0x00F0")) << out;
    EXPECT_TRUE(contains(out, "[FLASH-BYPASS] exit")) << out;
}

TEST_F(FlashBusTest, BadFirstCycle) {
    testing::internal::CaptureStdout();
    // This is the second unlock cycle sent without the first. The chip must report it and stay at
    // step 0; if it moved on, a stray write could complete half of a command sequence.
    m->writeWord(0x554, 0x0055);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "[FLASH-BAD-SEQ] cycle 0: word 0x002AA = 0x0055 is not in Table 1")) << out;
    EXPECT_EQ(chip().mode, FlashMode::ReadArray);
    EXPECT_EQ(chip().step, 0u);
}

TEST_F(FlashBusTest, UnlockAddressesCompareOnlyElevenBits) {
    // The other addresses reduce in the same way: byte 0x7F554 is word 0x3FAAA, whose low 11 bits
    // are 0x2AA, and byte 0x3AAA is word 0x1D55, which gives 0x555.
    m->writeWord(0x1AAA, 0x00AA);  // word 0xD55: low 11 bits 0x555
    m->writeWord(0x7F554, 0x0055);
    m->writeWord(0x3AAA, 0x00A0);
    m->writeWord(0x60000, 0x4321);
    EXPECT_EQ(arrayWord(0x60000), 0x4321);
}

TEST(FlashChip, ReportCapIsSharedAndSaysSo) {
    FlashChip chip;
    // The report count belongs to the process and not to one chip, so reports from earlier tests
    // would use up part of the 64 and the line counts below would no longer hold.
    if (FlashChip::reportCount() > 0) GTEST_SKIP() << "needs a process of its own (as under CTest)";
    testing::internal::CaptureStdout();
    // commandCycle takes word addresses, so 0x2AA is passed as it is, without the doubling that
    // bus writes need. Each call is a bad first cycle that leaves the chip at step 0, so each
    // prints one line.
    for (int i = 0; i < 64; ++i) chip.commandCycle(0x2AA, 0x55, 0);  // 64 bad sequences
    const std::string shown = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    // Two events follow the full quota. The first prints the notice in place of its report and the
    // second prints nothing, so the captured text is the notice exactly once.
    chip.commandCycle(0x2AA, 0x55, 0);
    chip.commandCycle(0x2AA, 0x55, 0);
    const std::string after = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 64);
    EXPECT_EQ(after,
              "[FLASH] REPORT CAP REACHED after 64 events - FURTHER FLASH EVENTS ARE NOT SHOWN AND THIS IS NOT AN "
              "ABSENCE.\n");
}

TEST(FlashChip, SectorTable) {
    uint32_t first = 0, last = 0;
    // The ranges are inclusive at both ends. The sectors differ in size: SA0 has 16 KB, SA1 and
    // SA2 have 8 KB each, SA3 has 32 KB, and SA4 to SA18 have 64 KB each, 1 MB in total.
    EXPECT_TRUE(FlashChip::sectorRange(0, first, last));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0x3FFFu);
    EXPECT_TRUE(FlashChip::sectorRange(3, first, last));
    EXPECT_EQ(first, 0x8000u);
    EXPECT_EQ(last, 0xFFFFu);
    EXPECT_TRUE(FlashChip::sectorRange(18, first, last));
    EXPECT_EQ(first, 0xF0000u);
    EXPECT_EQ(last, 0xFFFFFu);
    // There are 19 sectors, 0 to 18, so 19 is the first number out of range and must be refused.
    EXPECT_FALSE(FlashChip::sectorRange(19, first, last));
    const std::pair<uint32_t, uint32_t> offsets[] = {{0x3FFF, 0},   {0x4000, 1},  {0x5FFF, 1}, {0x6000, 2},
                                                     {0x7FFF, 2},   {0x8000, 3},  {0xFFFF, 3}, {0x10000, 4},
                                                     {0xFFFFF, 18}, {0x100000, 0}};
    // The offsets sit on both sides of the sector borders, where an error by one would show.
    // 0x100000 is one past the end of the flash and gives sector 0, so a caller cannot tell it
    // from a real offset in SA0.
    for (const auto& [offset, sector] : offsets) EXPECT_EQ(FlashChip::sectorOf(offset), sector) << std::hex << offset;
    FlashChip chip;
    EXPECT_FALSE(chip.blankSector(19));
    EXPECT_TRUE(chip.blankSector(18));
    // Neither the refused call nor the accepted one counts as a change of the contents.
    EXPECT_EQ(chip.generation, 0u);
}

// ---------------------------------------------------------------------------- files

class FlashFilesTest : public ::testing::Test {
protected:
    // Must stay declared before the paths below: members are initialised in declaration order, and
    // the path initialisers call dir.file.
    TempDir dir;
    FlashChip chip;
    std::string image = dir.file("vq4400_flash_state.bin");
    std::string mask = dir.file("vq4400_flash_state.sectors");
    // Used only by tests that pass all three paths as StateFiles. With the two-path calls no
    // digest file is written, which the folder listings in those tests rely on.
    std::string digest = dir.file("vq4400_flash_state.sha256");

    // The salt tells one image from another. i * 7 alone would repeat every 256 bytes; XOR with i
    // >> 9 makes neighbouring 512-byte blocks differ, so data restored to the wrong place shows.
    // With salt 3, byte 0 is 0x03 and byte 512 is 0x02.
    std::vector<uint8_t> pattern(size_t n, uint8_t salt) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + salt) ^ (i >> 9));
        return v;
    }
    // A directory iterator has no fixed order, so the names are sorted before they are compared
    // with a literal list.
    std::vector<std::string> names() {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) v.push_back(e.path().filename());
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(FlashFilesTest, LoadImageTakesOnlyAFullSizedRegularFile) {
    const std::vector<uint8_t> full = pattern(FlashChip::kSize, 3);
    writeFile(dir.file("full.bin"), full);
    // The good image is loaded first, so that each refused file below has something to damage.
    // short.bin starts with 1 where the loaded image has 3, so even a partial load would be
    // noticed.
    ASSERT_TRUE(chip.loadImage(dir.file("full.bin")));
    EXPECT_EQ(chip.image, full);

    writeFile(dir.file("short.bin"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    writeFile(dir.file("big.bin"), pattern(FlashChip::kSize + 1, 3));
    writeFile(dir.file("empty.bin"), {});
    std::filesystem::create_directory(dir.file("folder.bin"));
    const struct {
        std::string path, says;
    } refused[] = {
        {dir.file("short.bin"), "10 bytes, expected 1048576"},
        {dir.file("big.bin"), "more than 1048576 bytes"},
        {dir.file("empty.bin"), "0 bytes, expected 1048576"},
        {dir.file("folder.bin"), "a folder, not a file"},
        {"/dev/zero", "not a regular file"},
        {dir.file("missing.bin"), "no such file"},
    };
    // The refusals share one chip, and its image is compared after each of them, so a later case
    // also proves that the earlier ones left nothing behind.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(chip.loadImage(c.path));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(contains(out, "[FLASH] cannot load " + c.path + ": " + c.says + " - the flash keeps its image"))
            << out;
        EXPECT_EQ(chip.image, full);
    }
}

TEST_F(FlashFilesTest, SaveImageReplacesTheFileWhole) {
    chip.image = pattern(FlashChip::kSize, 1);
    writeFile(dir.file("flash.bin"), {9, 9, 9});
    ASSERT_TRUE(chip.saveImage(dir.file("flash.bin")));
    EXPECT_EQ(readFile(dir.file("flash.bin")), chip.image);
    // The listing also shows that an ordinary save makes no backup; keeping the old file is the
    // job of replaceImageFile.
    EXPECT_EQ(names(), std::vector<std::string>{"flash.bin"}) << "no temporary file left";
}

TEST_F(FlashFilesTest, FailedSaveLeavesTheOldFileUntouched) {
    const std::vector<uint8_t> old = pattern(FlashChip::kSize, 2);
    writeFile(dir.file("flash.bin"), old);
    // The temporary file is written as the path plus .tmp. A folder of that name makes its
    // creation fail before anything touches the old file.
    std::filesystem::create_directory(dir.file("flash.bin.tmp"));  // the temporary cannot be written
    chip.image = pattern(FlashChip::kSize, 5);
    EXPECT_FALSE(chip.saveImage(dir.file("flash.bin")));
    EXPECT_EQ(readFile(dir.file("flash.bin")), old);
}

TEST_F(FlashFilesTest, ReplacingAWrongSizedImageFileKeepsABackup) {
    writeFile(dir.file("flash.bin"), {1, 2, 3});
    chip.image = pattern(FlashChip::kSize, 4);
    std::string backup;
    // backup is an output: it receives the path under which the old file was kept, or an empty
    // string when there was none.
    ASSERT_TRUE(chip.replaceImageFile(dir.file("flash.bin"), backup));
    EXPECT_EQ(backup, dir.file("flash.bin.bak"));
    EXPECT_EQ(readFile(backup), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(readFile(dir.file("flash.bin")), chip.image);

    // A second replacement never overwrites the first backup.
    writeFile(dir.file("flash.bin"), {7});
    ASSERT_TRUE(chip.replaceImageFile(dir.file("flash.bin"), backup));
    EXPECT_EQ(backup, dir.file("flash.bin.bak2"));
    EXPECT_EQ(readFile(dir.file("flash.bin.bak")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(readFile(backup), (std::vector<uint8_t>{7}));

    // Without an old file there is nothing to keep.
    ASSERT_TRUE(chip.replaceImageFile(dir.file("new.bin"), backup));
    EXPECT_TRUE(backup.empty());
    EXPECT_EQ(readFile(dir.file("new.bin")), chip.image);
}

TEST_F(FlashFilesTest, SavedPairHoldsTheImageAndTheMaskText) {
    // Programmed through the command set: SA18 changes, an old mask names SA0.
    writeText(mask, "00001\n");
    chip.commandCycle(0x555, 0xAA, 0);
    chip.commandCycle(0x2AA, 0x55, 0);
    chip.commandCycle(0x555, 0xA0, 0);
    testing::internal::CaptureStdout();
    // Word 0x7FFFF is bytes 0xFFFFE and 0xFFFFF, the very end of the array, so an image cut short
    // by even one byte would lose it.
    chip.commandCycle(0x7FFFF, 0x1234, 0);  // last word of SA18
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(chip.writtenSectors, 1u << 18);

    ASSERT_TRUE(chip.saveState(image, mask));
    // The saved mask is the chip's written sectors joined with those the old file named: 1 << 18 =
    // 0x40000, and 0x40000 | 0x00001 = 0x40001.
    EXPECT_EQ(readText(mask), "40001\n");
    EXPECT_EQ(FlashChip::readSectorMask(mask), 0x40001u);
    const std::vector<uint8_t> saved = readFile(image);
    ASSERT_EQ(saved.size(), FlashChip::kSize);
    EXPECT_EQ(saved, chip.image);
    EXPECT_EQ(saved[0xFFFFE], 0x12);
    EXPECT_EQ(saved[0xFFFFF], 0x34);
    EXPECT_EQ(names(), (std::vector<std::string>{"vq4400_flash_state.bin", "vq4400_flash_state.sectors"}));

    // A fresh chip restores exactly the masked sectors.
    FlashChip other;
    // Filled with zeros because the saved image is mostly 0xFF: on a blank chip a sector copied by
    // mistake would look the same as one left alone. The check below covers SA1 to SA17, the
    // sectors between the two restored ones.
    other.image.assign(FlashChip::kSize, 0x00);
    EXPECT_EQ(other.loadState(image, mask), 0x40001u);
    EXPECT_EQ(other.restoredSectors, 0x40001u);
    EXPECT_EQ(other.readWord(0x7FFFF), 0x1234);
    EXPECT_TRUE(
        std::all_of(other.image.begin() + 0x4000, other.image.begin() + 0xF0000, [](uint8_t b) { return b == 0x00; }));
    // Restoring a saved state is not a change made by commands, so the generation must not move.
    EXPECT_EQ(other.generation, 0u);
}

TEST_F(FlashFilesTest, NothingToSaveWritesNothing) {
    // No sector has been written, so the save succeeds without creating a file. Success therefore
    // does not imply that a state file exists.
    ASSERT_TRUE(chip.saveState(image, mask));
    EXPECT_TRUE(names().empty());
}

TEST_F(FlashFilesTest, FailedSaveLeavesBothOldFilesUntouched) {
    const std::vector<uint8_t> oldImage = pattern(FlashChip::kSize, 6);
    writeFile(image, oldImage);
    writeText(mask, "00010\n");
    // Set by hand, since without a written sector the save would return early with success and
    // never reach the blocked mask.
    chip.writtenSectors = 1u << 7;
    std::filesystem::create_directory(mask + ".tmp");  // the mask cannot be written
    std::string problem;
    // The empty third path means that no digest is kept. The reason for the failure comes back
    // through the second argument.
    EXPECT_FALSE(chip.saveState({image, mask, {}}, &problem));
    EXPECT_TRUE(contains(problem, "cannot create " + mask + ".tmp: ")) << problem;
    EXPECT_EQ(readFile(image), oldImage);
    EXPECT_EQ(readText(mask), "00010\n");
    // The image's own temporary file could have been created, so its absence shows that a failure
    // on one file also cleans up after the other.
    EXPECT_FALSE(std::filesystem::exists(image + ".tmp"));
}

// A save writes nothing unless both of its files can be replaced: a folder at either path
// leaves the other file as it was (the mask is not replaced ahead of an image that cannot be).
TEST_F(FlashFilesTest, SaveWritesNothingWhenAPathIsAFolder) {
    for (bool imageIsFolder : {true, false}) {
        SCOPED_TRACE(imageIsFolder);
        // remove_all rather than remove, because the previous round may have left either a file or
        // a folder at each path.
        std::filesystem::remove_all(image);
        std::filesystem::remove_all(mask);
        const std::string folder = imageIsFolder ? image : mask;
        const std::string other = imageIsFolder ? mask : image;
        std::filesystem::create_directory(folder);
        if (imageIsFolder)
            writeText(mask, "00001\n");
        else
            writeFile(image, pattern(FlashChip::kSize, 1));
        const std::vector<uint8_t> before = readFile(other);
        // Gives the save something to do; otherwise it would succeed without looking at the paths.
        chip.writtenSectors = 1u << 2;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(chip.saveState(image, mask));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(contains(out, "[FLASH-STATE] not saved: " + folder + " is a folder, not a file - nothing written"))
            << out;
        EXPECT_EQ(readFile(other), before);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_FALSE(std::filesystem::exists(image + ".tmp"));
        EXPECT_FALSE(std::filesystem::exists(mask + ".tmp"));
        // The paths are checked before any backup is made, so a refused save does not even copy or
        // rename the file that was fine.
        EXPECT_FALSE(std::filesystem::exists(other + ".bak"));
    }
}

// A saved state that cannot be loaded is said so, and the next save keeps it under backup
// names before it writes its own: no sector saved before is lost to an unreadable mask.
TEST_F(FlashFilesTest, UnloadedStateIsReportedAndKeptBeforeTheNextSave) {
    const std::vector<uint8_t> saved = pattern(FlashChip::kSize, 12);
    const struct {
        const char* what;
        std::function<void()> makeMask;  // the mask file as the case leaves it
        std::string says;
    } cases[] = {
        {"missing", [] {}, "mask missing " + mask + ": no such file"},
        {"empty", [&] { writeText(mask, ""); }, "mask unusable " + mask + ": empty"},
        {"garbled", [&] { writeText(mask, "4x001\n"); }, "mask unusable " + mask + ": not a sector mask"},
        {"nine digits", [&] { writeText(mask, "123456789\n"); }, "mask unusable " + mask + ": not a sector mask"},
        // The mask as this program writes it, damaged: cut short, with sectors the flash does
        // not have, or in a form it never writes.
        {"cut short", [&] { writeText(mask, "400"); }, "mask unusable " + mask + ": not a sector mask"},
        {"cut to four digits", [&] { writeText(mask, "4000\n"); }, "mask unusable " + mask + ": not a sector mask"},
        {"beyond the flash", [&] { writeText(mask, "FFFFF\n"); },
         "mask unusable " + mask + ": names sectors the flash does not have (FFFFF; its 19 are 7FFFF)"},
        {"eight digits", [&] { writeText(mask, "0007FFFF\n"); }, "mask unusable " + mask + ": not a sector mask"},
        {"with 0x", [&] { writeText(mask, "0x40000\n"); }, "mask unusable " + mask + ": not a sector mask"},
        {"after blanks", [&] { writeText(mask, " 40000\n"); }, "mask unusable " + mask + ": not a sector mask"},
        {"a second line", [&] { writeText(mask, "40000\n00001\n"); }, "mask unusable " + mask + ": not a sector mask"},
        {"folder", [&] { std::filesystem::create_directory(mask); },
         "mask unusable " + mask + ": a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, as backups left by the case before would shift
        // the .bak names expected below.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
        writeFile(image, saved);
        c.makeMask();
        FlashChip fresh;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fresh.loadState(image, mask), 0u);
        const std::string loadOut = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(contains(loadOut, "[FLASH-STATE] " + c.says)) << loadOut;
        EXPECT_TRUE(contains(loadOut, "the saved state is kept under a backup name before the next save")) << loadOut;
        EXPECT_EQ(fresh.restoredSectors, 0u);

        // A mask that is a folder cannot be replaced by a file, so this case ends here: the save
        // fails, the image keeps its bytes and there is no backup to check.
        if (std::filesystem::is_directory(mask)) {
            fresh.writtenSectors = 1;
            testing::internal::CaptureStdout();
            EXPECT_FALSE(fresh.saveState(image, mask)) << "a folder as the mask refuses the save";
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(readFile(image), saved);
            continue;
        }
        // SA3 is the single sector this chip has written. The unreadable mask adds nothing to it,
        // so the new mask must be exactly 1 << 3.
        fresh.writtenSectors = 1u << 3;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(fresh.saveState(image, mask));
        const std::string saveOut = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(contains(
            saveOut, "[FLASH-STATE] kept the saved state that was not loaded: " + image + " as " + image + ".bak"))
            << saveOut;
        EXPECT_EQ(readFile(image + ".bak"), saved);
        EXPECT_EQ(readFile(image), fresh.image);
        EXPECT_EQ(FlashChip::readSectorMask(mask), 1u << 3);
        // The chip saved this pair itself: a second save replaces it without a further backup.
        ASSERT_TRUE(fresh.saveState(image, mask));
        EXPECT_FALSE(std::filesystem::exists(image + ".bak2"));
    }
}

TEST_F(FlashFilesTest, LoadedStateIsReplacedWithoutABackup) {
    writeFile(image, pattern(FlashChip::kSize, 13));
    writeText(mask, "00001\n");
    // The successful load is what lets the next save overwrite the pair: its sectors are already
    // in the chip and stay in the mask, 0x00001 | 1 << 5 = 0x00021.
    ASSERT_EQ(chip.loadState(image, mask), 1u);
    chip.writtenSectors = 1u << 5;
    ASSERT_TRUE(chip.saveState(image, mask));
    EXPECT_EQ(names(), (std::vector<std::string>{"vq4400_flash_state.bin", "vq4400_flash_state.sectors"}));
    EXPECT_EQ(readText(mask), "00021\n");
}

TEST_F(FlashFilesTest, DevicesAndFoldersAreNeverRead) {
    // Reading /dev/zero as the mask or the image would never end; they are refused unread.
    testing::internal::CaptureStdout();
    // The image does not exist at this point, yet the complaint concerns the mask, so a bad mask
    // is reported before a missing image matters.
    EXPECT_EQ(chip.loadState(image, "/dev/zero"), 0u);
    // A usable mask is needed for the second half, since the load would otherwise stop at the mask
    // and never judge the image path.
    writeText(mask, "7FFFF\n");
    EXPECT_EQ(chip.loadState("/dev/zero", mask), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "[FLASH-STATE] mask unusable /dev/zero: not a regular file")) << out;
    EXPECT_TRUE(contains(out, "[FLASH-STATE] image unusable /dev/zero: not a regular file")) << out;
    EXPECT_EQ(FlashChip::readSectorMask("/dev/zero"), 0u);
    EXPECT_EQ(chip.restoredSectors, 0u);
}

// The state pair is the machine's own: a link at either path is read through, but never
// written through. The link is kept as a link under a backup name, the file it leads to stays
// as it was, and the state gets files of its own. The image file, which the user names, is
// written through its link.
TEST_F(FlashFilesTest, TheStateIsNeverWrittenThroughALink) {
    // A second folder keeps the link targets out of dir, so the listing of dir below shows what
    // the save itself made there.
    TempDir elsewhere;
    const std::string target = elsewhere.file("state.bin");
    const std::vector<uint8_t> theirs = pattern(FlashChip::kSize, 14);
    writeFile(target, theirs);
    std::filesystem::create_symlink(target, image);
    std::filesystem::create_symlink("/dev/null", mask);
    testing::internal::CaptureStdout();
    EXPECT_EQ(chip.loadState(image, mask), 0u) << "a mask that is a device is not read";
    testing::internal::GetCapturedStdout();
    writeText(elsewhere.file("mask"), "00001\n");
    // remove deletes the link and not /dev/null behind it; the path is then free for a link to a
    // readable mask.
    std::filesystem::remove(mask);
    std::filesystem::create_symlink(elsewhere.file("mask"), mask);
    ASSERT_EQ(chip.loadState(image, mask), 1u) << "a linked state is read through its links";
    chip.writtenSectors = 1u << 1;
    // 0x4000 is the first byte of SA1, the sector marked on the line above. The image now differs
    // from the linked file, so a write through the link would change the target and be caught
    // below.
    chip.image[0x4000] = 0x5A;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(chip.saveState(image, mask));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "[FLASH-STATE] " + image + " was a symbolic link: the link is kept as " + image +
                                  ".bak, the state is saved in a file of its own"))
        << out;
    for (const std::string& path : {image, mask}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << path;
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(path + ".bak"))) << path;
    }
    EXPECT_EQ(readFile(image), chip.image);
    EXPECT_EQ(readText(mask), "00003\n");
    EXPECT_EQ(readFile(target), theirs) << "the file the link led to is untouched";
    EXPECT_EQ(readText(elsewhere.file("mask")), "00001\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"vq4400_flash_state.bin", "vq4400_flash_state.bin.bak",
                                                 "vq4400_flash_state.sectors", "vq4400_flash_state.sectors.bak"}));

    // The image file and a relative link are written through.
    std::filesystem::create_symlink("real.bin", dir.file("flash.bin"));
    ASSERT_TRUE(chip.saveImage(dir.file("flash.bin")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("flash.bin")));
    EXPECT_EQ(readFile(dir.file("real.bin")), chip.image);
}

// The digest file: written with every save, it lets the next load tell a pair this program
// saved from one that was changed since (a random image, an edited mask). A folder of an
// earlier version has none and loads as before. What fails the check is kept, with its
// digest, before the next save replaces it.
TEST_F(FlashFilesTest, TheDigestFileRefusesAChangedPairAndAFolderWithoutOneLoads) {
    const FlashChip::StateFiles files{image, mask, digest};
    // Of full size and paired with a valid mask, so the size and mask checks pass and the digest
    // alone can refuse it.
    const std::vector<uint8_t> random = pattern(FlashChip::kSize, 77);
    struct Case {
        const char* what;
        std::function<void()> spoil;  // after a save of sectors 2 and 4
        uint32_t restored;
        std::string says;
    };
    // 0x14 has bits 2 and 4 set, for SA2 and SA4. The case with the "\r\n" line end names the same
    // sectors in a form the mask parser accepts; its bytes differ from those saved, and the digest
    // covers bytes, not meaning.
    const Case cases[] = {
        {"as saved", [] {}, 0x14, ""},
        {"no digest (an earlier version)", [&] { std::filesystem::remove(digest); }, 0x14, ""},
        {"a random image", [&] { writeFile(image, random); }, 0,
         "[FLASH-STATE] image damaged " + image + ": its SHA-256 is not one that " + digest + " holds"},
        {"another valid mask", [&] { writeText(mask, "00014\r\n"); }, 0,
         "[FLASH-STATE] mask damaged " + mask + ": its SHA-256 is not one that " + digest + " holds"},
        {"a garbled digest", [&] { writeText(digest, "not a digest\n"); }, 0,
         "[FLASH-STATE] digest unusable " + digest + ": not a list of SHA-256 digests"},
        {"a digest of other files", [&] { writeText(digest, std::string(64, '0') + "  flash.bin\n"); }, 0,
         "[FLASH-STATE] digest unusable " + digest + ": names a file that is not part of the flash state (flash.bin)"},
        {"a digest folder",
         [&] {
             std::filesystem::remove(digest);
             std::filesystem::create_directory(digest);
         },
         0, "[FLASH-STATE] digest unusable " + digest + ": a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
        FlashChip saver;
        saver.image = pattern(FlashChip::kSize, 21);
        saver.writtenSectors = 0x14;
        ASSERT_TRUE(saver.saveState(files));
        const std::string text = readText(digest);
        // One line for each file: the hash in hexadecimal, two spaces and the bare file name
        // without its folder. The mask's hash covers its 6 bytes, line end included.
        EXPECT_EQ(text, mcu::sha256Hex(saver.image.data(), saver.image.size()) + "  vq4400_flash_state.bin\n" +
                            mcu::sha256Hex("00014\n", 6) + "  vq4400_flash_state.sectors\n");
        c.spoil();
        // Read after the spoiling, because the backup must match what the folder held at the
        // refused load and not what was first saved.
        const std::vector<uint8_t> before = readFile(image);

        FlashChip fresh;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fresh.loadState(files), c.restored);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.says.empty()) {
            // Silence is part of the result: a pair that checks, or one without a digest, loads
            // with no message. 0x6000 is the first byte of SA2, one of the saved sectors.
            EXPECT_EQ(out, "");
            EXPECT_EQ(fresh.image[0x6000], saver.image[0x6000]);
            continue;
        }
        EXPECT_TRUE(contains(out, c.says)) << out;
        EXPECT_TRUE(contains(out, "no sectors restored; the saved state is kept under a backup name")) << out;
        // A refused pair is refused whole: the mask may be valid and the image of the right size,
        // yet no sector is taken from either.
        EXPECT_EQ(fresh.image, std::vector<uint8_t>(FlashChip::kSize, 0xFF));

        // The refused pair (and its digest, when it is a file) is kept before the next save.
        fresh.writtenSectors = 1;
        testing::internal::CaptureStdout();
        const bool saved = fresh.saveState(files);
        const std::string saveOut = testing::internal::GetCapturedStdout();
        // Mirrors the folder-as-mask case: a folder cannot be replaced, so the save stops before
        // it moves the image or the mask.
        if (std::filesystem::is_directory(digest)) {
            EXPECT_FALSE(saved) << "a folder as the digest refuses the save";
            EXPECT_EQ(readFile(image), before);
            continue;
        }
        ASSERT_TRUE(saved) << saveOut;
        EXPECT_TRUE(contains(saveOut, "kept the saved state that was not loaded: " + image + " as " + image +
                                          ".bak, its mask as " + mask + ".bak, its digest as " + digest + ".bak"))
            << saveOut;
        EXPECT_EQ(readFile(image + ".bak"), before);
        // A new chip accepts the pair just written, so the digest was rewritten along with it. The
        // result is 1 because only SA0 was marked and the refused mask was not merged in.
        EXPECT_EQ(FlashChip().loadState(files), 1u);
    }
}

// A save renames the digest, the mask and the image in that order. Cut short after any of
// the renames, the files there still check and restore the old contents or the new: the
// digest names the pair of this save and of the save before it.
TEST_F(FlashFilesTest, EveryStateASaveCutShortLeavesLoads) {
    TempDir oldDir, newDir;
    const auto filesIn = [](const TempDir& d) {
        return FlashChip::StateFiles{d.file("vq4400_flash_state.bin"), d.file("vq4400_flash_state.sectors"),
                                     d.file("vq4400_flash_state.sha256")};
    };
    // The old save: sector 2. The new one, by a chip that loaded the old: sectors 2 and 5.
    FlashChip first;
    first.image = pattern(FlashChip::kSize, 31);
    first.writtenSectors = 1u << 2;
    ASSERT_TRUE(first.saveState(filesIn(oldDir)));
    // The second chip saves over copies, which leaves the old trio intact in oldDir. Both
    // generations of each file are then at hand to be mixed.
    for (const char* name : {"vq4400_flash_state.bin", "vq4400_flash_state.sectors", "vq4400_flash_state.sha256"})
        std::filesystem::copy_file(oldDir.file(name), newDir.file(name));
    FlashChip second;
    // This load is required and not just a check: by it the second chip knows the old pair, so its
    // save replaces that pair directly instead of moving it to backup names.
    ASSERT_EQ(second.loadState(filesIn(newDir)), 1u << 2);
    second.image[0x6000] = 0x11;   // sector 2
    second.image[0x20000] = 0x22;  // sector 5
    second.writtenSectors = (1u << 2) | (1u << 5);
    ASSERT_TRUE(second.saveState(filesIn(newDir)));

    struct Case {
        const char* what;
        bool newDigest, newMask, newImage;
        uint32_t restored;
        uint8_t at6000, at20000;
    };
    // The flags follow the rename order, so each row adds one new file. In the third row the new
    // mask meets the old image: SA5 is then restored from the old image, whose byte at 0x20000 is
    // 0x1F with salt 31, neither blank nor the new 0x22. In the first two rows the old mask leaves
    // SA5 out, hence 0xFF.
    const Case cases[] = {
        {"before the first rename", false, false, false, 1u << 2, first.image[0x6000], 0xFF},
        {"after the digest", true, false, false, 1u << 2, first.image[0x6000], 0xFF},
        {"after the mask", true, true, false, (1u << 2) | (1u << 5), first.image[0x6000], first.image[0x20000]},
        {"after the image", true, true, true, (1u << 2) | (1u << 5), 0x11, 0x22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir mixed;
        // Builds the folder as an interruption would leave it, taking each file from the new save
        // if its rename had happened and from the old save if not.
        const auto take = [&](bool fromNew, const char* name) {
            std::filesystem::copy_file((fromNew ? newDir : oldDir).file(name), mixed.file(name));
        };
        take(c.newDigest, "vq4400_flash_state.sha256");
        take(c.newMask, "vq4400_flash_state.sectors");
        take(c.newImage, "vq4400_flash_state.bin");
        FlashChip next;
        testing::internal::CaptureStdout();
        EXPECT_EQ(next.loadState(filesIn(mixed)), c.restored);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing refused";
        EXPECT_EQ(next.image[0x6000], c.at6000);
        EXPECT_EQ(next.image[0x20000], c.at20000);
    }
}

TEST_F(FlashFilesTest, LoadStateRestoresOnlyTheMaskedSectors) {
    const std::vector<uint8_t> saved = pattern(FlashChip::kSize, 8);
    writeFile(image, saved);
    writeText(mask, "00010\r\n");
    EXPECT_EQ(chip.loadState(image, mask), 0x10u);
    for (uint32_t i = 0; i < FlashChip::kSize; ++i) {
        // The mask 00010 has bit 4 set, which is SA4, bytes 0x10000 to 0x1FFFF. Bytes outside it
        // must keep the blank 0xFF although the file holds other data there.
        const bool inSa4 = i >= 0x10000 && i <= 0x1FFFF;
        // ASSERT ends the test at the first wrong byte; with EXPECT a misplaced sector could print
        // tens of thousands of failures.
        ASSERT_EQ(chip.image[i], inSa4 ? saved[i] : 0xFF) << i;
    }

    writeText(mask, "7FFFF\n");
    EXPECT_EQ(chip.loadState(image, mask), 0x7FFFFu);
    EXPECT_EQ(chip.image, saved);
}

TEST_F(FlashFilesTest, TruncatedOrOversizedStateFileIsRefused) {
    writeText(mask, "7FFFF\n");
    // The chip starts with contents of its own rather than blank, so both a partial restore and a
    // reset to 0xFF would show as a change.
    chip.image = pattern(FlashChip::kSize, 9);
    const std::vector<uint8_t> before = chip.image;
    // One size falls short of 1048576 and the other exceeds it by a single byte. The length must
    // match exactly: extra bytes are not ignored and missing ones are not filled in.
    for (size_t size : {size_t{1000000}, size_t{FlashChip::kSize + 1}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> file = pattern(size, 10);
        writeFile(image, file);
        testing::internal::CaptureStdout();
        EXPECT_EQ(chip.loadState(image, mask), 0u);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(contains(out, "[FLASH-STATE] refused " + image + ": " + std::to_string(size) +
                                      " bytes, expected 1048576 - no sectors restored"))
            << out;
        EXPECT_EQ(chip.image, before);
        EXPECT_EQ(chip.restoredSectors, 0u);
        EXPECT_EQ(readFile(image), file) << "the refused file is left as it is";
    }

    // Saving later keeps the refused file under a backup name instead of losing it.
    chip.writtenSectors = 1;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(chip.saveState(image, mask));
    testing::internal::GetCapturedStdout();
    // The loop wrote the file twice, so the one still there, and now kept, is the second, one byte
    // longer than the flash.
    EXPECT_EQ(readFile(image + ".bak"), pattern(FlashChip::kSize + 1, 10));
    EXPECT_EQ(readFile(image), chip.image);
}

// Only the form the program writes: five hexadecimal digits naming sectors the flash has, then
// a line end (or nothing, a file cut just before it).
TEST_F(FlashFilesTest, SectorMaskParsing) {
    // Five digits can express 20 bits but the flash has 19 sectors, so 80000 (bit 19) is refused
    // and FFFFF is not trimmed to 7FFFF. Lower-case digits and a missing line end are accepted;
    // blanks, a prefix, another digit count or a second line make the whole text invalid.
    const std::pair<std::string, uint32_t> cases[] = {
        {"40001\n", 0x40001},
        {"7ffff", 0x7FFFF},
        {"00010\r\n", 0x10},
        {"00000\n", 0},
        {"7FFFF\n", 0x7FFFF},
        {"80000\n", 0},
        {"FFFFF\n", 0},
        {"  0x1F\n", 0},
        {"abcZ\n", 0},
        {"\n", 0},
        {"", 0},
        {"123456789\n", 0},
        {"12345678\n", 0},
        {"400", 0},
        {"12\n34\n", 0},
        {"0x\n", 0},
        {" 1F  \n", 0},
        {"40000 \n", 0},
        {"40000\n\n", 0},
        {"4000G\n", 0},
    };
    for (const auto& [text, value] : cases) {
        writeText(mask, text);
        // 0 stands for an unusable mask as well as for a valid 00000, so this function alone
        // cannot tell a caller which of the two it met.
        EXPECT_EQ(FlashChip::readSectorMask(mask), value) << text;
    }
    EXPECT_EQ(FlashChip::readSectorMask(dir.file("none")), 0u);
}

TEST_F(FlashFilesTest, RestoreSectorsFromMemory) {
    const std::vector<uint8_t> src = pattern(FlashChip::kSize, 11);
    // An empty mask, a null source and a source one byte short each restore nothing. The short one
    // is refused although SA0, the sector asked for, would lie wholly inside it.
    EXPECT_EQ(chip.restoreSectors(0, src.data(), src.size()), 0u);
    EXPECT_EQ(chip.restoreSectors(1, nullptr, src.size()), 0u);
    EXPECT_EQ(chip.restoreSectors(1, src.data(), src.size() - 1), 0u);
    // The upper bits of 0xFFF00001 name no sector and are dropped, which leaves SA0. Unlike a mask
    // read from a file, surplus bits here do not make the whole request invalid.
    EXPECT_EQ(chip.restoreSectors(0xFFF00001, src.data(), src.size()), 0x00001u);
    EXPECT_TRUE(std::equal(chip.image.begin(), chip.image.begin() + 0x4000, src.begin()));
    // 0x4000 is the first byte after SA0. The source holds 0x2B there, so a copy that ran one byte
    // too far would be seen.
    EXPECT_EQ(chip.image[0x4000], 0xFF);
    EXPECT_EQ(chip.restoredSectors, 1u);
    EXPECT_EQ(chip.generation, 0u);
}

}  // namespace

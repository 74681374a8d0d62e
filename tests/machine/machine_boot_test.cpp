// The runner's boot step: the firmware into the flash, whose flash contents win (the
// development image, the host's sectors, the saved flash state or the factory image), the
// development image file kept safe when it has the wrong size, and the write-back of the
// image through a temporary file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/board/flash_chip.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine_boot.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace VQ4400;
using vq4k_test::readFile;
using vq4k_test::writeFile;
using vq4k_test::TempDir;

// Boots the machine in a temporary folder and checks which source ended up in the flash chip, what
// the boot log said and which files were left behind. The fixture writes a ROM file first; a test
// then changes the config or places files, calls boot, looks at the chip image and destroys the
// machine before it boots again. Config and files carry over between boots within one test, so
// later steps build on earlier ones. The last test drives the write-back alone, with a chip it
// fills by hand.
constexpr uint32_t kSize = mcu::FlashChip::kSize;

// Byte i is i * 13 + seed modulo 256, so seed 1 gives 1, 14, 27 and so on. Two patterns with
// different seeds below 256 differ at every position, and a single byte is enough to tell which
// image it came from.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
    return b;
}

// Boots in a folder of its own (the flash-state files live in the current folder).
class MachineBoot : public ::testing::Test {
protected:
    // The old folder is noted before the change, since the current folder belongs to the whole
    // process and TearDown has to put it back for the tests that follow.
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        config.romPath = dir.file("flash.bin");
        rom = pattern(kSize, 1);
        writeFile(config.romPath, rom);
        ::setenv("VQ4K_DSP", "off", 1);
    }
    void TearDown() override {
        ::unsetenv("VQ4K_DSP");
        std::filesystem::current_path(previous);
    }
    // Runs one boot with the current config and collects its log. The log is emptied first, so
    // logged() sees the latest boot only. Standard error is kept in stderrText and standard output
    // is thrown away. Both captures must end here, because GoogleTest allows one capture per
    // stream at a time and destroy() starts another.
    BootOutcome boot(BootOptions options = {}) {
        lines.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        BootOutcome out = bootMachine(
            config, [this](const char* l) { lines += l; }, std::move(options));
        stderrText = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        return out;
    }
    // Ends the machine under a capture of its own, which keeps what it prints while shutting down
    // out of the test output. The rest of the outcome stays readable.
    static void destroy(BootOutcome& out) {
        testing::internal::CaptureStdout();
        out.machine.reset();
        testing::internal::GetCapturedStdout();
    }
    // The log is one joined string, so the text may be part of a line; a trailing newline in it
    // also pins the end of the line.
    bool logged(const std::string& text) const { return lines.find(text) != std::string::npos; }

    TempDir dir;
    std::filesystem::path previous;
    Vq4kRunner::Config config;
    std::vector<uint8_t> rom;
    std::string lines, stderrText;
};

// A failed load is reported through a null machine and an error text, not through an exception
// that leaves bootMachine.
TEST_F(MachineBoot, AFirmwareThatCannotBeLoadedFailsTheBoot) {
    config.romPath = dir.file("missing.bin");
    BootOutcome out = boot();
    EXPECT_EQ(out.machine, nullptr);
    EXPECT_TRUE(logged("[BOOT] ROM load failed\n"));
    EXPECT_NE(out.error.find("Failed to open firmware file: "), std::string::npos);
}

TEST_F(MachineBoot, TheFactoryImageWithNothingSavedAndTheBootSettings) {
    config.initialVbr = 0x000400;
    config.traceCpuAlways = true;
    config.quietBoot = true;
    BootOptions options;
    options.cpuRecordingPath = dir.file("boot.cpu.mrec");
    BootOutcome out = boot(options);
    ASSERT_NE(out.machine, nullptr);
    H8S2350Emulator& m = out.machine->board();
    EXPECT_TRUE(m.flashChip.image == rom);
    EXPECT_TRUE(logged("[BOOT] flash state: none - factory flash.bin\n"));
    EXPECT_TRUE(logged("[INIT] --trace-cpu=always ENABLED"));
    EXPECT_TRUE(logged("[BOOT] ROM/RAM mapped, VBR set to 0x000000\n"));
    // The log line above still names VBR 0x000000, yet the machine handed back has the configured
    // start value.
    EXPECT_EQ(m.getVBR(), 0x000400u);
    EXPECT_TRUE(m.traceCpuAlways && m.quietBoot);
    EXPECT_EQ(m.getTrapConfig().locked, 1);
    EXPECT_TRUE(out.machine->isRecording());
    // Without a development image path there is no file to write the flash back to.
    EXPECT_FALSE(out.flashWriteBack.enabled());
    destroy(out);
}

TEST_F(MachineBoot, AMissingDevelopmentImageIsMadeFromTheRomAndTakenNextTime) {
    config.flashImagePath = dir.file("dev.bin");
    BootOutcome out = boot();
    ASSERT_NE(out.machine, nullptr);
    EXPECT_TRUE(readFile(config.flashImagePath) == rom);
    EXPECT_TRUE(logged("[BOOT] DEV-FLASH: flash = " + config.flashImagePath + " (made from the ROM now)\n"));
    EXPECT_FALSE(logged("flash state:")) << "no sectors and no saved state with a development image";
    EXPECT_TRUE(out.flashWriteBack.enabled());
    destroy(out);

    // A seed other than the ROM's shows that the second boot reads the existing file and does not
    // make it from the ROM again.
    std::vector<uint8_t> dev = pattern(kSize, 9);
    writeFile(config.flashImagePath, dev);
    out = boot();
    EXPECT_TRUE(out.machine->board().flashChip.image == dev);
    EXPECT_TRUE(logged("(the chip image)"));
    destroy(out);
}

TEST_F(MachineBoot, ADevelopmentImageOfTheWrongSizeIsKeptUnderABackupName) {
    config.flashImagePath = dir.file("dev.bin");
    const std::vector<uint8_t> old = pattern(12345, 5);
    writeFile(config.flashImagePath, old);
    BootOutcome out = boot();
    ASSERT_NE(out.machine, nullptr);
    EXPECT_TRUE(out.machine->board().flashChip.image == rom) << "the firmware, not the wrong-size file";
    EXPECT_TRUE(readFile(config.flashImagePath) == rom);
    EXPECT_TRUE(readFile(config.flashImagePath + ".bak") == old) << "nothing of the old file is lost";
    EXPECT_TRUE(logged("held 12345 bytes, not 1048576 - kept as " + config.flashImagePath + ".bak")) << lines;
    // A leftover temporary file would mean the new image was not moved into place.
    EXPECT_FALSE(std::filesystem::exists(config.flashImagePath + ".tmp"));
    destroy(out);

    // A second wrong file gets the next free backup name; the first backup stays.
    writeFile(config.flashImagePath, pattern(7, 2));
    out = boot();
    EXPECT_TRUE(readFile(config.flashImagePath + ".bak") == old);
    EXPECT_TRUE(readFile(config.flashImagePath + ".bak2") == pattern(7, 2));
    destroy(out);
}

TEST_F(MachineBoot, HostSectorsWinOverTheSavedStateUnlessTheSwitchSaysOff) {
    config.projectFlash = pattern(kSize, 77);
    // All 32 bits are set, but the chip has 19 sectors, so the mask comes out as 0x7FFFF, bits 0
    // to 18.
    config.projectFlashMask = 0xFFFFFFFF;
    BootOutcome out = boot();
    EXPECT_TRUE(out.machine->board().flashChip.image == config.projectFlash);
    EXPECT_EQ(out.machine->board().flashChip.writtenSectors, 0x7FFFFu);
    EXPECT_TRUE(logged("[BOOT] flash state: sectors 0x7FFFF taken from the host's saved state\n")) << lines;
    destroy(out);

    config.projectFlashMask = 1u << 4;  // SA4: 0x10000-0x1FFFF
    out = boot();
    const std::vector<uint8_t>& image = out.machine->board().flashChip.image;
    // The first and last byte of SA4 must come from the host and the bytes just outside it from
    // the ROM. At 0x10000 the host pattern holds 77 and the ROM 1; at 0x1FFFF they hold 64 and
    // 244.
    EXPECT_EQ(image[0x10000], config.projectFlash[0x10000]);
    EXPECT_EQ(image[0x1FFFF], config.projectFlash[0x1FFFF]);
    EXPECT_EQ(image[0x20000], rom[0x20000]);
    EXPECT_EQ(image[0x0FFFF], rom[0x0FFFF]);
    destroy(out);

    // The mask still asks for SA4, so the missing byte alone is what makes the boot refuse the
    // data.
    config.projectFlash.resize(kSize - 1);  // too short: nothing taken
    out = boot();
    EXPECT_TRUE(out.machine->board().flashChip.image == rom);
    EXPECT_TRUE(logged("sectors 0x00000 taken from the host's saved state"));
    destroy(out);

    ::setenv("VQ4K_FLASHSTATE", "off", 1);
    // Full-size data again, with SA4 still in the mask: only the environment switch can now keep
    // the ROM contents.
    config.projectFlash = pattern(kSize, 77);
    out = boot();
    ::unsetenv("VQ4K_FLASHSTATE");
    EXPECT_TRUE(out.machine->board().flashChip.image == rom);
    EXPECT_FALSE(logged("flash state:"));
    destroy(out);
}

TEST_F(MachineBoot, TheSavedFlashStateBringsBackTheSectorsTheFirmwareWrote) {
    std::vector<uint8_t> saved = rom;
    for (uint32_t a = 0xE0000; a < 0xF0000; ++a) saved[a] = 0x5A;  // SA17
    writeFile(kFlashStateImage, saved);
    // The mask is hexadecimal text: 20000 is bit 17, for SA17. The unnamed stream closes at the
    // end of this statement, so the file is complete before the boot reads it.
    std::ofstream(kFlashStateSectors) << "20000\n";
    BootOutcome out = boot();
    EXPECT_TRUE(out.machine->board().flashChip.image == saved);
    EXPECT_EQ(out.sectorsApplied, 0x20000u);
    EXPECT_TRUE(logged("[BOOT] flash state: sectors 0x20000 taken from vq4400_flash_state.bin")) << lines;
    destroy(out);
    // Both state files are still in the folder; the setting alone makes the boot pass over them.
    config.restoreFlashState = false;
    out = boot();
    EXPECT_TRUE(out.machine->board().flashChip.image == rom);
    destroy(out);
}

TEST(FlashImageWriteBack, WritesOnlyAChangedImageAndReplacesTheFileWhole) {
    TempDir dir;
    const std::string path = dir.file("dev.bin");
    mcu::FlashChip chip;
    chip.image.assign(kSize, 0x11);
    chip.generation = 3;
    // Generation 3 is taken as already written, so the first call with the chip at 3 succeeds
    // without creating a file. The decision rests on the generation number, not on whether the
    // file exists.
    FlashImageWriteBack back(path, 3);
    EXPECT_TRUE(back.writeIfChanged(chip));
    EXPECT_FALSE(std::filesystem::exists(path)) << "unchanged: nothing written";
    chip.image[100] = 0x22;
    chip.generation = 4;
    EXPECT_TRUE(back.writeIfChanged(chip));
    EXPECT_TRUE(readFile(path) == chip.image);
    EXPECT_EQ(back.writtenGeneration(), 4u);
    const std::string temporary = path + ".tmp";
    EXPECT_FALSE(std::filesystem::exists(temporary));
    // A write that cannot be made leaves the old file, says why and tries again next time.
    std::filesystem::create_directory(temporary);
    // Only the number moves on; the image stays as it was at generation 4, so the file can still
    // be compared with it after the failed write. The directory under the temporary name is what
    // makes creating that file fail.
    chip.generation = 5;
    std::string error;
    EXPECT_FALSE(back.writeIfChanged(chip, &error));
    // A result of 0 from rfind at position 0 means the error starts with this text; the reason
    // that follows is left open.
    EXPECT_EQ(error.rfind("cannot create " + temporary + ": ", 0), 0u) << error;
    EXPECT_TRUE(readFile(path) == chip.image);
    // The written generation stays at 4 while the chip is at 5, and this difference makes the next
    // call try again.
    EXPECT_EQ(back.writtenGeneration(), 4u);
}

}  // namespace

// The machine folder's state files as a runner boots from them and saves them, on our test
// images: links are never written through, refused files are kept before they are replaced,
// a damaged mask is refused and kept, a save that fails is reported with its reason, and the
// temporary files of saves that were cut short are removed at the next start (and nothing else).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/board/flash_chip.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine.h"
#include "machine/runner_fixture.h"
#include "tests/support/child_process.h"

namespace {

using VQ4400::Vq4kRunner;
using vq4k_test::LogLines;
using vq4k_test::MachineFolder;
using vq4k_test::readFile;
using vq4k_test::readText;
using vq4k_test::runnerConfig;
using vq4k_test::writeFile;
using vq4k_test::writeText;
namespace fs = std::filesystem;

// The value is 0x20000, which the tests below meet again as the mask file's text "20000" and in
// the message about a failed save.
constexpr uint32_t kSector17 = 1u << 17;  // 0xF0000-0xFFFFF
// The text must stay exactly 40 characters long, because the refusal message checked below quotes
// its size.
const std::string kText = "40 bytes of someone else's own text file";

// One run of a runner in the folder, as the stand-alone program makes it: boot, a few emulated
// milliseconds, with `writeFlash` the firmware's writes to sector 17, then stop.
struct RunResult {
    // Messages arrive by three routes: the runner's log callback, standard output and standard
    // error. Each check has to look in the right one.
    std::string log, out, err;
    std::vector<std::string> failures;
    std::vector<uint8_t> flash;  // the chip's image at stop
};

// If init or startManual fails, flash and failures stay empty. The caller notices this by the
// missing clean-shutdown line in the log.
RunResult runOnce(const MachineFolder& folder, bool writeFlash) {
    RunResult r;
    LogLines log;
    // Capture starts before the runner is built and ends after it is destroyed, so output from its
    // constructor and destructor is included.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
        if (runner.init() && runner.startManual()) {
            for (int i = 0; i < 5; ++i) runner.tick();
            mcu::FlashChip& chip = runner.machine()->board().flashChip;
            if (writeFlash) {
                // The low byte of a x 3 gives 0x00, 0x03, 0x06 and so on, different from both
                // erased flash and the pattern of savedImage.
                for (uint32_t a = 0xF0000; a < 0xF0100; ++a) chip.image[a] = static_cast<uint8_t>(a * 3);
                // The bytes went straight into the image, past the chip's own write path, so the
                // sector has to be marked by hand for the save at stop to cover it.
                chip.writtenSectors |= kSector17;
            }
            // Copied before stop, so that the saved file can be compared with what the chip held.
            r.flash = chip.image;
            runner.stop();
            // Read after stop, which does the saving, and before the runner goes out of scope.
            r.failures = runner.saveFailures();
        }
    }
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    r.log = log.text();
    return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool isLink(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself and not at its target. With the error code a missing
    // path gives false and no exception.
    return fs::is_symlink(fs::symlink_status(path, ec));
}

bool isFile(const std::string& path) {
    std::error_code ec;
    // A link to a regular file gives false here, which is how the checks tell a newly written file
    // from a link left in place.
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// A saved state as an earlier run left it: sector 17 of the image holds a pattern, the mask
// names it.
std::vector<uint8_t> savedImage() {
    // 0xFF is the erased state of flash. Sector 17 then gets the low byte of the address XOR 0x5A,
    // so it starts 0x5A, 0x5B, 0x58.
    std::vector<uint8_t> image(mcu::FlashChip::kSize, 0xFF);
    for (uint32_t a = 0xF0000; a < 0x100000; ++a) image[a] = static_cast<uint8_t>(a ^ 0x5A);
    return image;
}

using vq4k_test::endedProcess;

class RunnerStateFiles : public ::testing::Test {
protected:
    void SetUp() override { vq4k_test::freshProcessState(); }
    // Has to stay the first member: the paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    MachineFolder folder;
    std::string nvram = folder.file("vq4400.nvram");
    std::string image = folder.file("vq4400_flash_state.bin");
    std::string mask = folder.file("vq4400_flash_state.sectors");
    std::string digest = folder.file("vq4400_flash_state.sha256");
};

TEST_F(RunnerStateFiles, FaultsOfTheFolderLoseNothingAndFailedSavesAreReported) {
    // A separate folder for the link's target, so that a write through the link would show up
    // outside the machine folder.
    vq4k_test::TempDir elsewhere;
    const std::string text = elsewhere.file("notes.txt");
    struct Case {
        // Each case puts its fault into an emptied folder, makes one complete run and then checks
        // what is left on disk and what was reported.
        const char* what;
        std::function<void()> before;
        bool writeFlash;
        std::function<void(const RunResult&)> check;
    };
    const Case cases[] = {
        {"the clock file is a link to a text file",
         [&] {
             writeText(text, kText);
             fs::create_symlink(text, nvram);
         },
         false,
         [&](const RunResult& r) {
             EXPECT_TRUE(has(r.err, "has 40 bytes, not 8192")) << r.err;
             EXPECT_EQ(readText(text), kText) << "the link's target is not written";
             // The link itself was moved aside, not the file it points to. The backup still leads
             // to the text, and a new regular file takes the clock's place.
             EXPECT_TRUE(isLink(nvram + ".bak"));
             std::error_code ec;
             EXPECT_EQ(fs::read_symlink(nvram + ".bak", ec), fs::path(text));
             EXPECT_TRUE(isFile(nvram));
             EXPECT_EQ(fs::file_size(nvram), 8192u);
             EXPECT_TRUE(r.failures.empty());
         }},
        {"the clock file is a link to a character device", [&] { fs::create_symlink("/dev/null", nvram); }, false,
         [&](const RunResult& r) {
             // The refusal is by kind of file and not by size, so the device is never taken for an
             // empty clock file.
             EXPECT_TRUE(has(r.err, "cannot be read (not a regular file)")) << r.err;
             EXPECT_TRUE(fs::is_character_file("/dev/null"));
             EXPECT_TRUE(isLink(nvram + ".bak"));
             EXPECT_TRUE(isFile(nvram));
             EXPECT_TRUE(r.failures.empty());
         }},
        {"a refused clock file", [&] { writeText(nvram, kText); }, false,
         [&](const RunResult& r) {
             EXPECT_TRUE(
                 has(r.out, "[RTC] Clock state file '" + nvram + "' was not loaded: it is kept as '" + nvram + ".bak'"))
                 << r.out;
             EXPECT_EQ(readText(nvram + ".bak"), kText);
             EXPECT_EQ(fs::file_size(nvram), 8192u);
         }},
        {"a mask cut from 40000 to 400",
         [&] {
             writeFile(image, savedImage());
             // 400 still reads as a hexadecimal number, naming sector 10. It has to be refused for
             // its form, since a saved mask has five digits and a newline, as in "20000\n".
             // Accepting it would drop sector 17 without a word.
             writeText(mask, "400");
         },
         true,
         [&](const RunResult& r) {
             EXPECT_TRUE(has(r.out, "[FLASH-STATE] mask unusable " + mask + ": not a sector mask")) << r.out;
             EXPECT_TRUE(has(r.log, "[BOOT] flash state: none - factory flash.bin")) << r.log;
             // The image itself is intact, but without a usable mask nothing says which of its
             // sectors count. It is set aside before this run's save replaces it.
             EXPECT_EQ(readFile(image + ".bak"), savedImage()) << "the programs are kept";
             EXPECT_EQ(readText(mask + ".bak"), "400");
             // The new mask names only the sector written in this run; nothing is taken over from
             // the refused one.
             EXPECT_EQ(readText(mask), "20000\n");
             EXPECT_EQ(readFile(image), r.flash);
             EXPECT_TRUE(r.failures.empty());
         }},
        {"a random image with a valid mask and its digest",
         [&] {
             std::vector<uint8_t> random = savedImage();
             // One byte in every 4096 is changed, 16 of them inside sector 17. The size stays
             // right, so a length check would not notice.
             for (size_t i = 0; i < random.size(); i += 4096) random[i] ^= 0xA5;
             mcu::FlashChip saver;
             saver.image = savedImage();
             saver.writtenSectors = kSector17;
             // The chip's own save makes a matching set of three files. The image is swapped
             // afterwards, so the mask is still valid and only the digest can show the damage.
             ASSERT_TRUE(saver.saveState({image, mask, digest}));
             writeFile(image, random);
         },
         false,
         [&](const RunResult& r) {
             EXPECT_TRUE(has(r.out, "[FLASH-STATE] image damaged " + image)) << r.out;
             EXPECT_TRUE(has(r.log, "[BOOT] flash state: none - factory flash.bin")) << r.log;
             const std::vector<uint8_t> factory = readFile(folder.file("flash.bin"));
             // Compares from the start of sector 17 to the end of the factory image: none of the
             // refused image may have reached the chip.
             EXPECT_TRUE(std::equal(factory.begin() + 0xF0000, factory.end(), r.flash.begin() + 0xF0000))
                 << "sector 17 is the factory's";
         }},
        {"the clock file's path is a folder", [&] { fs::create_directory(nvram); }, false,
         [&](const RunResult& r) {
             // Exactly one failure: this run wrote no flash, so the clock file is the only save
             // that goes wrong.
             ASSERT_EQ(r.failures.size(), 1u);
             EXPECT_EQ(r.failures[0], "[RTC] Clock state file '" + nvram + "' not written (" + nvram +
                                          " is a folder, not a file); the old file is kept");
             EXPECT_TRUE(fs::is_directory(nvram));
             // The success line must be missing as well, or the log would contradict the reported
             // failure.
             EXPECT_FALSE(has(r.log, "[Runner] RTC saved to NVRAM"));
         }},
        {"the flash state's path is a folder",
         [&] {
             fs::create_directory(image);
             // An old mask is put beside the folder so the check can see that a failed save leaves
             // the rest of the set alone.
             writeText(mask, "00001\n");
         },
         true,
         [&](const RunResult& r) {
             const std::string line =
                 "[Runner] flash state COULD NOT be saved (sectors written this run 0x20000): " + image +
                 " is a folder, not a file - the old files are kept";
             ASSERT_EQ(r.failures, std::vector<std::string>{line});
             EXPECT_TRUE(has(r.log, line + "\n")) << r.log;
             EXPECT_EQ(readText(mask), "00001\n");
             EXPECT_TRUE(fs::is_directory(image));
         }},
        {"the flash state's digest path is a FIFO", [&] { ASSERT_EQ(::mkfifo(digest.c_str(), 0600), 0); }, true,
         [&](const RunResult& r) {
             ASSERT_EQ(r.failures.size(), 1u);
             EXPECT_TRUE(has(r.failures[0], digest + " is a FIFO, not a regular file")) << r.failures[0];
             // The digest's path is at fault, yet the image was not written either: the set is
             // saved as a whole or not at all. Opening a FIFO for writing can block until a reader
             // comes, so its kind must be known beforehand.
             EXPECT_FALSE(fs::exists(image));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so what the previous one left must go first. remove_all
        // deletes a link and not its target, so neither the text file nor /dev/null is touched.
        for (const char* name :
             {"vq4400.nvram", "vq4400.nvram.bak", "vq4400_flash_state.bin", "vq4400_flash_state.bin.bak",
              "vq4400_flash_state.sectors", "vq4400_flash_state.sectors.bak", "vq4400_flash_state.sha256"})
            fs::remove_all(folder.file(name));
        c.before();
        const RunResult r = runOnce(folder, c.writeFlash);
        // A failure here ends the whole test and not just this case, as the checks would have no
        // finished run to look at.
        ASSERT_TRUE(has(r.log, "[Runner] Clean shutdown complete")) << r.log << r.out << r.err;
        c.check(r);
        // Whether a save succeeded or failed, it must clean up its own temporary files.
        for (const auto& e : fs::directory_iterator(folder.path()))
            EXPECT_FALSE(has(e.path().filename().string(), ".tmp")) << e.path();
    }
}

// A run that was killed during its save leaves temporary files of our names; the next start
// removes those (whatever their number, when its process has ended) and nothing else.
TEST_F(RunnerStateFiles, TheNextStartRemovesWhatAKilledSaveLeft) {
    // The number of a process that has already ended, so no running save can own the files named
    // after it.
    const std::string ended = std::to_string(endedProcess());
    // Both forms of name are covered, with and without a process number after .tmp.
    const std::vector<std::string> ours = {
        "vq4400_flash_state.bin.tmp", "vq4400_flash_state.sectors.tmp",        "vq4400.nvram.tmp",
        "vq4400.nvram.tmp" + ended,   "vq4400_flash_state.sha256.tmp" + ended,
    };
    // Near misses: an unrelated name, letters where the number would be, the factory image, a
    // backup, and more text after .tmp.
    const std::vector<std::string> notOurs = {"notes.tmp", "vq4400.nvram.tmpfile", "flash.bin.tmp", "vq4400.nvram.bak",
                                              "vq4400_flash_state.bin.tmp.old"};
    // Sizes differ with the length of the name, 16,000 bytes for vq4400.nvram.tmp, so removal
    // cannot depend on a file being empty or of one size.
    for (const std::string& name : ours) writeFile(folder.file(name), std::vector<uint8_t>(name.size() * 1000, 1));
    for (const std::string& name : notOurs) writeText(folder.file(name), "keep me");
    LogLines log;
    testing::internal::CaptureStdout();
    {
        Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
        // Init is enough and the machine is never started. The runner is gone before the checks,
        // so they also cover anything its destructor might leave behind.
        ASSERT_TRUE(runner.init());
    }
    testing::internal::GetCapturedStdout();
    for (const std::string& name : ours) {
        EXPECT_FALSE(fs::exists(folder.file(name))) << name;
        EXPECT_TRUE(log.has("[Runner] removed " + folder.file(name) + ", left by a save that was cut short\n"))
            << name << "\n"
            << log.text();
    }
    // Comparing the content shows that these files were neither removed nor rewritten.
    for (const std::string& name : notOurs) EXPECT_EQ(readText(folder.file(name)), "keep me") << name;
}

}  // namespace

/*
 * Saves the MP stub's eight clock bytes to a state file and loads them back, then checks the
 * result on disk, in the stub and in the printed messages. Each test works on one path in a
 * directory of its own. A load ends as Loaded, Missing or Refused, and the tests expect the stub's
 * defaults to survive the last two. Saves are judged by what they leave at the path and beside it:
 * the temporary file, the backup and the old contents.
 */
#include "core/board/clock_state_file.h"

#include "core/board/mp_stub.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace mcu;

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

class ClockStateFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs out of each other's files. The
        // directory is removed before it is created, as a crashed run with the same id may have
        // left files there.
        dir = fs::temp_directory_path() / ("vq4k_clock_" + std::to_string(::getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / kClockStateFileName;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Swallows what the constructor prints. GoogleTest allows only one stdout capture at a time,
    // so call this, and setClock, before starting a capture in the test.
    static std::unique_ptr<MpStub> makeStub() {
        CaptureStdout();
        auto stub = std::make_unique<MpStub>();
        GetCapturedStdout();
        return stub;
    }
    static void writeFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<std::uint8_t> readFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void setClock(MpStub& stub, const std::array<std::uint8_t, 8>& clock) {
        CaptureStdout();
        // Clock byte i goes to register kClockSecond + i, so the array has the same order as
        // clockBytes() and the file.
        for (int i = 0; i < 8; ++i) stub.writeRegister(static_cast<std::uint8_t>(MpStub::kClockSecond + i), clock[i]);
        GetCapturedStdout();
    }
    static constexpr std::array<std::uint8_t, 8> kDefaults = {0, 0, 0, 6, 1, 1, 0, 1};

    fs::path dir;
    fs::path path;
};

TEST_F(ClockStateFile, RoundTripsThroughBytes4096To4103) {
    const std::array<std::uint8_t, 8> clock = {17, 42, 21, 3, 28, 2, 26, 0x05};
    auto first = makeStub();
    setClock(*first, clock);
    ASSERT_TRUE(saveClockStateFile(path, *first));

    const auto bytes = readFile(path);
    ASSERT_EQ(bytes.size(), kClockStateFileSize);
    // The clock sits at offset 4096, so byte 4096 must be 17 and byte 4102 must be 26. Everything
    // outside those eight bytes must be zero.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i >= 4096 && i < 4104)
            EXPECT_EQ(bytes[i], clock[i - 4096]) << i;
        else if (bytes[i] != 0)
            FAIL() << "byte " << i << " is not zero";
    }
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

    auto second = makeStub();
    CaptureStdout();
    const ClockStateResult r = loadClockStateFile(path, *second);
    EXPECT_EQ(GetCapturedStdout(), "[MP STUB] RTC loaded from NVRAM: 2026-2-28 21:42:17\n");
    EXPECT_EQ(r.status, ClockStateStatus::Loaded);
    EXPECT_EQ(second->clockBytes(), clock);
}

TEST_F(ClockStateFile, MissingFileKeepsTheDefaults) {
    auto stub = makeStub();
    CaptureStdout();
    const ClockStateResult r = loadClockStateFile(path, *stub);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(r.status, ClockStateStatus::Missing);
    // A missing file is reported on stdout, whereas a refused one goes to stderr and leaves stdout
    // empty.
    EXPECT_EQ(out, r.message + "\n");
    EXPECT_NE(out.find("not found"), std::string::npos);
    EXPECT_EQ(stub->clockBytes(), kDefaults);
}

TEST_F(ClockStateFile, WrongSizesAndInvalidClocksAreRefused) {
    struct Case {
        std::size_t size;
        int field;  // clock byte to spoil, or -1
        std::uint8_t value;
        const char* says;
    };
    const Case cases[] = {
        {0, -1, 0, "has 0 bytes, not 8192"},
        {4104, -1, 0, "has 4104 bytes, not 8192"},
        {8191, -1, 0, "has 8191 bytes, not 8192"},
        {8193, -1, 0, "has more than 8192 bytes, not 8192"},
        {8192, 4, 0, "holds an invalid clock day"},  // what a zero-filled file holds
        {8192, 5, 13, "holds an invalid clock month"},
        {8192, 0, 60, "holds an invalid clock second"},
        {8192, 6, 0x80, "holds an invalid clock year"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(c.size, 0);
        if (c.field >= 0) {
            // A valid clock, with only one byte spoiled afterwards, so the refusal can be put down
            // to that field. For the month case bytes[4101] becomes 13 while the other seven stay
            // in range.
            const std::array<std::uint8_t, 8> good = {1, 2, 3, 4, 5, 6, 7, 8};
            std::copy(good.begin(), good.end(), bytes.begin() + 4096);
            bytes[4096 + c.field] = c.value;
        }
        writeFile(path, bytes);
        auto stub = makeStub();
        CaptureStderr();
        CaptureStdout();
        const ClockStateResult r = loadClockStateFile(path, *stub);
        EXPECT_EQ(GetCapturedStdout(), "");
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(r.status, ClockStateStatus::Refused) << c.says;
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(path.string()), std::string::npos);
        EXPECT_EQ(err, r.message + "\n");
        // A refusal must leave no part of the file's clock in the stub, even when the fields
        // before the bad one were valid.
        EXPECT_EQ(stub->clockBytes(), kDefaults) << c.says;
    }
}

TEST_F(ClockStateFile, SaveReplacesTheOldFileWhole) {
    // Longer than a state file on purpose: writing over it in place without truncating would leave
    // 808 old bytes at the end, and the size check below would fail.
    writeFile(path, std::vector<std::uint8_t>(9000, 0xEE));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto stub = makeStub();
    ASSERT_TRUE(saveClockStateFile(path, *stub));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file moved into place
    const auto bytes = readFile(path);
    ASSERT_EQ(bytes.size(), kClockStateFileSize);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4096, bytes.begin() + 4104),
              std::vector<std::uint8_t>(kDefaults.begin(), kDefaults.end()));
}

TEST_F(ClockStateFile, FailedSaveKeepsTheOldFile) {
    const std::vector<std::uint8_t> old(8192, 0x11);
    writeFile(path, old);
    // A directory in the temporary file's place makes the write fail before the old file
    // is touched.
    fs::create_directories(path.string() + ".tmp/blocker");
    auto stub = makeStub();
    std::string error;
    CaptureStderr();
    // The same text goes to the error string and to stderr, where a newline is added.
    EXPECT_FALSE(saveClockStateFile(path, *stub, &error));
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, error + "\n");
    EXPECT_NE(error.find("the old file is kept"), std::string::npos);
    EXPECT_EQ(readFile(path), old);

    CaptureStderr();
    // Missing parent directories are not created; the save fails. The error pointer may be left
    // out, and the message still reaches stderr.
    EXPECT_FALSE(saveClockStateFile(dir / "no" / "such" / "dir" / kClockStateFileName, *stub));
    EXPECT_NE(GetCapturedStderr().find("not written"), std::string::npos);
}

// What is at the path when the clock is saved: a file of ours is replaced, a file that was
// refused at load is kept first, a link is never written through (it is kept, and the clock
// gets a file of its own), and a folder, a FIFO or a device refuses the save with the reason.
TEST_F(ClockStateFile, LinksAndRefusedFilesAreKeptAndNothingButAFileIsReplaced) {
    // At 40 bytes it is too short for a state file, so loading it gives Refused.
    const std::string text = "40 bytes of someone else's own text file";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool saved;
        const char* says;       // in the save's line (stdout when saved, stderr when not)
        bool backupIsLink;      // vq4400.nvram.bak is the link (else a copy of the refused file)
        const char* elsewhere;  // a file the link leads to stays as it was
    };
    const fs::path other = dir / "elsewhere.txt";
    const Case cases[] = {
        {"a refused file", [&] { writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end())); }, true,
         "was not loaded: it is kept as", false, ""},
        {"a link to a text file",
         [&] {
             writeFile(other, std::vector<std::uint8_t>(text.begin(), text.end()));
             fs::create_symlink(other, path);
         },
         true, "was a symbolic link: the link is kept as", true, "elsewhere.txt"},
        {"a link to a character device", [&] { fs::create_symlink("/dev/null", path); }, true,
         "was a symbolic link: the link is kept as", true, ""},
        {"a link to nowhere", [&] { fs::create_symlink(dir / "no" / "such", path); }, true,
         "was a symbolic link: the link is kept as", true, ""},
        {"a folder", [&] { fs::create_directory(path); }, false, "is a folder, not a file); the old file is kept",
         false, ""},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false,
         "is a FIFO, not a regular file); the old file is kept", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts every case from an empty directory; a backup left by the previous one would upset
        // the checks on .bak.
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make();
        auto stub = makeStub();
        CaptureStdout();
        CaptureStderr();
        const ClockStateResult loaded = loadClockStateFile(path, *stub);
        GetCapturedStderr();
        GetCapturedStdout();
        std::string error;
        CaptureStdout();
        CaptureStderr();
        // The last argument passes on that the load refused this file, which is why the save keeps
        // a copy before replacing it. That is why the load has to come first here.
        const bool saved = saveClockStateFile(path, *stub, &error, loaded.status == ClockStateStatus::Refused);
        const std::string out = GetCapturedStdout(), err = GetCapturedStderr();
        ASSERT_EQ(saved, c.saved) << out << err;
        EXPECT_NE((saved ? out : err).find(c.says), std::string::npos) << out << err;
        if (!saved) {
            EXPECT_EQ(err, error + "\n");
            EXPECT_FALSE(fs::exists(path.string() + ".bak"));
            // After a refused save the folder or FIFO is still at the path, so the checks below do
            // not apply.
            continue;
        }
        // symlink_status looks at the path itself. Following links would let a link to a regular
        // file pass, though the save must have put a file of its own there.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(fs::file_size(path), kClockStateFileSize);
        const fs::path backup = path.string() + ".bak";
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(backup)), c.backupIsLink);
        if (!c.backupIsLink) {
            EXPECT_EQ(readFile(backup), std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        if (std::string(c.elsewhere).size() > 0) {
            // The text behind the link is unchanged, so the clock was not written through it.
            EXPECT_EQ(readFile(dir / c.elsewhere), std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        // The file is ours now: the next save replaces it without a further backup.
        CaptureStdout();
        ASSERT_TRUE(saveClockStateFile(path, *stub));
        EXPECT_EQ(GetCapturedStdout(), "");
        // Checked without following links, so even a dangling link under this name would be
        // noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path.string() + ".bak2")));
    }
    // The device case linked to the real /dev/null, so make sure it was not replaced by a file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace

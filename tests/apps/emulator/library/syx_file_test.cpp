// Reading and writing .syx files: what is refused, with which text, and atomic replacement.
#include "apps/emulator/library/syx_file.h"

#include <gtest/gtest.h>

#include "../byte_helpers.h"
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

using vq4k_test::writeRaw;

using syx::Bytes;

// A refusal must do three things: return false, set the exact error text with the path in it, and
// leave the byte vector empty.
TEST(SyxFile, RefusesWhatIsNotAProgramFile) {
    vq4k_test::TempDir dir;
    const std::string big = dir.file("big.syx");
    // One byte over the limit of 38016. ReadsFilesUpToTheLimitWhole reads a file of exactly
    // kMaxFileBytes, so the two tests together pin the boundary.
    writeRaw(big, Bytes(syx::kMaxFileBytes + 1, 0));
    const std::string fifo = dir.file("pipe.syx");
    // Opening a FIFO for reading normally blocks until a writer opens the other end, and nobody
    // does here, so a reader that waited would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.syx"));
    struct Case {
        std::string path, error;
    };
    const Case cases[] = {
        {dir.file("missing.syx"), "Cannot open " + dir.file("missing.syx")},
        {dir.file("folder.syx"), dir.file("folder.syx") + " is not a regular file"},
        {fifo, fifo + " is not a regular file"},  // must not wait for a writer
        {"/dev/zero", "/dev/zero is not a regular file"},
        {big, big + " is too large for a program file (38017 bytes, at most 38016)"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that the emptiness check shows readFile clearing the vector on
        // failure.
        Bytes bytes{1, 2, 3};
        std::string error;
        EXPECT_FALSE(syx::readFile(c.path, bytes, error)) << c.path;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(SyxFile, ReadsFilesUpToTheLimitWhole) {
    vq4k_test::TempDir dir;
    // Size 0 is in the list because an empty file is a successful read of no bytes, not an error.
    for (size_t n : {size_t{0}, size_t{3}, syx::kAllProgramDumpBytes, syx::kMaxFileBytes}) {
        Bytes content(n);
        // 31 is odd, so the pattern passes through all 256 byte values before it repeats (0, 31,
        // ... 248, then 23 after the wrap); a byte dropped or altered on the way shows in the
        // comparison.
        for (size_t i = 0; i < n; ++i) content[i] = static_cast<uint8_t>(i * 31);
        writeRaw(dir.file("f.syx"), content);
        Bytes bytes;
        std::string error;
        ASSERT_TRUE(syx::readFile(dir.file("f.syx"), bytes, error)) << error;
        EXPECT_EQ(bytes, content);
    }
}

TEST(SyxFile, WriteReplacesAtomicallyAndFailureKeepsTheOldFile) {
    vq4k_test::TempDir dir;
    const std::string path = dir.file("bank.syx");
    std::string error;
    ASSERT_TRUE(syx::writeFile(path, Bytes{0xF0, 0x01, 0xF7}, error));
    ASSERT_TRUE(syx::writeFile(path, Bytes{0xF0, 0x02, 0x03, 0xF7}, error));
    EXPECT_EQ(vq4k_test::readFile(path), (Bytes{0xF0, 0x02, 0x03, 0xF7}));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // The temporary name is taken by a folder: the write fails and the old content stays.
    std::filesystem::create_directory(path + ".tmp");
    // writeFile goes through path + ".tmp", so a folder of that name makes it fail before the
    // target is touched.
    EXPECT_FALSE(syx::writeFile(path, Bytes{0xF0, 0x7F, 0xF7}, error));
    EXPECT_EQ(error, "Could not write " + path);
    EXPECT_EQ(vq4k_test::readFile(path), (Bytes{0xF0, 0x02, 0x03, 0xF7}));

    EXPECT_FALSE(syx::writeFile(dir.file("no/such/folder.syx"), Bytes{0xF0, 0xF7}, error));
    EXPECT_EQ(error, "Could not write " + dir.file("no/such/folder.syx"));
}

TEST(SyxFile, ProgramFileErrors) {
    vq4k_test::TempDir dir;
    // A complete SysEx message that carries no program. The error for it gives the bare file name,
    // while the one for a file that cannot be opened gives the full path.
    writeRaw(dir.file("x.syx"), Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    std::vector<syx::Program> programs;
    std::string error;
    EXPECT_FALSE(syx::readProgramFile(dir.file("x.syx"), programs, error));
    EXPECT_EQ(error, "No VQ4400 programs in x.syx");
    EXPECT_FALSE(syx::readProgramFile(dir.file("y.syx"), programs, error));
    EXPECT_EQ(error, "Cannot open " + dir.file("y.syx"));

    writeRaw(dir.file("one.syx"), syx::makeDump(0, syx::kProgramDump, Bytes(254, 'A')));
    ASSERT_TRUE(syx::readProgramFile(dir.file("one.syx"), programs, error));
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].name, "AAAAAAAAAAAA");
}

}  // namespace

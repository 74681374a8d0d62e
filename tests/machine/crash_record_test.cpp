// The crash state record: its bytes, read back with offsets taken from the documented
// layout (not from the writer's structure), its log-line and byte histories and its files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/board/lcd_write_trace.h"
#include "machine/crash_log_lines.h"
#include "machine/crash_record.h"
#include "support/child_process.h"
#include "machine/file_bytes.h"
#include "support/temp_dir.h"

namespace {

using vq4k_test::filesIn;
using vq4k_test::leAt;
using vq4k_test::TempDir;
using vq4k_test::textAt;

// Copies the record's raw bytes, so the tests can read at numeric offsets and the vector's size is
// that of the structure itself. A field that moves or changes width then fails a test even when
// the writer and the structure still agree.
std::vector<uint8_t> bytesOf(const CrashDumpRecord& r) {
    std::vector<uint8_t> b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

CrashRecordSources noSources() { return CrashRecordSources{}; }

TEST(CrashLogLines, KeepsTheLast256LinesInOrder) {
    CrashLogLines lines;
    for (int i = 1; i <= 300; ++i) lines.note(("line " + std::to_string(i)).c_str());
    EXPECT_EQ(lines.count(), 256u);
    // Static storage keeps these 30,720 bytes (256 lines of 120) off the stack.
    static char out[CrashLogLines::kLines][CrashLogLines::kLineBytes];
    ASSERT_EQ(lines.copyTo(out), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_STREQ(out[i], ("line " + std::to_string(45 + i)).c_str()) << i;
}

TEST(CrashLogLines, CutsLongLinesAndIgnoresNull) {
    CrashLogLines lines;
    // A null line must not take up a slot, so the count stays at zero and the next note becomes
    // the first line.
    lines.note(nullptr);
    EXPECT_EQ(lines.count(), 0u);
    const std::string longLine(200, 'x');
    lines.note(longLine.c_str());
    lines.note("short");
    static char out[CrashLogLines::kLines][CrashLogLines::kLineBytes];
    ASSERT_EQ(lines.copyTo(out), 2u);
    // A slot is 120 bytes with the last kept for the NUL, so 119 of the 200 characters remain.
    EXPECT_EQ(std::string(out[0]), std::string(119, 'x'));
    EXPECT_EQ(out[0][119], '\0');
    EXPECT_STREQ(out[1], "short");
    // A shorter line in a slot leaves no bytes of an older one behind; unused lines are zero.
    for (size_t i = 5; i < CrashLogLines::kLineBytes; ++i) EXPECT_EQ(out[1][i], 0);
    for (size_t l = 2; l < CrashLogLines::kLines; ++l)
        for (size_t i = 0; i < CrashLogLines::kLineBytes; ++i) ASSERT_EQ(out[l][i], 0);
}

// Every source gets a value that can be told apart in the bytes, so a field written to the wrong
// place shows up. The total size follows from the layout: the log lines start at 624 and take 256
// * 120 = 30,720 bytes, which gives 31,344.
TEST(CrashDumpRecord, HeaderAndEveryFieldAtItsOffset) {
    MachineStatus status;
    status.setPanelMode(3u);
    status.setStatusText("A status text longer than fifteen");
    status.countInterrupt(52);
    LcdTextModel lcd;
    lcd.command(0x01);
    // Display, cursor and blink all on, which is why the three flag bytes at 282 to 284 are
    // expected to be 1.
    lcd.command(0x0F);
    for (char c : std::string("HELLO")) lcd.data(static_cast<uint8_t>(c));
    lcd.command(0xC3);
    for (char c : std::string("WORLD")) lcd.data(static_cast<uint8_t>(c));
    lcd.command(0x48);  // CGRAM address 8
    lcd.data(0x15);
    CrashLogLines lines;
    lines.note("first");
    lines.note("second");

    CrashRecordSources src;
    src.status = [&] { return copyMachineStatus(status); };
    src.lcd = [&] { return lcd.snapshot(); };
    // Fills two of the 256 bytes and leaves the others alone; the record must still hold zeros
    // there.
    src.recentBytes = [](uint8_t(&bytes)[256], uint32_t& valid) {
        bytes[0] = 0xAA;
        bytes[1] = 0xBB;
        valid = 2;
    };
    src.logLines = &lines;
    static CrashDumpRecord record;
    // Each byte of the time differs, so a wrong byte order or a wrong width cannot pass.
    buildCrashRecord(record, 0x0102030405060708LL, src);
    const std::vector<uint8_t> b = bytesOf(record);

    ASSERT_EQ(b.size(), 31344u);
    // The length of 8 is given explicitly so that the NUL after the seven letters is compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 8), std::string("VQ4KDMP\0", 8));
    EXPECT_EQ(leAt(b, 8, 4), 2u);
    // Offset 12 is no multiple of 8, so the 64-bit time stays there only while the structure is
    // packed; natural alignment would push it and all later fields on.
    EXPECT_EQ(leAt(b, 12, 8), 0x0102030405060708ull);
    EXPECT_EQ(leAt(b, 20, 4), 31344u);
    // Status block at 24: panel mode, seen flag, interrupt count and vector.
    EXPECT_EQ(leAt(b, 24 + 0, 4), 1u);
    EXPECT_EQ(leAt(b, 24 + 4, 4), 3u);
    EXPECT_EQ(leAt(b, 24 + 208, 8), 1u);
    EXPECT_EQ(leAt(b, 24 + 216, 4), 52u);
    EXPECT_EQ(b[24 + 220], 1);
    // The status text as characters: the first 15 and a NUL, then length and capacity.
    EXPECT_EQ(textAt(b, 168, 16), "A status text l");
    EXPECT_EQ(b[183], 0);
    // The stored length is that of the whole text, 33, although only 15 characters fit. A reader
    // must not use it to measure the characters at 168.
    EXPECT_EQ(leAt(b, 184, 8), std::string("A status text longer than fifteen").size());
    // LCD block.
    EXPECT_EQ(textAt(b, 248, 17), "HELLO           ");
    EXPECT_EQ(b[264], 0);
    EXPECT_EQ(textAt(b, 265, 17), "   WORLD        ");
    EXPECT_EQ(b[281], 0);
    EXPECT_EQ(b[282], 1);
    EXPECT_EQ(b[283], 1);
    EXPECT_EQ(b[284], 1);
    // Filler that brings the next 32-bit field to 288; it must be zero and not leftover memory.
    EXPECT_EQ(b[285] | b[286] | b[287], 0);
    EXPECT_EQ(leAt(b, 288, 4), 1u);  // the address counter stands on line 2
    EXPECT_EQ(leAt(b, 292, 4), 8u);  // column 8, after WORLD
    EXPECT_EQ(b[296 + 8], 0x15);
    // Recent bytes, zero after the valid ones.
    EXPECT_EQ(leAt(b, 360, 4), 2u);
    EXPECT_EQ(b[364], 0xAA);
    EXPECT_EQ(b[365], 0xBB);
    for (size_t i = 366; i < 620; ++i) ASSERT_EQ(b[i], 0) << i;
    // Log lines.
    EXPECT_EQ(leAt(b, 620, 4), 2u);
    EXPECT_EQ(textAt(b, 624, 120), "first");
    EXPECT_EQ(textAt(b, 624 + 120, 120), "second");
    for (size_t i = 624 + 240; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
}

// The byte history belongs to the whole process, and 300 new bytes push out whatever earlier tests
// recorded. The survivors are numbers 45 to 300 cut to eight bits: at i = 211 the value is 256,
// stored as 0, and the last is 300, stored as 44.
TEST(CrashDumpRecord, ByteHistoryKeepsTheLast256InOrder) {
    for (int n = 1; n <= 300; ++n) mcu::recordRecentByte(static_cast<uint8_t>(n));
    CrashRecordSources src = noSources();
    src.recentBytes = CrashRecordSources::processWide().recentBytes;
    static CrashDumpRecord record;
    buildCrashRecord(record, 0, src);
    const std::vector<uint8_t> b = bytesOf(record);
    EXPECT_EQ(leAt(b, 360, 4), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(b[364 + static_cast<size_t>(i)], static_cast<uint8_t>(45 + i)) << i;
}

// The 24 header bytes are still written. Without a status source even the interrupt vector is 0,
// whereas a fresh status record holds -1 there.
TEST(CrashDumpRecord, EmptySourcesGiveAZeroRecordWithItsHeader) {
    static CrashDumpRecord record;
    buildCrashRecord(record, 7, noSources());
    const std::vector<uint8_t> b = bytesOf(record);
    EXPECT_EQ(leAt(b, 20, 4), 31344u);
    for (size_t i = 24; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST(CrashFileName, FormatsFolderStemLocalTimeAndExtension) {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    // Months count from 0 in std::tm, so 2 is March and appears as 03 in the name.
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 14;
    t.tm_min = 25;
    t.tm_sec = 30;
    EXPECT_EQ(crashFileName("dumps", "crash", "bin", t), "dumps/crash_20250301_142530.bin");
    EXPECT_EQ(crashFileName("a/b", "crash", "txt", t), "a/b/crash_20250301_142530.txt");
    // An empty folder must not leave a leading slash, which would name a file in the root
    // directory.
    EXPECT_EQ(crashFileName("", "crash", "bin", t), "crash_20250301_142530.bin");
    // Cut to 255 characters.
    EXPECT_EQ(crashFileName(std::string(300, 'f'), "crash", "bin", t).size(), 255u);
}

TEST(WriteCrashDump, WritesOneFileNamedAfterTheLocalTime) {
    TempDir dir;
    const std::time_t before = std::time(nullptr);
    std::string path;
    ASSERT_TRUE(writeCrashDump(dir.path(), CrashRecordSources::processWide(), &path));
    const std::time_t after = std::time(nullptr);
    const std::vector<std::string> names = filesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("crash_[0-9]{8}_[0-9]{6}\\.bin"))) << names[0];
    EXPECT_EQ(path, dir.path() + "/" + names[0]);
    const std::vector<uint8_t> b = vq4k_test::readFile(path);
    ASSERT_EQ(b.size(), 31344u);
    const int64_t stamped = static_cast<int64_t>(leAt(b, 12, 8));
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    std::tm local{};
    const std::time_t stampedTime = static_cast<std::time_t>(stamped);
    // The name is rebuilt from the time inside the record. If name and record came from two clock
    // readings, a second passing between them would make this comparison fail.
    ASSERT_TRUE(localTime(stampedTime, local));
    EXPECT_EQ(dir.path() + "/" + names[0], crashFileName(dir.path(), "crash", "bin", local));
}

TEST(WriteCrashDump, AMissingFolderIsNotCreated) {
    TempDir dir;
    const std::string folder = dir.file("missing");
    EXPECT_FALSE(writeCrashDump(folder));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// In a process where nothing has run the record holds the start values: no recent bytes,
// exactly the log lines noted so far, the fresh status record. The writer runs in a new
// process (this program again, with only the disabled case below).
TEST(WriteCrashDump, DISABLED_FreshProcessWriter) {
    const char* folder = std::getenv("VQ4K_TEST_CRASH_DIR");
    ASSERT_NE(folder, nullptr);
    noteCrashLogLine("one");
    noteCrashLogLine("two");
    noteCrashLogLine("three");
    ASSERT_TRUE(writeCrashDump(folder));
}

// A new process is needed because the byte history and log lines are process-wide and other tests
// here fill them. The folder reaches the child through its environment, and the extra flag lets
// the disabled case run.
TEST(WriteCrashDump, FreshProcessRecord) {
    TempDir dir;
    vq4k_test::runChild("VQ4K_TEST_CRASH_DIR=" + dir.path(),
                        "WriteCrashDump.DISABLED_FreshProcessWriter --gtest_also_run_disabled_tests");
    const std::vector<std::string> names = filesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    const std::vector<uint8_t> b = vq4k_test::readFile(dir.file(names[0]));
    ASSERT_EQ(b.size(), 31344u);
    EXPECT_EQ(leAt(b, 360, 4), 0u);
    EXPECT_EQ(leAt(b, 620, 4), 3u);
    EXPECT_EQ(textAt(b, 624, 120), "one");
    EXPECT_EQ(textAt(b, 624 + 240, 120), "three");
    // The four bytes come back unsigned as 0xFFFFFFFF, hence the cast before comparing with -1.
    EXPECT_EQ(static_cast<int32_t>(leAt(b, 24 + 216, 4)), -1);  // no interrupt serviced
    EXPECT_EQ(b[24 + 16 + 8], 'N');                             // first serial port's parity
    EXPECT_EQ(textAt(b, 248, 17), "");                          // the LCD was never cleared
}

}  // namespace

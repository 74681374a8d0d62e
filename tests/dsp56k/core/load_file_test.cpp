/*
 * Feeds text dumps to the load file reader and checks which words and symbols reach the memory and
 * which log lines come out. Some tests pass lines straight to the parser, others go through real
 * files in the temporary folder, including dumps produced by saveLoadFile and read back into a
 * second memory. A LogCapture has to be alive while the reader or writer runs, since the log lines
 * are part of what is checked. The running theme is that bad input costs only its own line or
 * section, while the rest still loads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "dsp56k/core/load_file.h"
#include "dsp56k/core/log_capture.h"
#include "dsp56k/core/memory.h"

namespace fs = std::filesystem;

namespace dsp56k {
namespace {
DefaultMemoryValidator g_validator;

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files.
fs::path tempPath(const char* name) {
    return fs::temp_directory_path() / (std::string("dsp56k_lod_") + std::to_string(::getpid()) + "_" + name);
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

struct Parsed {
    uint32_t malformed;
    std::vector<std::string> log;
};

// The capture is set up before the reader so that it sees whatever parsing logs. The braced return
// value is evaluated left to right, and take() empties the collected lines into the result before
// the capture restores the former sink.
Parsed parse(Memory& mem, const std::vector<std::string>& lines) {
    test::LogCapture capture;
    LoadFileReader reader(mem);
    reader.parse(lines);
    return {reader.malformedLines(), test::LogCapture::take()};
}
}  // namespace

TEST(LoadFile, SectionsOfEveryArea) {
    Memory mem(g_validator, 0x1000);
    const auto r = parse(mem, {
                                  "_START TEST 0000 0000 0000 DSP56300",
                                  "_DATA P 000100",
                                  "0AF080 000200 000000",
                                  "12345F",
                                  "_DATA X 000010",
                                  "FFFFFF 800000",
                                  "_DATA Y 000FFF",
                                  "000001 000002",  // the second word lies beyond Y: dropped, said
                                  "_END 000100",
                              });
    EXPECT_EQ(r.malformed, 0u);
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_NE(r.log[0].find("lines 7-8: 1 words past the end of their area were not stored"), std::string::npos)
        << r.log[0];
    EXPECT_EQ(mem.get(MemArea_P, 0x100), 0x0AF080u);
    EXPECT_EQ(mem.get(MemArea_P, 0x101), 0x000200u);
    EXPECT_EQ(mem.get(MemArea_P, 0x102), 0u);
    EXPECT_EQ(mem.get(MemArea_P, 0x103), 0x12345Fu);
    EXPECT_EQ(mem.get(MemArea_X, 0x10), 0xFFFFFFu);
    EXPECT_EQ(mem.get(MemArea_X, 0x11), 0x800000u);
    // The area has 0x1000 words, so 0xFFF is its last address and the first word of that line
    // still fits.
    EXPECT_EQ(mem.get(MemArea_Y, 0xFFF), 1u);
}

// Words past the end of an area are neither stored nor counted; each section that lost
// some says how many in one line.
TEST(LoadFile, WordsPastTheEndOfAnAreaAreCountedAsDropped) {
    Memory mem(g_validator, 0x10);
    test::LogCapture capture;
    LoadFileReader reader(mem);
    reader.parse({
        "_DATA P 00000E",
        "000001 000002 000003 000004",  // two fit
        "000005",
        "_DATA L 00000F",
        "000006 000007 000008 000009",  // one pair fits
        "_DATA X 000000",
        "00000A",
    });
    // P takes two words at 0xE and 0xF, the L section one pair at 0xF, which counts as two words,
    // and X one word.
    EXPECT_EQ(reader.wordsStored(), 2u + 2u + 1u);
    // P loses 3, 4 and 5, where the 5 stands on a line of its own after the end was already
    // passed. L loses the second pair, counted as two words.
    EXPECT_EQ(reader.wordsDropped(), 3u + 2u);
    EXPECT_EQ(mem.get(MemArea_P, 0xF), 2u);
    EXPECT_EQ(mem.get(MemArea_Y, 0xF), 7u);
    const auto log = test::LogCapture::take();
    ASSERT_EQ(log.size(), 2u);
    // The two data lines that lost words in P share one message, since the count is kept for the
    // section and not for the line.
    EXPECT_NE(log[0].find("lines 1-3: 3 words past the end"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("lines 4-5: 2 words past the end"), std::string::npos) << log[1];
}

// Only regular files of a bounded size are read: a device that never ends, a folder or a
// file larger than any dump is refused with a line, and nothing changes.
TEST(LoadFile, OnlyBoundedRegularFilesAreRead) {
    const auto big = tempPath("big.lod");
    {
        std::ofstream out(big);
        out << "_DATA P 000000\n000001\n";
    }
    // The file becomes one byte larger than the limit, so it tests the boundary itself. Its
    // readable start stays in place.
    fs::resize_file(big, LoadFileReader::MaxFileSize + 1);  // sparse
    for (const std::string& path : {std::string("/dev/zero"), fs::temp_directory_path().string(), big.string(),
                                    tempPath("missing.lod").string()}) {
        SCOPED_TRACE(path);
        Memory mem(g_validator, 0x10);
        test::LogCapture capture;
        EXPECT_FALSE(mem.loadSymbolFile(path));
        // The oversized file begins with a valid section that puts 1 at P:0, so a zero here shows
        // that not even its first part was loaded.
        EXPECT_EQ(mem.get(MemArea_P, 0), 0u);
        EXPECT_FALSE(test::LogCapture::take().empty());
    }
    fs::remove(big);
}

// The writer leaves out what the reader would not read back as written, with a line each,
// so every dump reads back as it was written.
TEST(LoadFile, SymbolsThatWouldNotReadBackAreNotWritten) {
    Memory src(g_validator, 0x100);
    src.addSymbol('P', 0x10, "main");
    src.addSymbol('P', 0x11, "_hidden");  // a line starting with "_" ends the section
    // The length has to be given, because building the string from the pointer alone would stop at
    // the zero byte and leave just "nul". The 8 counts 3 letters, the zero and 4 letters.
    src.addSymbol('P', 0x12, std::string("nul\0byte", 8));
    src.addSymbol('P', 0x13, "form\ffeed");  // the reader splits at every blank
    src.addSymbol('X', 0x14, "table");
    src.addSymbol(' ', 0x15, "blankarea");
    src.addSymbol('\0', 0x16, "nularea");
    const auto file = tempPath("symbols.lod");
    test::LogCapture capture;
    // Only P words are asked for, yet the X symbol is expected in the file as well: the area
    // argument limits the data, not the symbols.
    ASSERT_TRUE(saveLoadFile(file, src, 'P', 0, 0x20, true));
    const auto log = test::LogCapture::take();
    // One line for each symbol left out: the leading underscore, the zero byte, the form feed, the
    // blank area and the zero area.
    EXPECT_EQ(log.size(), 5u);

    Memory dst(g_validator, 0x100);
    LoadFileReader reader(dst);
    ASSERT_TRUE(reader.load(file));
    EXPECT_EQ(reader.malformedLines(), 0u);
    EXPECT_TRUE(test::LogCapture::take().empty());
    const Memory::SymbolSet main{"main"}, table{"table"};
    EXPECT_EQ(dst.getSymbols().at('P').size(), 1u);
    EXPECT_EQ(dst.getSymbols().at('P').at(0x10), main);
    EXPECT_EQ(dst.getSymbols().at('X').at(0x14), table);
    // Just P and X may appear. An entry for a blank or zero area would raise this count.
    EXPECT_EQ(dst.getSymbols().size(), 2u);
    fs::remove(file);
}

TEST(LoadFile, LongSectionStoresPairsInXAndY) {
    Memory mem(g_validator, 0x100);
    // Words alternate between X and Y, and the address moves on once per pair: 1 and 2 go to 0x10,
    // 3 and 4 to 0x11. The blank at the end of the line is accepted.
    const auto r = parse(mem, {"_DATA L 000010", "000001 000002 000003 000004 "});
    EXPECT_EQ(r.malformed, 0u);
    EXPECT_EQ(mem.get(MemArea_X, 0x10), 1u);
    EXPECT_EQ(mem.get(MemArea_Y, 0x10), 2u);
    EXPECT_EQ(mem.get(MemArea_X, 0x11), 3u);
    EXPECT_EQ(mem.get(MemArea_Y, 0x11), 4u);
    EXPECT_EQ(mem.get(MemArea_X, 0x12), 0u);
}

TEST(LoadFile, SymbolLines) {
    Memory mem(g_validator, 0x100);
    const auto r = parse(mem, {
                                  "_SYMBOL P",
                                  "start I 000040",
                                  "gain F 0.5",
                                  "loop   N   00004A",
                                  "_SYMBOL X",
                                  "buffer I 000010",
                              });
    // Skipping the F line is not an error, and several blanks between the fields are fine too.
    EXPECT_EQ(r.malformed, 0u);
    EXPECT_EQ(mem.getSymbol(MemArea_P, 0x40), "start");
    EXPECT_EQ(mem.getSymbol(MemArea_P, 0x4A), "loop");
    EXPECT_EQ(mem.getSymbol(MemArea_X, 0x10), "buffer");
    EXPECT_EQ(mem.getSymbols().at('P').size(), 2u);  // the F symbol adds nothing
}

TEST(LoadFile, RoundTripOfADump) {
    Memory src(g_validator, 0x2000);
    std::mt19937 rng(1234);
    // The generator yields 32-bit values while a word keeps 24 bits, so the later comparison is
    // made against what src returns and not against the generator. The fixed seed makes each run
    // use the same data.
    for (uint32_t a = 0; a < 0x2000; ++a)
        for (auto area : {MemArea_P, MemArea_X, MemArea_Y}) src.set(area, a, rng());
    src.addSymbol('P', 0x100, "main");
    src.addSymbol('X', 0x200, "table");
    src.addSymbol('Y', 0x300, "coeffs");
    src.addSymbol('P', 0x101, "has space");  // cannot be one field: not written

    const auto pFile = tempPath("p.lod"), lFile = tempPath("l.lod"), yFile = tempPath("y.lod");
    ASSERT_TRUE(saveLoadFile(pFile, src, 'P', 0, 0x2000, true));
    // The pairs cover 0x10 up to 0x1012, since 0x10 + 0x1003 = 0x1013 is the first address after
    // them. The Y dump starts exactly there, so together they fill Y from 0x10 to the end without
    // overlap.
    ASSERT_TRUE(saveLoadFile(lFile, src, 'L', 0x10, 0x1003, false));  // a partial last line
    ASSERT_TRUE(saveLoadFile(yFile, src, 'Y', 0x1013, 0x2000 - 0x1013, false));
    // No temporary companion file may remain once a save has succeeded.
    EXPECT_FALSE(fs::exists(pFile.string() + ".tmp"));

    Memory dst(g_validator, 0x2000);
    test::LogCapture capture;
    ASSERT_TRUE(dst.loadSymbolFile(pFile));
    ASSERT_TRUE(dst.loadSymbolFile(lFile));
    ASSERT_TRUE(dst.loadSymbolFile(yFile));
    // A dump from the writer must load without a single complaint, so silence is part of the round
    // trip.
    EXPECT_TRUE(test::LogCapture::take().empty());

    for (uint32_t a = 0; a < 0x2000; ++a) {
        ASSERT_EQ(dst.get(MemArea_P, a), src.get(MemArea_P, a)) << a;
        // X is restored by the L dump alone, so outside its range dst keeps the zeros it started
        // with. Y is also zero below 0x10 but complete above it.
        const bool inL = a >= 0x10 && a < 0x1013;
        ASSERT_EQ(dst.get(MemArea_X, a), inL ? src.get(MemArea_X, a) : 0u) << a;
        ASSERT_EQ(dst.get(MemArea_Y, a), a >= 0x10 ? src.get(MemArea_Y, a) : 0u) << a;
    }
    EXPECT_EQ(dst.getSymbol(MemArea_P, 0x100), "main");
    EXPECT_EQ(dst.getSymbol(MemArea_X, 0x200), "table");
    EXPECT_EQ(dst.getSymbol(MemArea_Y, 0x300), "coeffs");
    EXPECT_EQ(dst.getSymbol(MemArea_P, 0x101), "");

    for (const auto& f : {pFile, lFile, yFile}) fs::remove(f);
    EXPECT_FALSE(saveLoadFile("/nonexistent-dir/x.lod", src, 'P', 0, 1, false));
    // An unknown area letter makes the save fail, even though the path itself can be written.
    EXPECT_FALSE(saveLoadFile(pFile, src, 'Q', 0, 1, false));
}

TEST(LoadFile, MalformedLinesAreSkippedWithALogLine) {
    Memory mem(g_validator, 0x100);
    const auto r = parse(mem, {
                                  "_DATA P 000010",
                                  "000001 000002",
                                  "00000",            // too short for a word
                                  "000003 00004",     // a partial word
                                  "00000G 000005",    // not hex
                                  "0000010000006",    // no separator between the words
                                  "000007 000008\r",  // a line end of another system is fine
                                  "_DATA X 12",       // header too short: its section is skipped
                                  "000009",
                                  "_DATA Q 000000",  // unknown area: skipped too, its lines are not symbols
                                  "alpha I 000001",
                                  "_DATA L 000020",
                                  "000001 000002 000003",  // an odd number of words cannot be pairs
                                  "_SYMBOL ",              // no area
                                  "_SYMBOL Y",
                                  "lonely",
                                  "beta I",
                                  "gamma I 1234567890",  // more than 32 bits
                                  "delta I 00zz",
                                  " epsilon I 000001",
                                  "zeta I 000002",
                              });
    EXPECT_EQ(mem.get(MemArea_P, 0x10), 1u);
    EXPECT_EQ(mem.get(MemArea_P, 0x11), 2u);
    EXPECT_EQ(mem.get(MemArea_P, 0x12), 7u);  // the malformed lines stored nothing
    EXPECT_EQ(mem.get(MemArea_P, 0x13), 8u);
    // The short header address 12 is not taken as 0x12, and the word below that header is dropped
    // with its section.
    EXPECT_EQ(mem.get(MemArea_X, 0x12), 0u);
    // With three words on an L line not even the first complete pair is stored.
    EXPECT_EQ(mem.get(MemArea_X, 0x20), 0u);
    EXPECT_EQ(mem.getSymbol(MemArea_Y, 2), "zeta");
    // The leading blank makes the epsilon line malformed, so address 1 has no name, while zeta on
    // the next line is still accepted.
    EXPECT_EQ(mem.getSymbol(MemArea_Y, 1), "");
    EXPECT_EQ(mem.getSymbols().count('P'), 0u);

    const std::vector<std::string> expected = {
        "LoadFileReader@",
        "line 3: malformed data line",
        "line 4: malformed data line",
        "line 5: malformed data line",
        "line 6: malformed data line",
        "line 8: malformed _DATA header",
        "line 10: unknown _DATA area",
        "line 13: malformed L data line",
        "line 14: _SYMBOL header without an area",
        "line 16: malformed symbol line",
        "line 17: malformed symbol line",
        "line 18: malformed symbol line",
        "line 19: malformed symbol line",
        "line 20: malformed symbol line",
    };
    // This must stop the test on a mismatch, since the loop below indexes expected by the length
    // of the log.
    ASSERT_EQ(r.log.size(), expected.size() - 1);
    EXPECT_EQ(r.malformed, r.log.size());
    for (size_t i = 0; i < r.log.size(); ++i) {
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(r.log[i].rfind(expected[0], 0), 0u) << r.log[i];
        EXPECT_NE(r.log[i].find(expected[i + 1]), std::string::npos) << r.log[i];
        EXPECT_NE(r.log[i].find("skipped"), std::string::npos) << r.log[i];
    }
}

TEST(LoadFile, TruncatedAndBinaryFilesDoNotCrash) {
    // Every prefix of a valid file, and bytes of every value, read without faults.
    const std::string valid =
        "_DATA P 000000\n000001 000002\n_SYMBOL P\nmain I 000000\n_DATA L 000004\n000003 000004\n";
    const auto path = tempPath("cut.lod");
    // The range includes the empty file at n = 0 and the whole text at the last step. Loading
    // returns true for each, as a cut line counts as malformed content and not as a failed read.
    for (size_t n = 0; n <= valid.size(); ++n) {
        writeFile(path, valid.substr(0, n));
        Memory mem(g_validator, 0x10);
        test::LogCapture capture;
        EXPECT_TRUE(mem.loadSymbolFile(path));
    }
    std::string noise;
    std::mt19937 rng(7);
    // Every 97th byte is a line end, so there are many lines, and most other multiples of 89 are
    // underscores, which can start a header. The rest are the low bytes of a generator with a
    // fixed seed.
    for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>(i % 97 == 0 ? '\n' : i % 89 == 0 ? '_' : rng()));
    // The same noise follows a data header and a symbol header, so it meets both kinds of line
    // parsing.
    writeFile(path, "_DATA P 000000\n" + noise + "\n_SYMBOL X\n" + noise);
    Memory mem(g_validator, 0x10);
    test::LogCapture capture;
    EXPECT_TRUE(mem.loadSymbolFile(path));
    EXPECT_FALSE(test::LogCapture::take().empty());
    fs::remove(path);
}
}  // namespace dsp56k

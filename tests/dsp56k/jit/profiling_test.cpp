// Profiler announcements and block listings: nothing happens without a profiler; with a
// listing writer installed, every compiled block gets a listing file named after its range and
// the number of listings of its first address, with the prolog, one line per instruction (two
// for a REP and the instruction it repeats), the named code sections and the epilog.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "dsp56k/jit/jit_profiling.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;
namespace fs = std::filesystem;

namespace {
// Runs the test in a fresh directory of its own.
struct TempDirectory {
    fs::path previous = fs::current_path();
    fs::path path;
    TempDirectory() {
        char pattern[] = "/tmp/vq4k_jitprof_XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
        path = pattern;
        fs::current_path(path);
    }
    ~TempDirectory() {
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::vector<std::string> readLines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

JitListingEntry section(const char* name, uint64_t begin, uint64_t end) {
    return JitListingEntry{g_noAddress, 0, 0, 0, 1, {}, {}, begin, end, name};
}

JitListingEntry instruction(uint32_t pc, uint32_t op, uint32_t ext, uint32_t lines, uint64_t begin, uint64_t end) {
    return JitListingEntry{pc, op, ext, 1, lines, {}, {}, begin, end, {}};
}
}  // namespace

TEST(JitProfiling, WithoutAProfilerNothingIsAnnouncedOrWritten) {
    if (std::getenv("INTEL_JIT_PROFILER64")) GTEST_SKIP() << "skipped: a profiler library is configured";
    QuietLog quiet;
    TempDirectory dir;
    EXPECT_FALSE(isJitProfilerActive());
    EXPECT_EQ(jitProfiler::iJIT_NotifyEvent(jitProfiler::g_eventMethodLoadFinished, nullptr), 0);
    JitHarness h;
    EXPECT_FALSE(h.jit().profiling());
    h.program(0x100, {0x200013, 0x000087});
    h.setPC(0x100);
    EXPECT_TRUE(h.step());
    EXPECT_FALSE(fs::exists(dir.path / "profiling_src"));
}

// A REP with the instruction it repeats and the release section: the line table's pairs.
TEST(JitProfiling, LineTableMapsTheCodeToTheListingLines) {
    const std::vector<JitListingEntry> listing = {instruction(0x100, 0x0603A0, 0x200032, 2, 10, 40),
                                                  section("release", 40, 70)};
    const auto table = JitSourceWriter::lineTable(listing);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{10, 1}, {40, 2}, {70, 4}, {70, 5}};
    EXPECT_EQ(table, expected);
}

TEST(JitProfiling, ListingsAreNumberedPerFirstAddressAndWrittenInOrder) {
    QuietLog quiet;
    TempDirectory dir;
    Bench bench;
    {
        JitSourceWriter writer(bench.dsp);
        struct Case {
            uint32_t pc, words, kind;
        };
        const Case cases[] = {{0x100, 2, BlockKindBranch},
                              {0x100, 5, BlockKindLoopEnd},
                              {0x100, 1, BlockKindPWrite},
                              {0x200, 1, BlockKindReturn}};
        for (const Case& c : cases) {
            JitBlockRuntimeData r;
            r.info.pc = c.pc;
            r.info.words = c.words;
            r.info.kind = c.kind;
            r.listing = {instruction(c.pc, 0x0603A0, 0x200032, 2, 0, 8), section("release", 8, 12)};
            writer.onBlockCompiled(r);
            EXPECT_TRUE(r.listing.empty());
        }
    }
    const fs::path folder = dir.path / "profiling_src";
    for (const char* name :
         {"000100-000101_1.asm", "000100-000104_2_L.asm", "000100-000100_3_P.asm", "000200-000200_1.asm"}) {
        SCOPED_TRACE(name);
        const auto lines = readLines(folder / name);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "<prolog>");
        EXPECT_NE(lines[1].find("rep"), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("asl"), std::string::npos) << lines[2];
        EXPECT_EQ(lines[3], "<release>");
        EXPECT_EQ(lines[4], "<epilog>");
    }
}

// Compiled blocks of a program with a DO loop: the loop body's listing ends with "_L" and holds
// its MAC, the loop section and the release.
TEST(JitProfiling, CompiledBlocksGetTheirListings) {
    QuietLog quiet;
    TempDirectory dir;
    {
        JitHarness h;
        h.jit().setSourceWriter(std::make_unique<JitSourceWriter>(h.recompiled().dsp));
        ASSERT_TRUE(h.jit().profiling());
        // move #0,r0 / move #0,r4 / clr a x:(r0)+,x0 y:(r4)+,y0 / do #7,$105 /
        // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 / macr x0,y0,a / stop
        h.program(0x100, {0x300000, 0x340000, 0xF09813, 0x060780, 0x000105, 0xF098D2, 0x2000D3, 0x000087});
        h.setPC(0x100);
        EXPECT_TRUE(h.runTo(0x107));
        EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
    }
    const auto lines = readLines(dir.path / "profiling_src" / "000105-000105_1_L.asm");
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "<prolog>");
    EXPECT_NE(lines[1].find("mac"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "<loop>");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "<release>"), lines.end());
    EXPECT_EQ(lines.back(), "<epilog>");
    EXPECT_TRUE(fs::exists(dir.path / "profiling_src" / "000100-000104_1.asm"));
}

// A library without the profiler's entry, or one that cannot be loaded, leaves profiling off
// (each test runs in its own process, so the library is looked up here for the first time).
TEST(JitProfiling, ALibraryWithoutTheEntryLeavesProfilingOff) {
    ::setenv("INTEL_JIT_PROFILER64", "libm.so.6", 1);
    EXPECT_FALSE(isJitProfilerActive());
    EXPECT_EQ(jitProfiler::iJIT_GetNewMethodID(), 0u);
}

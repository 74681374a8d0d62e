// Word and longword accesses ignore bit 0 of their address: an odd address reads or writes
// the word that begins at the even address below it. The assembled program runs every load,
// store, push and pop form twice, through even addresses and one byte higher, into plain
// RAM, the on-chip RAM, the board DRAM and the flash, with the stack in RAM and in the
// on-chip RAM; each case leaves its results in one block per pass. In every execution mode
// (single steps and execute(), on the fast path, the slow path and with the decode cache
// off) the odd pass leaves what the even pass leaves, and every mode leaves the same.
// Each path setting is read once per process, so every setting runs in its own child.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/h8s_fixture.h"
#include "support/program_runner.h"
#include "tests/support/child_process.h"

namespace {

constexpr uint32_t kBlock0 = 0x100000, kBlock1 = 0x100400;
// More than the program takes to reach its end loop.
constexpr uint32_t kRunSteps = 60000;

// The program's results, in its order. A name says what the longword holds.
const char* const kResults[] = {
    // loads from plain RAM, the on-chip RAM, the DRAM and the flash table
    "RAM MOV.W @ERs", "RAM MOV.W @(d:16,ERs)", "RAM MOV.W @(d:32,ERs)", "RAM flags after the word loads",
    "RAM MOV.L @ERs", "RAM MOV.L @(d:16,ERs)", "RAM MOV.L @(d:32,ERs)", "RAM flags after the longword loads",
    "RAM MOV.W @ERs+", "RAM MOV.L @ERs+", "RAM MOV.W @ERs+ into En", "RAM post-increments", "RAM LDC.W @ERs,CCR",
    "on-chip MOV.W @ERs", "on-chip MOV.W @(d:16,ERs)", "on-chip MOV.W @(d:32,ERs)", "on-chip flags (words)",
    "on-chip MOV.L @ERs", "on-chip MOV.L @(d:16,ERs)", "on-chip MOV.L @(d:32,ERs)", "on-chip flags (longwords)",
    "on-chip MOV.W @ERs+", "on-chip MOV.L @ERs+", "on-chip MOV.W @ERs+ into En", "on-chip post-increments",
    "on-chip LDC.W @ERs,CCR",
    "DRAM MOV.W @ERs", "DRAM MOV.W @(d:16,ERs)", "DRAM MOV.W @(d:32,ERs)", "DRAM flags (words)",
    "DRAM MOV.L @ERs", "DRAM MOV.L @(d:16,ERs)", "DRAM MOV.L @(d:32,ERs)", "DRAM flags (longwords)",
    "DRAM MOV.W @ERs+", "DRAM MOV.L @ERs+", "DRAM MOV.W @ERs+ into En", "DRAM post-increments",
    "DRAM LDC.W @ERs,CCR",
    "flash MOV.W @ERs", "flash MOV.W @(d:16,ERs)", "flash MOV.W @(d:32,ERs)", "flash flags (words)",
    "flash MOV.L @ERs", "flash MOV.L @(d:16,ERs)", "flash MOV.L @(d:32,ERs)", "flash flags (longwords)",
    "flash MOV.W @ERs+", "flash MOV.L @ERs+", "flash MOV.W @ERs+ into En", "flash post-increments",
    "flash LDC.W @ERs,CCR",
    // stores: the pre-decrements, then the area's 40 bytes
    "RAM pre-decrements", "RAM stores 0-3", "RAM stores 4-7", "RAM stores 8-11", "RAM stores 12-15",
    "RAM stores 16-19", "RAM stores 20-23", "RAM stores 24-27", "RAM stores 28-31", "RAM STC.W 32-35",
    "RAM stores 36-39",
    "on-chip pre-decrements", "on-chip stores 0-3", "on-chip stores 4-7", "on-chip stores 8-11",
    "on-chip stores 12-15", "on-chip stores 16-19", "on-chip stores 20-23", "on-chip stores 24-27",
    "on-chip stores 28-31", "on-chip STC.W 32-35", "on-chip stores 36-39",
    "DRAM pre-decrements", "DRAM stores 0-3", "DRAM stores 4-7", "DRAM stores 8-11", "DRAM stores 12-15",
    "DRAM stores 16-19", "DRAM stores 20-23", "DRAM stores 24-27", "DRAM stores 28-31", "DRAM STC.W 32-35",
    "DRAM stores 36-39",
    // the stack in RAM and in the on-chip RAM: what the callees read through SP, the pops, SP,
    // the 48 bytes below the top
    "RAM stack JSR @aa:24 return address", "RAM stack JSR @aa:24 STM frame", "RAM stack BSR return address",
    "RAM stack BSR STM frame", "RAM stack JSR @ERn return address", "RAM stack JSR @ERn STM frame",
    "RAM stack LDM.L ER0", "RAM stack LDM.L ER1", "RAM stack POP.L", "RAM stack POP.W", "RAM stack SP after the pops",
    "RAM stack -48", "RAM stack -44", "RAM stack -40", "RAM stack -36", "RAM stack -32", "RAM stack -28",
    "RAM stack -24", "RAM stack -20", "RAM stack -16", "RAM stack -12",
    "RAM stack -8", "RAM stack -4",
    "on-chip stack JSR @aa:24 return address", "on-chip stack JSR @aa:24 STM frame",
    "on-chip stack BSR return address", "on-chip stack BSR STM frame", "on-chip stack JSR @ERn return address",
    "on-chip stack JSR @ERn STM frame", "on-chip stack LDM.L ER0", "on-chip stack LDM.L ER1", "on-chip stack POP.L",
    "on-chip stack POP.W", "on-chip stack SP after the pops",
    "on-chip stack -48", "on-chip stack -44", "on-chip stack -40", "on-chip stack -36", "on-chip stack -32",
    "on-chip stack -28", "on-chip stack -24", "on-chip stack -20",
    "on-chip stack -16", "on-chip stack -12", "on-chip stack -8", "on-chip stack -4",
    // the store between two runs, read back
    "MOV.L store between runs",
    // the absolute forms
    "MOV.W @aa:32 (RAM)", "MOV.L @aa:32 (RAM)", "MOV.W @aa:32 (flash)", "MOV.L @aa:32 (flash)",
    "MOV.W @aa:16 (on-chip)", "MOV.L @aa:16 (on-chip)",
    "RAM after absolute stores 0-3", "RAM after absolute stores 4-7", "RAM after absolute stores 8-11",
    "RAM after absolute stores 12-15", "RAM after absolute stores 16-19 (MOV.W @aa:32)",
    "RAM after absolute stores 20-23 (MOV.L @aa:32)", "RAM after absolute stores 24-27 (STC.W @aa:32)",
    "RAM after absolute stores 28-31",
    "on-chip after absolute stores 0-3", "on-chip after absolute stores 4-7", "on-chip after absolute stores 8-11",
    "on-chip after absolute stores 12-15", "on-chip after absolute stores 16-19 (MOV.W @aa:16)",
    "on-chip after absolute stores 20-23 (MOV.L @aa:16)", "on-chip after absolute stores 24-27",
    "on-chip after absolute stores 28-31",
};
constexpr size_t kResultCount = sizeof kResults / sizeof kResults[0];

// What one run left: both result blocks (as many words as the table has), whether the
// program reached its end loop with its result pointer past them, and the machine's digest.
struct Outcome {
    std::vector<uint32_t> even, odd;
    bool complete = false;
    std::string digest;
};

// Boots the program and runs kRunSteps steps one at a time or through execute; nothing when
// the program cannot be booted.
std::optional<Outcome> runProgram(bool singleSteps) {
    const auto end = vq4k_test::symbolFromListing("engine_odd_access", "_odd_access_end");
    if (!end) return std::nullopt;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto m = vq4k_test::bootProgram(vq4k_test::h8sFixturePath("engine_odd_access", ".bin"));
    if (m) {
        if (singleSteps) {
            for (uint32_t i = 0; i < kRunSteps; ++i) m->step();
        } else {
            m->execute(kRunSteps);
        }
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    if (!m) return std::nullopt;
    Outcome o;
    o.complete = !m->halted && m->pc == *end && m->er[4] == kBlock1 + 4 * kResultCount;
    for (uint32_t i = 0; i < kResultCount; ++i) {
        o.even.push_back(m->readLong(kBlock0 + 4 * i));
        o.odd.push_back(m->readLong(kBlock1 + 4 * i));
    }
    o.digest = vq4k_test::machineDigest(*m);
    return o;
}

std::string line(const char* stepping, const Outcome& o) {
    std::ostringstream s;
    s << "[OUTCOME] " << stepping << " " << o.complete << std::hex;
    for (uint32_t w : o.even) s << " " << w;
    s << " |";
    for (uint32_t w : o.odd) s << " " << w;
    s << " | " << o.digest;
    return s.str();
}

// The outcome of one stepping in a child's output.
std::optional<Outcome> parse(const std::string& out, const std::string& stepping) {
    const std::string tag = "[OUTCOME] " + stepping + " ";
    const size_t at = out.find(tag);
    if (at == std::string::npos) return std::nullopt;
    std::istringstream s(out.substr(at + tag.size(), out.find('\n', at) - at - tag.size()));
    Outcome o;
    s >> o.complete;
    std::string word;
    std::vector<uint32_t>* into = &o.even;
    while (s >> word) {
        if (word == "|") {
            if (into == &o.odd) break;
            into = &o.odd;
            continue;
        }
        into->push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    }
    std::getline(s >> std::ws, o.digest);
    return o;
}

}  // namespace

// The child of the mode table: runs the program under whatever switches its environment
// holds, by single steps and through execute, and prints both outcomes.
TEST(OddAddressAccessChild, RunAndPrint) {
    if (!std::getenv("VQ4K_ODD_ACCESS_CHILD")) GTEST_SKIP() << "started by OddAddressAccess.SameAsTheEvenAddressInEveryMode";
    for (const bool singleSteps : {true, false}) {
        const auto o = runProgram(singleSteps);
        ASSERT_TRUE(o) << "the program could not be booted";
        std::printf("%s\n", line(singleSteps ? "steps" : "execute", *o).c_str());
    }
}

TEST(OddAddressAccess, SameAsTheEvenAddressInEveryMode) {
    struct Mode {
        const char* env;
        const char* name;
    };
    const Mode modes[] = {{"", "fast path"}, {"VQ4K_SLOWEXEC=1", "slow path"}, {"VQ4K_DCACHE=off", "decode cache off"}};
    std::vector<vq4k_test::ChildRun> children;
    for (const Mode& mode : modes)
        children.push_back({std::string("VQ4K_ODD_ACCESS_CHILD=1 ") + mode.env, "OddAddressAccessChild.RunAndPrint"});
    const std::vector<std::string> outputs = vq4k_test::runChildren(children);
    std::optional<Outcome> reference;
    for (size_t m = 0; m < std::size(modes); ++m) {
        const Mode& mode = modes[m];
        const std::string& out = outputs[m];
        for (const char* stepping : {"steps", "execute"}) {
            const std::string where = std::string(mode.name) + ", " + stepping;
            const auto o = parse(out, stepping);
            ASSERT_TRUE(o) << where << ": no outcome in\n" << out;
            ASSERT_EQ(o->even.size(), kResultCount) << where;
            ASSERT_EQ(o->odd.size(), kResultCount) << where;
            EXPECT_TRUE(o->complete) << where << ": the program did not end with all its results";
            for (size_t i = 0; i < kResultCount; ++i)
                EXPECT_EQ(o->odd[i], o->even[i]) << where << ": " << kResults[i] << std::hex << " (odd 0x" << o->odd[i]
                                                 << ", even 0x" << o->even[i] << ")";
            if (!reference) {
                reference = o;
                continue;
            }
            for (size_t i = 0; i < kResultCount; ++i)
                EXPECT_EQ(o->even[i], reference->even[i]) << where << " against the fast path: " << kResults[i];
            EXPECT_EQ(o->digest, reference->digest) << where << " against the fast path";
        }
    }
}

// The bus's watches read their switches at program start, so each check runs this test
// program again as a child with the switches in its environment and reads its output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/child_process.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using vq4k_test::runChild;

using periph_test::countOf;

// Only the presence of the variable counts, so even an empty value lets the child body run. In a
// normal run of the whole program the variable is absent and the children skip.
bool childRun(const char* sw) { return std::getenv(sw) != nullptr; }

// ---- children: they do nothing unless started by the checks below ----

TEST(BusWatchChild, FlashCycles) {
    if (!childRun("VQ4K_FLASHWATCH")) GTEST_SKIP() << "started by BusWatch.FlashWatch";
    auto m = H8S2350Emulator::create();
    // The parent sets a cap of 2, so the first two writes are shown and the other two run into the
    // cap. Addresses 0x0AAA and 0x0AAB both belong to word 0x00555.
    m->writeWord(0x0AAA, 0x00F0);
    m->writeByte(0x0AAB, 0x5A);
    m->writeWord(0x0000, 0x00F0);
    m->writeWord(0x0002, 0x00F0);
}

// With a cap of 3, the byte write, the read and the word write are numbered 1 to 3, and the last
// read is the access that goes past it. The word write puts its high byte, 0x34, at the watched
// address.
TEST(BusWatchChild, WatchedByte) {
    if (!childRun("VQ4K_FIFOWATCH")) GTEST_SKIP() << "started by BusWatch.FifoWatch";
    auto m = H8S2350Emulator::create();
    m->writeByte(0x100010, 0x12);
    m->readByte(0x100010);
    m->readByte(0x100011);  // another address: not watched
    m->writeWord(0x100010, 0x3456);
    m->readByte(0x100010);
}

TEST(BusWatchChild, WatchedByteWithContext) {
    if (!childRun("VQ4K_FIFOWATCH")) GTEST_SKIP() << "started by BusWatch.FifoWatchContext";
    auto m = H8S2350Emulator::create();
    // The machine state gets distinct values, so that each field of the context line can be told
    // apart in the parent's expected text.
    m->setSP24(0x17FFF0);
    m->pc = 0x001234;
    m->exr = 0x87;
    m->restoreCcr(0x84);
    m->inService = true;
    // Channel 0B starts at byte 8 of the DMAC channel bytes. High byte first, these eight read as
    // MAR 00100400, IOAR FF7B and ETCR 0005.
    const uint8_t channel0b[8] = {0x00, 0x10, 0x04, 0x00, 0xFF, 0x7B, 0x00, 0x05};
    for (int i = 0; i < 8; ++i) m->dmacChannelBytes[8 + i] = channel0b[i];
    m->writeByte(0x100010, 0x12);
    m->readByte(0x100010);  // reads get no context line
}

TEST(BusWatchChild, PanelWrites) {
    if (!childRun("VQ4K_PANELTRACE")) GTEST_SKIP() << "started by BusWatch.PanelTrace";
    auto m = H8S2350Emulator::create();
    m->writeByte(0x100000, 0x01);  // not a panel address
    m->writeByte(0x200000, 0x12);
    m->writeWord(0x300002, 0xABCD);
    m->writeByte(0x200004, 0x34);  // the budget of two lines is spent
}

// ---- checks ----

TEST(BusWatch, FlashWatchIsCappedAndSaysSo) {
    // The first string holds the child's switches and the second names the test it runs. The two
    // must fit together, because the cap has to be lower than the number of cycles the child
    // makes.
    const std::string out = runChild("VQ4K_FLASHWATCH=1 VQ4K_FLASHCAP=2", "BusWatchChild.FlashCycles");
    EXPECT_EQ(countOf(out, "[FLASHWATCH#1] WORD 0x000AAA (word 0x00555) = 0x00F0 at PC=0x000000"), 1u) << out;
    EXPECT_EQ(countOf(out, "[FLASHWATCH#2] BYTE 0x000AAB (word 0x00555) = 0x005A at PC=0x000000"), 1u) << out;
    EXPECT_EQ(countOf(out, "[FLASHWATCH#3]"), 0u) << out;
    EXPECT_EQ(countOf(out,
                      "[FLASHWATCH] CAP REACHED after 2 lines - FURTHER CYCLES ARE NOT SHOWN AND THIS IS NOT AN "
                      "ABSENCE. VQ4K_FLASHCAP=<n> (0 = unlimited).\n"),
              1u)
        << out;
}

TEST(BusWatch, FifoWatchCountsReadsAndWritesInOneSequence) {
    // The watched address is given in hex without a prefix: 100010 arms 0x100010.
    const std::string out = runChild("VQ4K_FIFOWATCH=100010 VQ4K_FIFOCAP=3", "BusWatchChild.WatchedByte");
    EXPECT_EQ(countOf(out, "[FIFOWATCH] armed on 0x100010 (reads and writes, one shared sequence, cap 3)"), 1u) << out;
    EXPECT_EQ(countOf(out, "[FIFOWATCH] #1 WRITE 0x100010 = 0x12 at PC=0x000000 insn=0"), 1u) << out;
    EXPECT_EQ(countOf(out, "[FIFOWATCH] #2 read  0x100010 at PC=0x000000"), 1u) << out;
    EXPECT_EQ(countOf(out, "[FIFOWATCH] #3 WRITE 0x100010 = 0x34"), 1u) << out;
    EXPECT_EQ(countOf(out, "[FIFOWATCH] #4"), 0u) << out;
    EXPECT_EQ(countOf(out,
                      "[FIFOWATCH] CAP REACHED after 3 lines - FURTHER ACCESSES ARE NOT SHOWN AND THIS IS NOT AN "
                      "ABSENCE."),
              1u)
        << out;
}

TEST(BusWatch, FifoWatchContextFollowsEachWatchedWrite) {
    const std::string out =
        runChild("VQ4K_FIFOWATCH=100010 VQ4K_FIFOWATCH_SP=1", "BusWatchChild.WatchedByteWithContext");
    // The PC in the first line and the pc in the context line are separate values: the child sets
    // pc to 0x001234, yet the write is still reported at PC=0x000000.
    EXPECT_EQ(countOf(out,
                      "[FIFOWATCH] #1 WRITE 0x100010 = 0x12 at PC=0x000000 insn=0\n"
                      "[FIFOWATCH]    ... phase=RESET_ENTRY SP=0x17FFF0 pc=0x001234 exr=87 ccr=84 in_service=1 "
                      "dmac=0  DMAC0B MAR=00100400 IOAR=FF7B ETCR=0005\n"),
              1u)
        << out;
    EXPECT_EQ(countOf(out, "[FIFOWATCH]    ..."), 1u) << out;
    // The same child without the SP switch must print no context line, which shows that the switch
    // alone adds it.
    const std::string plain = runChild("VQ4K_FIFOWATCH=100010", "BusWatchChild.WatchedByteWithContext");
    EXPECT_EQ(countOf(plain, "[FIFOWATCH]    ..."), 0u) << plain;
}

TEST(BusWatch, PanelTraceShowsTheNextWrites) {
    const std::string out = runChild("VQ4K_PANELTRACE=2", "BusWatchChild.PanelWrites");
    EXPECT_EQ(countOf(out, "[PANEL-TRACE] B 200000 = 12  PC=000000 t=0.000000"), 1u) << out;
    EXPECT_EQ(countOf(out, "[PANEL-TRACE] W 300002 = ABCD  PC=000000 t=0.000000"), 1u) << out;
    // The switch value is the number of writes to show. Counting the bare tag also proves that
    // neither the write to 0x100000 nor the one after the budget leaves a line.
    EXPECT_EQ(countOf(out, "[PANEL-TRACE]"), 2u) << out;
}

}  // namespace

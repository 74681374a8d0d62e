// The six bus operations over the board address map.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

namespace {

// Where a byte at an address should end up. Io and Nothing have no backing vector in these tests,
// so they are checked by what the bus returns and by the stores staying unchanged.
enum class Target { Flash, CpuRam, Onchip, External, LedWindow, Io, Nothing };

// One row of the address map. The offset matters only for targets with a store: cpu_ram counts
// from 0x100000, so 0x17FFFF is 0x7FFFF, while external is indexed by the full 24-bit address. For
// Io and Nothing it is an unused 0.
struct MapCase {
    uint32_t address;
    Target target;
    uint32_t offset;  // index into the target's store
};

const char* name(Target t) {
    switch (t) {
        case Target::Flash: return "flash";
        case Target::CpuRam: return "cpu_ram";
        case Target::Onchip: return "onchip_ram";
        case Target::External: return "external";
        case Target::LedWindow: return "LED window";
        case Target::Io: return "I/O";
        case Target::Nothing: return "nothing";
    }
    return "?";
}

// Boundaries of every region, 24-bit and translated 32-bit addresses.
const MapCase kMap[] = {
    {0x000000, Target::Flash, 0x000000},
    {0x0FFFFF, Target::Flash, 0x0FFFFF},
    {0x100000, Target::CpuRam, 0x00000},
    {0x17FFFF, Target::CpuRam, 0x7FFFF},
    {0x180000, Target::External, 0x180000},
    {0x1FFFFF, Target::External, 0x1FFFFF},
    {0x200000, Target::LedWindow, 0x200000},
    {0x3FFFFE, Target::LedWindow, 0x3FFFFE},
    {0x400000, Target::External, 0x400000},
    {0x47FFFF, Target::External, 0x47FFFF},
    {0x7FFFFF, Target::External, 0x7FFFFF},
    {0x800000, Target::External, 0x800000},
    {0xF7FFFF, Target::External, 0xF7FFFF},
    {0xF80000, Target::Onchip, 0x0000},
    {0xF81FFF, Target::Onchip, 0x1FFF},
    {0xF82000, Target::External, 0xF82000},
    {0xFEFFFF, Target::External, 0xFEFFFF},
    {0xFF0000, Target::Io, 0},
    {0xFF00FF, Target::Io, 0},
    {0xFF0100, Target::Io, 0},
    {0xFFF3FF, Target::Io, 0},
    {0xFFF400, Target::Onchip, 0x000},
    {0xFFFA00, Target::Onchip, 0x600},
    {0xFFFBFF, Target::Onchip, 0x7FF},
    {0xFFFC00, Target::Io, 0},
    {0xFFFF00, Target::Io, 0},
    {0xFFFFFF, Target::Io, 0},
    {0x01000000, Target::Nothing, 0},  // no area holds 16 MB exactly
    {0xFFF7FFFF, Target::Nothing, 0},
    {0xFFF80000, Target::Onchip, 0x0000},
    {0xFFF81FFF, Target::Onchip, 0x1FFF},
    {0xFFF82000, Target::Nothing, 0},
    {0x10000123, Target::Flash, 0x000123},  // area 1 onto the 24-bit map
    {0x10100004, Target::CpuRam, 0x00004},
    {0x10F81000, Target::Onchip, 0x1000},
    {0x10500000, Target::External, 0x500000},
    {0x70F80010, Target::Onchip, 0x0010},  // area 7: sign-extended on-chip alias
    {0x20000000, Target::Nothing, 0},      // area 2 is disabled
};

class BusTest : public ::testing::Test {
protected:
    // Captures what reset prints, so that a test comparing output sees only its own lines. The
    // capture has to end here, because gtest allows only one stdout capture at a time.
    void SetUp() override {
        testing::internal::CaptureStdout();
        m->reset();
        resetLog = testing::internal::GetCapturedStdout();
    }

    // Gives the vector that backs a target, or nullptr where there is none, so callers must check
    // before indexing. The LED window shares external because its reads come from there; its
    // writes do not go there, and the write test handles them apart.
    std::vector<uint8_t>* store(Target t) {
        switch (t) {
            case Target::Flash: return &m->flashChip.image;
            case Target::CpuRam: return &m->cpu_ram;
            case Target::Onchip: return &m->onchip_ram;
            case Target::External:
            case Target::LedWindow: return &m->external;
            default: return nullptr;
        }
    }

    // gtest builds a new fixture for each test, so hooks, flash state and guard counters left
    // behind by one test do not reach the next.
    std::unique_ptr<H8S2350Emulator> m = H8S2350Emulator::create();
    std::string resetLog;
};

// Puts values straight into the backing store and reads them through the bus, so a wrong write
// path cannot hide a wrong read path.
TEST_F(BusTest, ByteReadsFollowTheAddressMap) {
    for (const MapCase& c : kMap) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.address << " -> " << name(c.target));
        std::vector<uint8_t>* s = store(c.target);
        // Two different values in turn show that the read follows the store; one value alone could
        // match a constant or an old byte.
        if (s) {
            (*s)[c.offset] = 0xA7;
            EXPECT_EQ(m->readByte(c.address), 0xA7);
            (*s)[c.offset] = 0x3C;
            EXPECT_EQ(m->readByte(c.address), 0x3C);
        } else if (c.target == Target::Nothing) {
            EXPECT_EQ(m->readByte(c.address), 0xFF);
        } else {  // I/O: not a RAM store
            // Plants the marker in both stores that a misrouted I/O read could reach: external at
            // the 24-bit address and on-chip RAM at the low 13 bits. For 0xFFFC00 that is
            // onchip_ram[0x1C00].
            m->external[c.address & 0xFFFFFF] = 0xA7;
            m->onchip_ram[c.address & 0x1FFF] = 0xA7;
            EXPECT_NE(m->readByte(c.address), 0xA7);
        }
    }
}

// Snapshots the three RAM stores, writes one byte, checks and undoes it at its target, then
// compares the whole stores. A stray second write at any offset in them would show up.
TEST_F(BusTest, ByteWritesFollowTheAddressMap) {
    for (const MapCase& c : kMap) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.address << " -> " << name(c.target));
        if (c.target == Target::Flash) continue;  // flash writes are command cycles (below)
        const std::vector<uint8_t> onchip = m->onchip_ram, cpu = m->cpu_ram, ext = m->external;
        m->writeByte(c.address, 0x5E);
        switch (c.target) {
            case Target::CpuRam:
            case Target::Onchip:
            case Target::External:
                // After this check the old byte goes back from the snapshot; without that, the
                // comparisons below would fail on the very byte that was meant to change.
                EXPECT_EQ((*store(c.target))[c.offset], 0x5E);
                (*store(c.target))[c.offset] = c.target == Target::Onchip   ? onchip[c.offset]
                                               : c.target == Target::CpuRam ? cpu[c.offset]
                                                                            : ext[c.offset];
                break;
            // The latch takes the byte and external must stay as it was. The LED rows of the map
            // are even addresses because odd ones do not reach the latch.
            case Target::LedWindow: EXPECT_EQ(m->ledDataLatch, 0x5E); break;
            // I/O and unmapped addresses have no value to check here; for them the test is that
            // the RAM stores stay equal to their snapshots.
            default: break;
        }
        // Nothing else changed anywhere.
        EXPECT_TRUE(m->onchip_ram == onchip);
        EXPECT_TRUE(m->cpu_ram == cpu);
        EXPECT_TRUE(m->external == ext);
    }
}

TEST_F(BusTest, WordAndLongAccessesAreBigEndianAndIgnoreBitZero) {
    // Fills 0x11, 0x22 up to 0x88, so each value tells its position and a swapped or shifted
    // access can be read off the result.
    for (uint32_t i = 0; i < 8; ++i) m->writeByte(0x100000 + i, static_cast<uint8_t>(0x11 * (i + 1)));
    EXPECT_EQ(m->readByte(0x100001), 0x22);
    EXPECT_EQ(m->readWord(0x100000), 0x1122);
    EXPECT_EQ(m->readWord(0x100001), 0x1122);
    EXPECT_EQ(m->readLong(0x100000), 0x11223344u);
    EXPECT_EQ(m->readLong(0x100001), 0x11223344u);
    // Only bit 0 is dropped: 0x100003 becomes 0x100002, not 0x100000, so a longword need not lie
    // on a multiple of four.
    EXPECT_EQ(m->readLong(0x100003), 0x33445566u);

    // Lands on bytes 4 and 5. Byte 6 keeping 0x77 shows that the odd address did not push the word
    // up by one.
    m->writeWord(0x100005, 0xABCD);
    EXPECT_EQ(m->cpu_ram[4], 0xAB);
    EXPECT_EQ(m->cpu_ram[5], 0xCD);
    EXPECT_EQ(m->cpu_ram[6], 0x77);

    // Starts at 0x100002 and covers bytes 2 to 5, so it also replaces the 0xAB and 0xCD just
    // written.
    m->writeLong(0x100003, 0xCAFEF00D);
    const uint8_t expected[] = {0x11, 0x22, 0xCA, 0xFE, 0xF0, 0x0D, 0x77, 0x88};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m->cpu_ram[i], expected[i]) << i;

    // The same rules hold in every RAM store, including the on-chip aliases.
    m->writeLong(0xFFF81001, 0x01020304);
    EXPECT_EQ(m->readLong(0xF81000), 0x01020304u);
    EXPECT_EQ(m->readWord(0xFFF81003), 0x0304);
    m->writeLong(0xFFF401, 0xA1B2C3D4);
    EXPECT_EQ(m->onchip_ram[0], 0xA1);
    EXPECT_EQ(m->readLong(0xF80000), 0xA1B2C3D4u);
    EXPECT_EQ(m->readLong(0xFFF80000), 0xA1B2C3D4u);
}

TEST_F(BusTest, FlashReadsComeFromTheArrayInReadArrayMode) {
    m->flashChip.image[0x1234] = 0x5A;
    m->flashChip.image[0x1235] = 0xC3;
    EXPECT_EQ(m->readWord(0x1235), 0x5AC3);
    // Sets the mode directly instead of sending the unlock cycles. From here the chip answers
    // reads itself, and the words below do not come from the image.
    m->flashChip.mode = FlashMode::Autoselect;
    EXPECT_EQ(m->readWord(0x0000), 0x0004);
    EXPECT_EQ(m->readWord(0x0002), 0x225B);
    EXPECT_EQ(m->readWord(0x10000002), 0x225B) << "translated addresses read through the chip";
}

// One store is seen through 0xF80000, 0xFFF400 and 0xFFF80000. The 0xFFF400 window spans 0x800
// bytes, so offset 0x810 can be reached only through the larger ones.
TEST_F(BusTest, OnchipAliasesShareOneStore) {
    m->writeByte(0xF80010, 0x42);
    EXPECT_EQ(m->readByte(0xFFF410), 0x42);
    EXPECT_EQ(m->readByte(0xFFF80010), 0x42);
    m->onchip_ram[0x810] = 0x99;
    EXPECT_EQ(m->readByte(0xF80810), 0x99) << "beyond what 0xFFF400-0xFFFBFF reaches";
}

TEST_F(BusTest, LedWindowLatchesEvenBytesOnly) {
    EXPECT_EQ(m->readByte(0x300000), 0x55);
    // Cleared by hand so that it can still be false after the two LED writes only if neither of
    // them made a record.
    m->lastWrite.valid = false;
    m->writeByte(0x300000, 0x12);
    EXPECT_EQ(m->ledDataLatch, 0x12);
    EXPECT_EQ(m->readByte(0x300000), 0x55);
    m->writeByte(0x300001, 0x34);
    EXPECT_EQ(m->ledDataLatch, 0x12);
    EXPECT_FALSE(m->lastWrite.valid) << "no watch sees LED writes";
    int hookCalls = 0;
    // The hook count staying at 0 while the latch changes shows that LED writes are handled
    // without going through write8Hook.
    m->write8Hook = [&](uint32_t, uint8_t) { ++hookCalls; };
    m->writeByte(0x200002, 0x56);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(m->ledDataLatch, 0x56);
}

TEST_F(BusTest, FlashWritesBecomeCommandCycles) {
    // A byte store carries 0xFF in the other lane: 0x5A at 0x0AAB is word 0x555 = 0xFF5A,
    // which is no unlock cycle.
    testing::internal::CaptureStdout();
    m->writeByte(0x0AAB, 0x5A);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[FLASH-BAD-SEQ] cycle 0: word 0x00555 = 0xFF5A"), std::string::npos) << out;
    EXPECT_NE(out.find("[FLASH-BYTE-CYCLE] first BYTE store into flash at 0x000AAB = 0x5A"), std::string::npos);

    // A word store is one cycle.
    m->writeWord(0x0AAA, 0x00AA);
    EXPECT_EQ(m->flashChip.step, 1u);
    m->writeWord(0x0AAA, 0x00F0);
    EXPECT_EQ(m->flashChip.step, 0u);

    // A long store is two word cycles, high word first.
    testing::internal::CaptureStdout();
    // The high word 0x00AA goes to word 0x555 and is accepted as cycle 0; the low word goes to
    // 0x0AAC, word 0x556, and is refused as cycle 1. The cycle number in the message thus proves
    // the order.
    m->writeLong(0x0AAA, 0x00AA0055);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[FLASH-BAD-SEQ] cycle 1: word 0x00556 = 0x0055"), std::string::npos) << out;

    // No array byte changed, and every cycle invalidated decoded instructions.
    EXPECT_TRUE(std::all_of(m->flashChip.image.begin(), m->flashChip.image.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(BusTest, FlashCyclesInvalidateDecodedInstructions) {
    // Set by hand so that the write has something to invalidate. Code decoded from flash must not
    // outlive a command cycle, since a cycle can change what flash reads return.
    m->fetchWindowValid = true;
    uint32_t g = m->codeGeneration;
    m->writeWord(0x0AAA, 0x00F0);
    EXPECT_EQ(m->codeGeneration, g + 1);
    EXPECT_FALSE(m->fetchWindowValid);
    g = m->codeGeneration;
    // Two word cycles of 0x00F0, hence a generation step of 2 rather than 1.
    m->writeLong(0x0000, 0x00F000F0);
    EXPECT_EQ(m->codeGeneration, g + 2);
}

TEST_F(BusTest, DirectAccessGuardWritesTheArray) {
    const uint32_t g = m->codeGeneration;
    {
        // While the guard is raised, stores go into the flash array instead of becoming command
        // cycles. The scope ends before the checks, so these also show that the counter returns to
        // 0.
        BusGuardScope direct(m->directAccessGuard);
        m->writeByte(0x1001, 0x12);
        m->writeWord(0x2001, 0xABCD);
        m->writeLong(0x3000, 0x01020304);
    }
    EXPECT_EQ(m->directAccessGuard, 0);
    EXPECT_EQ(m->flashChip.image[0x1001], 0x12);
    EXPECT_EQ(m->flashChip.image[0x2000], 0xAB);
    EXPECT_EQ(m->flashChip.image[0x2001], 0xCD);
    EXPECT_EQ(m->readLong(0x3000), 0x01020304u);
    // One byte, a word and a longword make 1 + 2 + 4 = 7 single-byte stores.
    EXPECT_EQ(m->codeGeneration, g + 7) << "every byte stored into the array invalidates";
    EXPECT_EQ(m->flashChip.generation, 0u) << "not a chip program";
}

TEST_F(BusTest, DramWritesStampCodePages) {
    // make_unique zeroes both arrays, so the stamps below count from 0 and no page is marked as
    // holding code until the test marks it.
    m->pageStamps = std::make_unique<uint32_t[]>(DecodeCacheState::kCodePageCount);
    m->pageHasCode = std::make_unique<uint8_t[]>(DecodeCacheState::kCodePageCount);
    m->pageHasCode[1] = 1;
    m->fetchWindowValid = true;
    m->writeByte(0x400100, 0x00);
    EXPECT_EQ(m->pageStamps[1], 1u);
    // Page 0 is stamped too, though it is not marked as holding code: the write hits the first
    // byte of page 1, and an instruction starting at the end of page 0 can run on into it.
    EXPECT_EQ(m->pageStamps[0], 1u);
    EXPECT_FALSE(m->fetchWindowValid);
    m->writeByte(0x400000, 0x00);  // page 0 holds no code
    EXPECT_EQ(m->pageStamps[0], 1u);
    m->pageHasCode[0] = 1;
    m->writeWord(0x400000, 0x1234);  // two byte writes, each stamps page 0
    EXPECT_EQ(m->pageStamps[0], 3u);
    EXPECT_EQ(m->pageStamps[1], 1u);
    // The last page keeping 0 shows that an address past the region is left out, not clamped to
    // the final page.
    m->writeByte(0x480000, 0x00);  // beyond the code region
    EXPECT_EQ(m->pageStamps[DecodeCacheState::kCodePageCount - 1], 0u);
}

TEST_F(BusTest, HooksReplaceTheirAccessWidth) {
    // A read8 hook that declines everything changes nothing.
    m->cpu_ram[0] = 0x77;
    m->read8Hook = [](uint32_t, uint8_t&) { return false; };
    EXPECT_EQ(m->readByte(0x100000), 0x77);
    // The high byte is the planted 0x77 and the low byte is the 0x55 that untouched cpu_ram holds.
    EXPECT_EQ(m->readWord(0x100000), 0x7755);
    // One that answers gets the unmasked address.
    std::vector<uint32_t> seen;
    m->read8Hook = [&](uint32_t a, uint8_t& v) {
        seen.push_back(a);
        v = static_cast<uint8_t>(a);
        return true;
    };
    EXPECT_EQ(m->readByte(0x12345678), 0x78);
    // The longword is aligned to 0x100010 first and then read as four hooked bytes. The hook
    // returns the low address byte, so the result spells out the order of the calls.
    EXPECT_EQ(m->readLong(0x100011), 0x10111213u);
    EXPECT_EQ(seen.front(), 0x12345678u);
    m->read8Hook = nullptr;

    m->read16Hook = [](uint32_t a) { return static_cast<uint16_t>(a); };
    // The 16-bit hook gets the even address 0x100002, unlike the byte hook, which sees the address
    // as given.
    EXPECT_EQ(m->readWord(0x100003), 0x0002);
    m->read32Hook = [](uint32_t a) { return a ^ 0xFFFFFFFFu; };
    EXPECT_EQ(m->readLong(0x100005), ~0x100004u);

    // write8 takes every byte, and word/long writes split into bytes for it.
    std::vector<std::pair<uint32_t, uint8_t>> bytes;
    m->write8Hook = [&](uint32_t a, uint8_t v) { bytes.emplace_back(a, v); };
    m->writeWord(0x0AAB, 0xBEEF);  // flash address: still bytes, no command cycle
    m->writeLong(0x100001, 0x01020304);
    const std::vector<std::pair<uint32_t, uint8_t>> expected = {{0x0AAA, 0xBE},   {0x0AAB, 0xEF},   {0x100000, 0x01},
                                                                {0x100001, 0x02}, {0x100002, 0x03}, {0x100003, 0x04}};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(m->flashChip.step, 0u);
    // Still the value from the start: the longword at 0x100000 went to the hook instead of memory.
    EXPECT_EQ(m->cpu_ram[0], 0x77);

    uint32_t w16 = 0, w32 = 0;
    // Packs address and value into one number, which works because the address used here fits in
    // 16 bits: 0x0012 and 0x4455 give 0x00124455. write8Hook is still installed, so the wide hooks
    // are called even with a byte hook present.
    m->write16Hook = [&](uint32_t a, uint16_t v) { w16 = a << 16 | v; };
    m->write32Hook = [&](uint32_t a, uint32_t) { w32 = a; };
    m->writeWord(0x0013, 0x4455);
    m->writeLong(0x100007, 1);
    EXPECT_EQ(w16, 0x00124455u);
    EXPECT_EQ(w32, 0x100006u);
}

TEST_F(BusTest, LastWriteRecord) {
    m->writeByte(0x100010, 0x42);
    EXPECT_TRUE(m->lastWrite.valid);
    EXPECT_EQ(m->lastWrite.address, 0x100010u);
    EXPECT_EQ(m->lastWrite.value, 0x42u);
    EXPECT_EQ(m->lastWrite.size, 1);
    m->writeWord(0x100013, 0x1234);
    // The word is stored at 0x100012 and 0x100013, so the expected address is that of its second
    // byte and only happens to equal the odd address passed in.
    EXPECT_EQ(m->lastWrite.address, 0x100013u) << "the low byte of a split word is the last byte write";
    EXPECT_EQ(m->lastWrite.size, 1);
    m->writeWord(0x0AAB, 0x00F0);  // a flash word is one record
    EXPECT_EQ(m->lastWrite.address, 0x0AAAu);
    EXPECT_EQ(m->lastWrite.size, 2);
    EXPECT_EQ(m->lastWrite.value, 0x00F0u);
}

TEST_F(BusTest, TstrWriteWithCst2ArmsChannelTwo) {
    testing::internal::CaptureStdout();
    // 0x02 leaves bit 2 clear and must not arm the channel; 0x04 sets it.
    m->writeByte(0xFFFFC0, 0x02);
    EXPECT_FALSE(m->tpu2Armed);
    m->writeByte(0xFFFFC0, 0x04);
    EXPECT_TRUE(m->tpu2Armed);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[TPU2] CST2 set (TSTR=0x04) - channel-2 timer started, TGI2A tick armed"), std::string::npos);
}

TEST_F(BusTest, VectorWriteAssistMovesVbrToTheRamVectors) {
    // 0xFF in all four bytes makes a vector read as 0xFFFFFFFF, which the assist treats as empty.
    // Offset 0x1800 is where page 0xFFF81800 lies in on-chip RAM.
    for (uint32_t i = 0; i < 0x100; ++i) m->onchip_ram[0x1800 + i] = 0xFF;
    const uint8_t romVector4[] = {0x00, 0x00, 0x12, 0x34};
    // Vectors are four bytes each, so vector 4 sits at 0x10 in the image and at 0xFFF81810 in the
    // RAM page.
    for (int i = 0; i < 4; ++i) m->flashChip.image[0x10 + i] = romVector4[i];

    testing::internal::CaptureStdout();
    m->writeLong(0xFFF81800, 0x000810);  // vector 0
    m->writeLong(0xFFF81820, 0x000900);  // vector 8: the assist still saw 0xFFFFFFFF there
    EXPECT_EQ(m->vbr, 0u);
    // Vector 9. By now vector 8 is stored in RAM and no longer reads as empty, so this write is
    // the one that moves VBR.
    m->writeLong(0xFFF81824, 0x000904);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m->vbr, 0xFFF81800u);
    EXPECT_EQ(m->readLong(0xFFF81810), 0x00001234u) << "empty vector 4 patched from the image";
    EXPECT_NE(out.find("[VEC-PAGE] Candidate vecpage detected: 0xFFF81800"), std::string::npos) << out;
    EXPECT_NE(out.find("[ASSIST] dev-patch: vec4 0xFFFFFFFF -> 0x001234 (ROM fallback)"), std::string::npos);
    EXPECT_NE(out.find("[ASSIST] VBR -> 0xFFF81800"), std::string::npos);
    EXPECT_NE(out.find("[VEC-DUMP] First vector write detected, page=0xFFF81800"), std::string::npos);
}

// Area 1 addresses lose their top byte, while area 7 ones get 0xFF there: 0x70F81000 becomes
// 0xFFF81000. Addresses in a disabled area or past an area's 16 MB come back unchanged.
TEST(BusAreas, TranslateAddress) {
    auto m = H8S2350Emulator::create();
    struct Case {
        uint32_t in, out;
    } cases[] = {
        {0x10000123, 0x000123},   {0x10FFFFFF, 0xFFFFFF},   {0x700000FF, 0xFF0000FF}, {0x70F81000, 0xFFF81000},
        {0x20000000, 0x20000000}, {0x11000000, 0x11000000}, {0x00123456, 0x00123456}, {0x71000000, 0x71000000},
    };
    for (const Case& c : cases) EXPECT_EQ(m->translateAddress(c.in), c.out) << std::hex << c.in;
    EXPECT_TRUE(m->isAdvancedMode());
    EXPECT_EQ(m->findBusArea(0x10000000), 1);
    EXPECT_EQ(m->findBusArea(0x00FFFFFF), 0);
    EXPECT_EQ(m->findBusArea(0x30000000), BusAreaTable::kNoArea);
    EXPECT_TRUE(m->busAreaContains(0x70FFFFFF, 7));
    EXPECT_FALSE(m->busAreaContains(0x71000000, 7));
    EXPECT_FALSE(m->busAreaContains(0x10000000, 8));

    // Switches translation off, so 0x10000123 stays as it is. initBusController below restores the
    // areas, and the same address then reaches cpu_ram again.
    m->resetBusController();
    EXPECT_FALSE(m->isAdvancedMode());
    EXPECT_EQ(m->translateAddress(0x10000123), 0x10000123u);
    EXPECT_EQ(m->findBusArea(0x10000000), 0);
    m->cpu_ram[0x123] = 0x99;
    EXPECT_EQ(m->readByte(0x10100123), 0xFF) << "without translation 32-bit addresses read nothing";
    m->initBusController();
    EXPECT_EQ(m->readByte(0x10100123), 0x99);

    // These helpers work from the address or index alone: 0x30FFFFFF counts as area 3 here,
    // although findBusArea finds no area at 0x30000000. Areas start every 0x10000000 but are
    // 0x1000000 long, so 0x31000000 falls in a gap.
    EXPECT_EQ(BusAreaTable::areaIndexOf(0x00FFFFFF), 0);
    EXPECT_EQ(BusAreaTable::areaIndexOf(0x30FFFFFF), 3);
    EXPECT_EQ(BusAreaTable::areaIndexOf(0x31000000), BusAreaTable::kNoArea);
    EXPECT_EQ(BusAreaTable::areaIndexOf(0x80000000), BusAreaTable::kNoArea);
    EXPECT_EQ(BusAreaTable::areaBase(7), 0x70000000u);
    EXPECT_EQ(BusAreaTable::areaBase(8), 0xFFFFFFFFu);
    EXPECT_EQ(BusAreaTable::areaSizeOf(0), 0x1000000u);
    EXPECT_EQ(BusAreaTable::areaSizeOf(8), 0u);
}

}  // namespace

namespace {

TEST(ModuleStopAudit, ReportsTheFirstQuestionableSettingOnce) {
    auto m = H8S2350Emulator::create();
    testing::internal::CaptureStdout();
    m->auditModuleStop(0x3FFF, false);  // the reset value: nothing to say
    m->auditModuleStop(0x4C00, false);  // modelled modules running, DTC/PPG/D-A stopped: fine
    m->auditModuleStop(0x3FDF, false);  // TPU stopped (bit 5); DTC bit 14 clear
    m->auditModuleStop(0xFFFF, true);   // a second report never comes
    const std::string out = testing::internal::GetCapturedStdout();
    // Compares the whole output instead of searching it, so an extra line from either of the first
    // two calls or from the last one would fail the test.
    EXPECT_EQ(out,
              "[AUDIT-2] MSTPCR = 0x3FDF, DTCER clear at PC=0x000000 - a modelled module is in module stop (still "
              "running here); DTC/PPG/D-A taken out of module stop (NOT modelled); \n");
}

}  // namespace

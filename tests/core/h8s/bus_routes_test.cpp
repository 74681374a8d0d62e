// The bus's quick routes against the accesses they stand for. The byte front ends keep
// plain cpu_ram, flash and on-chip RAM accesses inline, and the handlers' multi-byte paths
// (split word and longword writes, longword fetch reads, longword reads, the 24-bit
// return-address push and pop, each at the even address for an odd one) take one route for
// all their bytes when nothing watches them. Each must leave exactly what the byte accesses leave: memory, the timing record
// (order, kinds, the dropped count), the last-write record, the text detector, hook calls
// and every printed line, also where the quick route has to step aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

namespace {

// Instruction bytes the fetch window serves; they differ from the memory below them (and
// still make a valid return address where the window covers the bytes a pop reads).
const uint8_t kWindowBytes[10] = {0xA1, 0xA2, 0x00, 0x04, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA};

struct AccessSetup {
    const char* what;
    uint32_t address;
    uint32_t insnStart = 0x001000;  // the current instruction (its bytes are never recorded)
    uint32_t insnLength = 4;
    uint32_t preRecorded = 0;  // data accesses already in the timing record
    bool recording = true;
    bool writeHook = false;
    bool readHook = false;
    bool taintNearby = false;  // a live return-address taint two bytes above the address
    bool windowOff = false;
};

const AccessSetup kSetups[] = {
    {"plain cpu_ram", 0x140000},
    {"odd address", 0x140001},
    {"32-bit address", 0x80140000},
    {"first bytes of cpu_ram", 0x100000},
    {"last longword of cpu_ram", 0x17FFFC},
    {"crossing the end of cpu_ram", 0x17FFFE},
    {"below cpu_ram", 0x0FFFFE},
    {"instruction running from the data", 0x140000, 0x13FFFE, 4},
    {"instruction just above the data", 0x140000, 0x140003, 2},
    {"data just above the instruction", 0x140004, 0x140000, 4},
    {"instruction in the data, no window", 0x140000, 0x140002, 2, 0, true, false, false, false, true},
    {"room for exactly four", 0x140000, 0x001000, 4, 12},
    {"room for two", 0x140000, 0x001000, 4, 14},
    {"record full", 0x140000, 0x001000, 4, 16},
    {"not recording", 0x140000, 0x001000, 4, 0, false},
    {"byte write hook", 0x140000, 0x001000, 4, 0, true, true},
    {"byte read hook", 0x140000, 0x001000, 4, 0, true, false, true},
    {"return-address taint nearby", 0x140000, 0x001000, 4, 0, true, false, false, true},
    {"on-chip RAM", 0xF80100},
    {"internal RAM window", 0xFFF500},
};

// What one machine did: the hook calls and the printed lines.
struct Trace {
    std::vector<uint32_t> hookCalls;
    std::string out;
};

std::unique_ptr<H8S2350Emulator> prepare(const AccessSetup& s, Trace& trace) {
    testing::internal::CaptureStdout();
    auto m = H8S2350Emulator::create();
    m->reset();
    testing::internal::GetCapturedStdout();
    // Printable bytes around the address, so that the text detector has runs to follow.
    const uint32_t a = s.address & 0xFFFFFF;
    for (uint32_t i = 0; i < 24; ++i) {
        const uint32_t at = (a - 8 + i) & 0xFFFFFF;
        const uint8_t v = static_cast<uint8_t>(0x30 + i);
        if (at - 0x100000 < m->cpu_ram.size())
            m->cpu_ram[at - 0x100000] = v;
        else if (at - 0xF80000 < 0x2000)
            m->onchip_ram[at - 0xF80000] = v;
        else if (at - 0xFFF400 < 0x800)
            m->onchip_ram[at - 0xFFF400] = v;
        else if (at < m->external.size())
            m->external[at] = v;
    }
    m->openInstructionWindow(s.insnStart, s.insnLength, kWindowBytes, s.recording, s.windowOff);
    for (uint32_t i = 0; i < s.preRecorded; ++i) m->recordDataAccess(0x160000 + 2 * i, false, false);
    if (s.writeHook) m->write8Hook = [&trace](uint32_t at, uint8_t v) { trace.hookCalls.push_back(at << 8 | v); };
    if (s.readHook)
        m->read8Hook = [&trace](uint32_t at, uint8_t&) {
            trace.hookCalls.push_back(at);
            return false;
        };
    if (s.taintNearby) {
        ReturnAddressTaint t;
        for (uint32_t i = 0; i < 3; ++i) t.address[i] = a + 2 + i;
        t.returnAddress = 0x001234;
        t.active = true;
        m->returnTaints.push_back(t);
    }
    return m;
}

void expectSameState(const H8S2350Emulator& route, const H8S2350Emulator& bytes) {
    EXPECT_TRUE(route.cpu_ram == bytes.cpu_ram);
    EXPECT_TRUE(route.onchip_ram == bytes.onchip_ram);
    EXPECT_TRUE(std::equal(route.external.begin() + 0x0FFFF0, route.external.begin() + 0x180010,
                           bytes.external.begin() + 0x0FFFF0));
    ASSERT_EQ(route.recordedCount, bytes.recordedCount);
    for (uint32_t i = 0; i < route.recordedCount; ++i)
        EXPECT_EQ(route.recordedAccesses[i], bytes.recordedAccesses[i]) << "record entry " << i;
    EXPECT_EQ(route.droppedAccesses, bytes.droppedAccesses);
    EXPECT_EQ(route.lastWrite.address, bytes.lastWrite.address);
    EXPECT_EQ(route.lastWrite.value, bytes.lastWrite.value);
    EXPECT_EQ(route.lastWrite.size, bytes.lastWrite.size);
    EXPECT_EQ(route.lastWrite.valid, bytes.lastWrite.valid);
    EXPECT_EQ(route.asciiRunAddress, bytes.asciiRunAddress);
    EXPECT_EQ(route.asciiRunLength, bytes.asciiRunLength);
    EXPECT_EQ(route.sp, bytes.sp);
    EXPECT_EQ(route.m_cycles, bytes.m_cycles);
}

using Op = std::function<uint32_t(H8S2350Emulator&, uint32_t)>;

struct RoutePair {
    const char* name;
    Op route;
    Op bytes;  // the same access as the byte operations it is made of
};

uint8_t byteOf(uint32_t v, uint32_t i, uint32_t n) { return static_cast<uint8_t>(v >> (8 * (n - 1 - i))); }

// A split word write as the byte operations make it, at the even address (a word access
// ignores bit 0): a word store below cpu_ram, two byte stores from there on.
void splitWordByBytes(H8S2350Emulator& m, uint32_t a, uint16_t half) {
    const uint32_t a24 = a & 0xFFFFFE;
    if (a24 < 0x100000) {
        m.writeWord(a24, half);
    } else {
        m.writeByte(a24, static_cast<uint8_t>(half >> 8));
        m.writeByte((a24 + 1) & 0xFFFFFF, static_cast<uint8_t>(half));
    }
}

const RoutePair kRoutes[] = {
    {"readByte", [](H8S2350Emulator& m, uint32_t a) { return uint32_t{m.readByte(a)}; },
     [](H8S2350Emulator& m, uint32_t a) {
         if (m.busTimingRecording && m.accessDepthGuard == 0) m.recordBusAccess(BusAccessKind::ByteRead, a);
         return uint32_t{m.readByteFull(a)};
     }},
    {"writeByte",
     [](H8S2350Emulator& m, uint32_t a) {
         m.writeByte(a, 0x47);
         return 0u;
     },
     [](H8S2350Emulator& m, uint32_t a) {
         if (m.busTimingRecording && m.accessDepthGuard == 0) m.recordBusAccess(BusAccessKind::ByteWrite, a);
         m.writeByteFull(a, 0x47);
         return 0u;
     }},
    {"writeWordSplit",
     [](H8S2350Emulator& m, uint32_t a) {
         m.writeWordSplit(a, 0x4546);
         return 0u;
     },
     [](H8S2350Emulator& m, uint32_t a) {
         splitWordByBytes(m, a, 0x4546);
         return 0u;
     }},
    {"writeLongSplit",
     [](H8S2350Emulator& m, uint32_t a) {
         m.writeLongSplit(a, 0x41424344);
         return 0u;
     },
     [](H8S2350Emulator& m, uint32_t a) {
         for (uint32_t i = 0; i < 4; i += 2)
             splitWordByBytes(m, a + i, static_cast<uint16_t>(0x41424344u >> (16 - 8 * i)));
         return 0u;
     }},
    {"readLongFetch", [](H8S2350Emulator& m, uint32_t a) { return m.readLongFetch(a); },
     [](H8S2350Emulator& m, uint32_t a) {
         const uint32_t even = a & 0xFFFFFE;
         uint32_t v = 0;
         for (uint32_t i = 4; i-- > 0;) v |= uint32_t{m.fetchByte((even + i) & 0xFFFFFF)} << (8 * (3 - i));
         return v;
     }},
    {"readLong", [](H8S2350Emulator& m, uint32_t a) { return m.readLong(a); },
     [](H8S2350Emulator& m, uint32_t a) {
         const uint32_t even = a & ~1u;
         if (m.busTimingRecording && m.accessDepthGuard == 0) {
             m.recordBusAccess(BusAccessKind::WordRead, even);
             m.recordBusAccess(BusAccessKind::WordRead, even + 2);
         }
         ++m.accessDepthGuard;
         uint32_t v = 0;
         for (uint32_t i = 0; i < 4; ++i) v = (v << 8) | m.fetchByte(even + i);
         --m.accessDepthGuard;
         return v;
     }},
    {"push24",
     [](H8S2350Emulator& m, uint32_t a) {
         m.setSP24((a + 4) & 0xFFFFFF);
         m.push24(0x123456);
         return 0u;
     },
     [](H8S2350Emulator& m, uint32_t a) {
         m.setSP24((a + 4) & 0xFFFFFF);
         const uint32_t before = m.sp;
         const uint32_t s = (before - 4) & 0xFFFFFF;
         for (uint32_t i = 0; i < 4; ++i)  // a longword: at the even address when SP is odd
             m.writeByte(H8S2350Emulator::stackPhys(((s & 0xFFFFFE) + i) & 0xFFFFFF), byteOf(0x123456, i, 4));
         m.setSP24(s);
         m.recordFrameOp(1, 0x123456, before, s);
         m.m_cycles += 4;
         return 0u;
     }},
    {"pop24",
     [](H8S2350Emulator& m, uint32_t a) {
         m.setSP24(a & 0xFFFFFF);
         return m.pop24();
     },
     [](H8S2350Emulator& m, uint32_t a) {
         m.setSP24(a & 0xFFFFFF);
         const uint32_t before = m.sp;
         uint32_t v = 0;
         for (uint32_t i = 0; i < 4; ++i)
             v = (v << 8) | m.fetchByte(H8S2350Emulator::stackPhys(((before & 0xFFFFFE) + i) & 0xFFFFFF));
         v &= 0xFFFFFF;
         const uint32_t after = (before + 4) & 0xFFFFFF;
         m.setSP24(after);
         m.recordFrameOp(0, v, before, after);
         m.m_cycles += 4;
         return v;
     }},
};

// Stores a valid return address (00 00 12 34) where pop24 will find it, in every store.
void plantReturnAddress(H8S2350Emulator& m, uint32_t address) {
    const uint8_t bytes[4] = {0x00, 0x00, 0x12, 0x34};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = H8S2350Emulator::stackPhys((address + i) & 0xFFFFFF);
        if (at < m.flashChip.image.size())
            m.flashChip.image[at] = bytes[i];
        else if (at - 0x100000 < m.cpu_ram.size())
            m.cpu_ram[at - 0x100000] = bytes[i];
        else if ((at & 0xFFFFFF) - 0xF80000 < 0x2000)
            m.onchip_ram[(at & 0xFFFFFF) - 0xF80000] = bytes[i];
        else if (at < m.external.size())
            m.external[at] = bytes[i];
    }
}

TEST(BusRoutes, QuickRoutesLeaveWhatTheByteAccessesLeave) {
    {
        // The first pop and the first byte store into flash print one-time reports; take them here.
        Trace warm;
        auto m = prepare(kSetups[0], warm);
        plantReturnAddress(*m, 0x140000);
        testing::internal::CaptureStdout();
        m->setSP24(0x140000);
        (void)m->pop24();
        m->writeByte(0x0FFFFE, 0x47);
        m.reset();
        testing::internal::GetCapturedStdout();
    }
    for (const RoutePair& op : kRoutes) {
        for (const AccessSetup& s : kSetups) {
            SCOPED_TRACE(std::string(op.name) + ", " + s.what);
            const bool pop = std::string(op.name) == "pop24";
            Trace routeTrace, bytesTrace;
            auto route = prepare(s, routeTrace);
            auto bytes = prepare(s, bytesTrace);
            if (pop) {  // where the longword pop reads it: at the even address
                plantReturnAddress(*route, s.address & ~1u);
                plantReturnAddress(*bytes, s.address & ~1u);
            }
            testing::internal::CaptureStdout();
            const uint32_t viaRoute = op.route(*route, s.address);
            routeTrace.out = testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
            const uint32_t viaBytes = op.bytes(*bytes, s.address);
            bytesTrace.out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(viaRoute, viaBytes);
            EXPECT_EQ(routeTrace.hookCalls, bytesTrace.hookCalls);
            EXPECT_EQ(routeTrace.out, bytesTrace.out);
            expectSameState(*route, *bytes);
            testing::internal::CaptureStdout();
            route.reset();
            bytes.reset();
            testing::internal::GetCapturedStdout();
        }
    }
}

// The text detector reports eight printable bytes in a row to one address, whichever route
// the bytes take.
TEST(BusRoutes, TextDetectorCountsEveryRoute) {
    Trace trace;
    auto m = prepare(kSetups[0], trace);
    m->verbose = true;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 7; ++i) m->writeByte(0x140000, 0x41);
    const std::string seven = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seven, "");
    EXPECT_EQ(m->asciiRunLength, 7u);
    testing::internal::CaptureStdout();
    m->writeByte(0x140000, 0x42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ASCII] printable text written to 0x140000\n");
    m->writeLongSplit(0x140010, 0x41004243);
    EXPECT_EQ(m->asciiRunAddress, 0x140013u);
    EXPECT_EQ(m->asciiRunLength, 1u);
    testing::internal::CaptureStdout();
    m.reset();
    testing::internal::GetCapturedStdout();
}

}  // namespace

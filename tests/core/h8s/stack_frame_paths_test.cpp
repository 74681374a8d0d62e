// The one-go stack paths against the byte paths they stand for: the return-address push and
// pop of JSR, BSR and RTS against push24 and pop24, and STM/LDM against a longword write or
// read per register (writeLong, readLong). The same state each time: registers, SP, cycles,
// the halt, the bytes around SP, the timing record, the last write, the text detector and
// the frame ring. SP in plain cpu_ram, at both of its ends, odd, on the instruction's own
// bytes and in the on-chip RAM; the timing record off, on and nearly full; hooks installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/h8s/exec_common.h"
#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/handler_forms.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace stack_frame_paths {

using E = H8S2350Emulator;
constexpr uint32_t kCode = 0x17FF00;  // in cpu_ram, so that SP may reach the instruction's bytes

enum class Record { Off, On, Full };
enum class Hook { None, Write8, Read8, Write32, Read32 };

struct StackCase {
    uint32_t sp;
    Record record;
    Hook hook;
};

class StackFramePaths : public ::testing::Test {
protected:
    void SetUp() override {
        m = periph_test::makeMachine();
        for (size_t i = 0; i < m->cpu_ram.size(); ++i) m->cpu_ram[i] = static_cast<uint8_t>(i * 7 + 3);
        for (size_t i = 0; i < m->onchip_ram.size(); ++i) m->onchip_ram[i] = static_cast<uint8_t>(i * 5 + 1);
        savedCpuRam = m->cpu_ram;
        savedOnchip = m->onchip_ram;
        // The first pop is reported once per process; the paths are compared after it.
        testing::internal::CaptureStdout();
        m->setSP24(0x170000);
        (void)m->pop24();
        testing::internal::GetCapturedStdout();
    }

    // Puts the machine in the state of s, with the instruction's bytes at kCode in the window.
    // The bytes a frame at SP may touch (32 on either side of it, and of the code), as ranges
    // of cpu_ram and of the on-chip RAM.
    void nearStack(uint32_t sp) {
        ramRanges.clear();
        onchipRanges.clear();
        const auto add = [](std::vector<std::pair<size_t, size_t>>& ranges, int64_t at, size_t size) {
            if (at < -32 || at >= static_cast<int64_t>(size) + 32) return;
            ranges.emplace_back(static_cast<size_t>(std::max<int64_t>(at - 32, 0)),
                                static_cast<size_t>(std::min<int64_t>(at + 32, static_cast<int64_t>(size))));
        };
        add(ramRanges, static_cast<int64_t>(sp) - 0x100000, m->cpu_ram.size());
        add(ramRanges, static_cast<int64_t>(kCode) - 0x100000, m->cpu_ram.size());
        add(onchipRanges, static_cast<int64_t>(E::stackPhys(sp) & 0xFFFFFF) - 0xF80000, m->onchip_ram.size());
        add(onchipRanges, static_cast<int64_t>(sp) - 0xFFF400, m->onchip_ram.size());
    }

    void prepare(const StackCase& s, const std::vector<uint8_t>& code, const std::vector<uint8_t>& atSp) {
        nearStack(s.sp);
        handler_forms::restoreRanges(m->cpu_ram, savedCpuRam, ramRanges);
        handler_forms::restoreRanges(m->onchip_ram, savedOnchip, onchipRanges);
        for (size_t i = 0; i < code.size(); ++i) m->cpu_ram[kCode - 0x100000 + i] = code[i];
        for (size_t i = 0; i < atSp.size(); ++i) {
            const uint32_t at = E::stackPhys((s.sp + i) & 0xFFFFFF);
            if (at - 0x100000 < m->cpu_ram.size()) m->cpu_ram[at - 0x100000] = atSp[i];
            if ((at & 0xFFFFFF) - 0xF80000 < m->onchip_ram.size()) m->onchip_ram[(at & 0xFFFFFF) - 0xF80000] = atSp[i];
        }
        for (int n = 0; n < 7; ++n) m->setERd(n, n == 2 ? 0x41424344u : 0x01020304u * static_cast<uint32_t>(n + 1));
        m->setERd(7, 0x5A000000u | s.sp);
        handler_forms::resetAccessBookkeeping(*m, s.sp - 3);
        m->lastFrameSp = s.sp;
        m->frameRingCounter = 1;
        hooked.clear();
        m->write8Hook = nullptr;
        m->read8Hook = nullptr;
        m->write32Hook = nullptr;
        m->read32Hook = nullptr;
        if (s.hook == Hook::Write8) m->write8Hook = [this](uint32_t a, uint8_t v) { hooked.push_back((a << 8) | v); };
        if (s.hook == Hook::Read8)
            m->read8Hook = [this](uint32_t a, uint8_t& v) {
                hooked.push_back(a);
                v = static_cast<uint8_t>(a);
                return true;
            };
        if (s.hook == Hook::Write32) m->write32Hook = [this](uint32_t a, uint32_t v) { hooked.push_back(a ^ v); };
        if (s.hook == Hook::Read32)
            m->read32Hook = [this](uint32_t a) {
                hooked.push_back(a);
                return a * 3;
            };
        m->pc = (kCode + static_cast<uint32_t>(code.size())) & 0xFFFFFF;
        m->openInstructionWindow(kCode, static_cast<uint32_t>(code.size()), &m->cpu_ram[kCode - 0x100000],
                                 s.record != Record::Off, false);
        if (s.record == Record::Full) m->recordedCount = E::kMaxRecordedAccesses - 3;
    }

    // Everything the paths may change; closes the window and removes the hooks.
    std::string outcome() {
        const uint32_t recorded = m->recordedCount;
        m->closeInstructionWindow();
        m->write8Hook = nullptr;
        m->read8Hook = nullptr;
        m->write32Hook = nullptr;
        m->read32Hook = nullptr;
        std::string s = handler_forms::snapshot(*m) + handler_forms::recordText(*m, recorded);
        char buf[160];
        const auto& f = m->frameRing[(m->frameRingCounter + E::kRingEntries - 1) % E::kRingEntries];
        std::snprintf(buf, sizeof buf, " keys=%X/%X last=%X:%X:%u:%d text=%X:%u frames=%llu/%X %X:%X>%X:%X:%u",
                      m->recordedKeysOr, m->recordedKeysAnd, m->lastWrite.address, m->lastWrite.value,
                      m->lastWrite.size, m->lastWrite.valid, m->asciiRunAddress, m->asciiRunLength,
                      static_cast<unsigned long long>(m->frameRingCounter), m->lastFrameSp, f.pc, f.spBefore,
                      f.spAfter, f.value, f.kind);
        s += buf;
        return s + handler_forms::hookText(hooked) +
               handler_forms::changedBytes("ram", m->cpu_ram, savedCpuRam, ramRanges) +
               handler_forms::changedBytes("onchip", m->onchip_ram, savedOnchip, onchipRanges);
    }

    template <class Body>
    std::string run(const StackCase& s, const std::vector<uint8_t>& code, const std::vector<uint8_t>& atSp, Body body) {
        prepare(s, code, atSp);
        body();
        return outcome();
    }

    std::unique_ptr<H8S2350Emulator> m;
    std::vector<uint8_t> savedCpuRam, savedOnchip;
    std::vector<std::pair<size_t, size_t>> ramRanges, onchipRanges;
    std::vector<uint32_t> hooked;
};

// The lines the byte paths print (a halt's report and its ring dumps, the trace) are kept
// out of the test's output for the scope's lifetime.
struct QuietOutput {
    QuietOutput() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~QuietOutput() {
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
    }
};

// SP values: plain cpu_ram, its lowest frame, below it, its top, across its end, odd, on the
// instruction's bytes, just below them, and the on-chip RAM (through its stack alias).
const uint32_t kStackPointers[] = {0x170010, 0x100004, 0x100002, 0x180000, 0x180002,
                                   0x170011, kCode + 4,  kCode,    0xFFFC00};

TEST_F(StackFramePaths, ReturnAddressPushAndPopAgreeWithTheBytePaths) {
    QuietOutput output;
    const uint32_t returns[] = {0x001234, 0x000840, 0x414243, 0x432041};
    // A valid return address, one in printable bytes, one in flash below 0x800, and one
    // that pop24 refuses (it halts).
    const std::vector<std::vector<uint8_t>> frames = {
        {0x00, 0x00, 0x12, 0x34}, {0x00, 0x41, 0x42, 0x43}, {0x00, 0x00, 0x07, 0xFE}, {0x00, 0x20, 0x00, 0x00}};
    const std::vector<uint8_t> jsr = {0x5E, 0x00, 0x12, 0x34};
    unsigned checked = 0;
    for (uint32_t sp : kStackPointers)
        for (Record r : {Record::Off, Record::On, Record::Full})
            for (Hook hook : {Hook::None, Hook::Write8, Hook::Read8}) {
                const StackCase s{sp, r, hook};
                for (uint32_t ret : returns) {
                    const std::string bytePath = run(s, jsr, {}, [&] { m->push24(ret); });
                    ASSERT_EQ(run(s, jsr, {}, [&] { h8s_exec::pushReturnAddress(*m, ret); }), bytePath)
                        << std::hex << "push sp " << sp << " ret " << ret << " record " << int(r) << " hook "
                        << int(hook);
                    ++checked;
                }
                for (const auto& frame : frames) {
                    uint32_t viaBytes = 0, viaOneGo = 0;
                    const std::string bytePath = run(s, jsr, frame, [&] { viaBytes = m->pop24(); });
                    ASSERT_EQ(run(s, jsr, frame, [&] { viaOneGo = h8s_exec::popReturnAddress(*m); }), bytePath)
                        << std::hex << "pop sp " << sp << " frame " << int(frame[1]) << int(frame[2])
                        << " record " << int(r) << " hook " << int(hook);
                    ASSERT_EQ(viaOneGo, viaBytes);
                    ++checked;
                }
            }
    EXPECT_EQ(checked, 9u * 3 * 3 * 8);
}

// RTS with the trace off against RTS with it on (the byte path, its lines printed).
TEST_F(StackFramePaths, QuietReturnAgreesWithTheTracedOne) {
    QuietOutput output;
    const std::vector<uint8_t> rts = {0x54, 0x70};
    const std::vector<uint8_t> frame = {0x00, 0x00, 0x07, 0xFE};
    const DecodedInstruction d = [&] {
        uint8_t padded[10] = {0x54, 0x70};
        return handler_forms::decodeAt(padded, kCode);
    }();
    for (uint32_t sp : kStackPointers)
        for (Record r : {Record::Off, Record::On}) {
            const StackCase s{sp, r, Hook::None};
            const bool wasQuiet = h8s_trace::quiet();
            h8s_trace::setQuiet(false);
            const std::string traced = run(s, rts, frame, [&] { (void)E::executeRts(d, *m); });
            h8s_trace::setQuiet(true);
            const std::string quiet = run(s, rts, frame, [&] { (void)E::executeRts(d, *m); });
            h8s_trace::setQuiet(wasQuiet);
            ASSERT_EQ(quiet, traced) << std::hex << "sp " << sp << " record " << int(r);
        }
}

// STM and LDM against one writeLong or readLong per register, in the instruction's order.
TEST_F(StackFramePaths, StmAndLdmAgreeWithALongwordAccessPerRegister) {
    QuietOutput output;
    struct List {
        unsigned first, extra;  // ER(first) .. ER(first + extra)
    };
    const List lists[] = {{0, 1}, {2, 1}, {0, 2}, {4, 2}, {0, 3}, {3, 3}};
    unsigned checked = 0;
    for (const List& l : lists)
        for (bool stm : {true, false}) {
            const std::vector<uint8_t> code = {0x01, static_cast<uint8_t>(0x10 * l.extra), 0x6D,
                                               static_cast<uint8_t>(stm ? 0xF0 | l.first : 0x70 | (l.first + l.extra))};
            uint8_t padded[10] = {code[0], code[1], code[2], code[3]};
            const DecodedInstruction d = handler_forms::decodeAt(padded, kCode);
            ASSERT_EQ(d.size, 4u);
            ASSERT_EQ(unsigned{d.operandB}, l.first);
            ASSERT_EQ(unsigned{d.operandA}, l.extra);
            for (uint32_t sp : kStackPointers)
                for (Record r : {Record::Off, Record::On, Record::Full})
                    for (Hook hook : {Hook::None, Hook::Write8, Hook::Read8, Hook::Write32, Hook::Read32}) {
                        const StackCase s{sp, r, hook};
                        const std::string perRegister = run(s, code, {}, [&] {
                            if (stm) {
                                for (unsigned i = 0; i <= l.extra; ++i) {
                                    const uint32_t at = (m->sp - 4) & 0xFFFFFF;
                                    m->setSP24(at);
                                    m->writeLong(at, m->er[l.first + i]);
                                }
                            } else {
                                for (int n = static_cast<int>(l.extra); n >= 0; --n) {
                                    m->setERd(static_cast<int>(l.first) + n, m->readLong(m->sp));
                                    m->setSP24((m->sp + 4) & 0xFFFFFF);
                                }
                            }
                            m->spWrittenFlags[0] = m->spWrittenFlags[1] = false;
                        });
                        const std::string handler = run(s, code, {}, [&] {
                            (void)E::executeStmLdm(d, *m);
                            m->spWrittenFlags[0] = m->spWrittenFlags[1] = false;
                        });
                        ASSERT_EQ(handler, perRegister) << (stm ? "STM" : "LDM") << " ER" << l.first << "+"
                                                        << l.extra << std::hex << " sp " << sp << " record "
                                                        << int(r) << " hook " << int(hook);
                        ++checked;
                    }
        }
    EXPECT_EQ(checked, 6u * 2 * 9 * 3 * 5);
}

}  // namespace stack_frame_paths

// The forms a decode cache entry binds, with the fetch window on, for the register-only
// arithmetic, shift and bit instructions (one handler per encoding, trusting the entry's
// bytes and record), against the general handler of the same instruction on the same
// states: every view of the registers, the stack pointer shadow and its written flags,
// flags, PC, cycles and, traced, the printed line.
//
// The states put the values where carry, overflow, zero, negative and half carry turn into
// every byte, word and longword of every register (ER7 and the SP shadow among them), in
// every pairing of source and destination, with the flags all clear and all set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/h8s/decoder.h"
#include "core/h8s/diag/trace_settings.h"
#include "core/h8s/exec_common.h"
#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/handler_forms.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace register_alu_forms {

using E = H8S2350Emulator;
constexpr uint32_t kCode = 0x400000;  // board DRAM

using handler_forms::snapshot;
using handler_forms::State;

struct Encoding {
    std::vector<uint8_t> bytes;
    InstructionHandler general;  // the handler the general route reaches for these bytes
};

// The register forms by family, with immediates where the carry and overflow turn.
std::vector<Encoding> encodings() {
    std::vector<Encoding> out;
    const auto add = [&](std::vector<uint8_t> bytes, InstructionHandler general) {
        out.push_back({std::move(bytes), general});
    };
    for (uint8_t first : {0x08, 0x09, 0x0B, 0x18, 0x19, 0x1A, 0x1C, 0x1D, 0x17, 0x1F, 0x14, 0x15, 0x16, 0x64, 0x65, 0x66})
        for (unsigned b = 0; b < 256; ++b) add({first, static_cast<uint8_t>(b)}, nullptr);
    for (unsigned b = 0; b < 256; ++b) add({0x0A, static_cast<uint8_t>(b)}, &E::executeAddLongOrIncByte);
    for (unsigned b = 0; b < 256; ++b) add({0x1B, static_cast<uint8_t>(b)}, &E::executeSubsDec);
    for (uint8_t op : {0x64, 0x65, 0x66})
        for (unsigned b = 0; b < 256; ++b) add({0x01, 0xF0, op, static_cast<uint8_t>(b)}, &E::executePrefix01);
    for (unsigned first = 0x80; first <= 0xEF; ++first) {
        const InstructionHandler general = first < 0x90   ? &E::executeAddByteImmediate
                                           : first < 0xA0 ? nullptr
                                           : first < 0xB0 ? &E::executeCmpByteImmediate
                                           : first < 0xC0 ? nullptr
                                           : first < 0xD0 ? &E::executeOrByteImmediate
                                           : first < 0xE0 ? &E::executeXorByteImmediate
                                                          : &E::executeAndByteImmediate;
        if (!general) continue;  // ADDX and SUBX: no forms
        for (uint8_t imm : {0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0x81, 0xFF})
            add({static_cast<uint8_t>(first), imm}, general);
    }
    for (unsigned b = 0; b < 0x70; ++b)
        for (uint16_t imm : {0x0000, 0x0001, 0x0FFF, 0x7FFF, 0x8000, 0xFFFF})
            add({0x79, static_cast<uint8_t>(b), static_cast<uint8_t>(imm >> 8), static_cast<uint8_t>(imm)},
                &E::execute0x79Group);
    for (unsigned b = 0; b < 0x70; ++b)
        for (uint32_t imm : {0x00000000u, 0x00000001u, 0x0FFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
            add({0x7A, static_cast<uint8_t>(b), static_cast<uint8_t>(imm >> 24), static_cast<uint8_t>(imm >> 16),
                 static_cast<uint8_t>(imm >> 8), static_cast<uint8_t>(imm)},
                &E::execute0x7AGroup);
    for (uint8_t op : {0x67, 0x70, 0x71, 0x73, 0x74, 0x75, 0x76, 0x77})
        for (unsigned b = 0; b < 256; ++b) add({op, static_cast<uint8_t>(b)}, &E::executeRegisterBitOp);
    for (uint8_t first = 0x10; first <= 0x13; ++first)
        for (unsigned b = 0; b < 256; ++b) add({first, static_cast<uint8_t>(b)}, &E::executeShiftGroup);
    return out;
}

// Where V, C, Z, N and H turn, in each byte and word of a longword.
constexpr uint32_t kCorners[] = {0x00000000, 0x00000001, 0x7F7F7F7F, 0x80808080, 0xFFFFFFFF, 0x0F0F0F0F,
                                 0x7FFF8000, 0x80007FFF, 0x00FF00FF, 0x10101010, 0x80000000, 0x7FFFFFFF,
                                 0x80018001};
constexpr size_t kCornerCount = sizeof kCorners / sizeof kCorners[0];

class RegisterAluForms : public ::testing::Test {
protected:
    void SetUp() override {
        m = periph_test::makeMachine();
        // Each register takes each value once, against every other register's values at
        // a fixed distance: all of them over the rotations.
        for (size_t k = 0; k < kCornerCount; ++k) {
            State s{};
            for (size_t n = 0; n < 8; ++n) s.er[n] = kCorners[(n * 5 + k) % kCornerCount];
            s.flags = (k & 1) ? 0x1F : 0x00;
            states.push_back(s);
        }
        std::mt19937 rng(31);
        for (int i = 0; i < 3; ++i) {
            State s{};
            for (uint32_t& v : s.er) v = rng();
            s.flags = static_cast<uint8_t>(rng() & 0x1F);
            states.push_back(s);
        }
    }
    void TearDown() override { h8s_trace::setQuiet(true); }

    // What a handler may change, kept plainly (the register views are er[]'s own storage), so
    // that the many runs compare fast; the text of the state is made only for a report.
    struct Outcome {
        uint32_t er[8];
        uint32_t sp, pc;
        uint64_t cycles;
        uint8_t flags;
        bool spWritten0, spWritten1, halted, illegal;
        std::string printed;
        bool operator==(const Outcome&) const = default;
    };

    // Runs handler h on the instruction from state s with the window holding its bytes (as a
    // cache entry runs it); the state afterwards and, when tracing, the printed line.
    Outcome outcomeFrom(const State& s, const DecodedInstruction& d, const uint8_t* bytes, InstructionHandler h,
                        bool trace) {
        (void)runFrom(s, d, bytes, h, trace, false);
        Outcome o{};
        for (int n = 0; n < 8; ++n) o.er[n] = m->er[n];
        o.sp = m->sp;
        o.pc = m->pc;
        o.cycles = m->m_cycles;
        o.flags = m->flags;
        o.spWritten0 = m->spWrittenFlags[0];
        o.spWritten1 = m->spWrittenFlags[1];
        o.halted = m->halted;
        o.illegal = m->illegalInstructionEntered;
        o.printed = m_printed;
        return o;
    }

    std::string runFrom(const State& s, const DecodedInstruction& d, const uint8_t* bytes, InstructionHandler h,
                        bool trace, bool text = true) {
        m_printed = handler_forms::runFromState(*m, s, d, kCode, bytes, h, trace);
        return text ? snapshot(*m) + " | " + m_printed : std::string();
    }

    std::string m_printed;

    std::unique_ptr<H8S2350Emulator> m;
    std::vector<State> states;
};

TEST_F(RegisterAluForms, EachTrustedFormAgreesWithTheGeneralHandler) {
    // A form makes no bus access: it runs on registers alone (the bus hooks are set while it
    // runs; a machine with hooks keeps no decode cache).
    unsigned accesses = 0;
    const auto hooks = [&](bool on) {
        if (on)
            handler_forms::countBusAccesses(*m, accesses);
        else
            handler_forms::removeBusHooks(*m);
    };
    unsigned formed = 0;
    for (const Encoding& enc : encodings()) {
        std::vector<uint8_t> bytes = enc.bytes;
        bytes.resize(10, 0);
        for (size_t i = 0; i < bytes.size(); ++i) m->writeByte(kCode + static_cast<uint32_t>(i), bytes[i]);
        const DecodedInstruction d = handler_forms::decodeAt(bytes.data(), kCode);
        if (d.size != enc.bytes.size()) continue;  // another length: not the form listed
        InstructionHandler chosen = E::handlerForOpcode(d.opcode);
        if (!chosen) chosen = E::generalHandlerFor(d, bytes.data());
        if (!chosen) continue;
        const InstructionHandler general = enc.general ? enc.general : chosen;
        const InstructionHandler form = h8s_exec::trustedFormFor(chosen, d, bytes.data());
        // The fill binds the same form, and marks it as making no bus access.
        (void)m->lookupDecodeCache(kCode);
        const DecodeCacheEntry* entry = m->cacheHit(kCode);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->handler, form) << std::hex << int(bytes[0]) << " " << int(bytes[1]);
        if (form == general) continue;  // no form of its own (an illegal row, say)
        ++formed;
        ASSERT_TRUE(entry->traits & DecodeCacheEntry::kNoBusAccess) << std::hex << int(bytes[0]) << " " << int(bytes[1]);
        hooks(true);
        for (size_t k = 0; k < states.size(); ++k) {
            const bool trace = k == 1;
            accesses = 0;
            const Outcome ran = outcomeFrom(states[k], d, bytes.data(), form, trace);
            ASSERT_EQ(accesses, 0u) << std::hex << int(bytes[0]) << " " << int(bytes[1]);
            if (ran == outcomeFrom(states[k], d, bytes.data(), general, trace)) continue;
            // The two states in full, for the report.
            ASSERT_EQ(runFrom(states[k], d, bytes.data(), form, trace),
                      runFrom(states[k], d, bytes.data(), general, trace))
                << std::hex << "bytes " << int(bytes[0]) << " " << int(bytes[1]) << " " << int(bytes[2]) << " "
                << int(bytes[3]) << ", state " << std::dec << k;
            FAIL() << std::hex << "the outcomes differ, bytes " << int(bytes[0]) << " " << int(bytes[1]);
        }
        hooks(false);
    }
    // 08, 09, 18, 19, 1C, 1D by second byte; 1A's SUB.L and DEC.B; 0B's seven sub-codes;
    // CMP.L by register pair; the 17 group's ten rows; 0A; 1B's seven sub-codes; the three
    // longword logic operations; the byte and word logic operations on registers; 79 and 7A;
    // ADD.B, CMP.B, OR.B, XOR.B, AND.B #imm; the bit operations; the shift rows.
    EXPECT_GE(formed, 6u * 256 + 144 + 7 * 16 + 128 + 10 * 16 + 256 + 7 * 16 + 3 * 64 + 6 * 256 + 2 * 7 * 8 * 6 +
                          5 * 16 * 8 + 8 * 256 + 4 * 160);
}

// A few results by hand, so that both handlers agree on the right thing.
TEST_F(RegisterAluForms, KnownResults) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t erBefore[8];
        uint8_t flagsBefore;
        int reg;
        uint32_t erAfter;
        uint8_t flagsAfter;
    };
    const Case cases[] = {
        // ADD.B #0xFF,R5L on 0x80: 0x7F with C and V, H clear (no carry out of bit 3).
        {{0x8D, 0xFF}, {0, 0, 0, 0, 0, 0x12345680, 0, 0x00FFF000}, 0x00, 5, 0x1234567F, 0x03},
        // ADD.B #0x01,R7H on 0x0F: 0x10 with H; the SP shadow follows.
        {{0x87, 0x01}, {0, 0, 0, 0, 0, 0, 0, 0x00FF0F00}, 0x00, 7, 0x00FF1000, 0x10},
        // SUB.W R1,E2: 0x0000 - 0x0001 = 0xFFFF with N, C and H (a borrow out of bit 11).
        {{0x19, 0x1A}, {0, 0x00000001, 0x0000ABCD, 0, 0, 0, 0, 0x00FFF000}, 0x00, 2, 0xFFFFABCD, 0x19},
        // CMP.B R0H,R0L: equal, Z only; nothing written.
        {{0x1C, 0x08}, {0x00004242, 0, 0, 0, 0, 0, 0, 0x00FFF000}, 0x1B, 0, 0x00004242, 0x04},
        // NEG.L ER3 of 0x80000000: itself, with N, V and C.
        {{0x17, 0xB3}, {0, 0, 0, 0x80000000, 0, 0, 0, 0x00FFF000}, 0x00, 3, 0x80000000, 0x0B},
        // BLD #7,R1L (C from bit 7 of the low byte), BST #0,R1L (C into bit 0).
        {{0x77, 0x79}, {0, 0x00000080, 0, 0, 0, 0, 0, 0x00FFF000}, 0x00, 1, 0x00000080, 0x01},
        {{0x67, 0x09}, {0, 0x00000080, 0, 0, 0, 0, 0, 0x00FFF000}, 0x01, 1, 0x00000081, 0x01},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        bytes.resize(10, 0);
        const DecodedInstruction d = handler_forms::decodeAt(bytes.data(), kCode);
        InstructionHandler chosen = E::handlerForOpcode(d.opcode);
        if (!chosen) chosen = E::generalHandlerFor(d, bytes.data());
        const InstructionHandler form = h8s_exec::trustedFormFor(chosen, d, bytes.data());
        State s{};
        for (int n = 0; n < 8; ++n) s.er[n] = c.erBefore[n];
        s.flags = c.flagsBefore;
        (void)runFrom(s, d, bytes.data(), form, false);
        EXPECT_EQ(m->er[c.reg], c.erAfter) << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]);
        EXPECT_EQ(m->flags, c.flagsAfter) << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]);
        EXPECT_EQ(m->sp, m->er[7] & 0xFFFFFF);
    }
}

}  // namespace register_alu_forms

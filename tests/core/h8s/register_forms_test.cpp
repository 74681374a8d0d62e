// Register forms the decode cache binds one by one, against the general handler of the same
// instruction on the same state: every view of the registers, the stack pointer shadow,
// flags, PC, cycles and the trace line.
// - MOV.B Rs,Rd, MOV.W Rs,Rd, ADD.L ERs,ERd and INC.B Rd, one handler per second byte, and
//   their trusting twins:
//   with the window holding the instruction (as the cache runs it), closed (the bytes come
//   over the bus) and holding another pair's bytes (the bound handler must not act on its own
//   register fields then).
// - SUBS and DEC, one handler per sub-code and register field, on the values where V and Z
//   turn; OR.L, XOR.L and AND.L ERs,ERd, one handler per operation and register pair.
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

namespace register_forms {

using E = H8S2350Emulator;
constexpr uint32_t kCode = 0x400000;  // board DRAM

using handler_forms::State;
using handler_forms::snapshot;

DecodedInstruction decode(const uint8_t* bytes) { return handler_forms::decodeAt(bytes, kCode); }

class RegisterForms : public ::testing::Test {
protected:
    void SetUp() override {
        m = periph_test::makeMachine();
        std::mt19937 rng(23);
        for (int i = 0; i < 5; ++i) {
            State s{};
            for (uint32_t& v : s.er) v = rng();
            if (i == 1)
                for (uint32_t& v : s.er) v &= 0x80FF00FF;  // zero bytes and words beside set sign bits
            if (i == 2)
                for (uint32_t& v : s.er) v &= 0x7F007F00;
            s.er[7] = (i == 3 ? 0x00FFF000u : 0xA5FFF000u) | (rng() & 0xFFC);
            s.flags = static_cast<uint8_t>(i == 4 ? 0x1F : rng() & 0x1F);
            states.push_back(s);
        }
    }
    void TearDown() override { h8s_trace::setQuiet(true); }

    // Runs handler h on the instruction (its bytes written at kCode) from state s, the window
    // holding `window` (nullptr: closed); the state afterwards and, when tracing, the line.
    std::string runFrom(const State& s, const DecodedInstruction& d, const uint8_t* window, InstructionHandler h,
                        bool trace) {
        const std::string printed = handler_forms::runFromState(*m, s, d, kCode, window, h, trace);
        return snapshot(*m) + " | " + printed;
    }

    std::unique_ptr<H8S2350Emulator> m;
    std::vector<State> states;
};

TEST_F(RegisterForms, EachSecondByteFormAndItsTwinAgreeWithTheGeneralHandler) {
    for (const uint32_t v : {0x7F7F7F7Fu, 0xFFFFFFFFu, 0x80000000u, 0x40000000u})  // where V, Z and C turn
        states.push_back(State{{v, v, v, v, v, v, v, v}, 0x00});
    struct Family {
        uint8_t opcode;
        InstructionHandler general;
    };
    const Family families[] = {{0x0A, &E::executeAddLongOrIncByte},
                               {0x0C, &E::executeMovByteRegister},
                               {0x0D, &E::executeMovWordRegister}};
    unsigned bound = 0;
    for (const Family& f : families) {
        for (unsigned second = 0; second < 256; ++second) {
            const uint8_t bytes[10] = {f.opcode, static_cast<uint8_t>(second)};
            const uint8_t other[10] = {f.opcode, static_cast<uint8_t>(second ^ 0x5A)};
            for (size_t i = 0; i < 10; ++i) m->writeByte(kCode + static_cast<uint32_t>(i), bytes[i]);
            const DecodedInstruction d = decode(bytes);
            ASSERT_EQ(d.size, 2u);
            ASSERT_EQ(E::handlerForOpcode(d.opcode), nullptr);  // bound by its bytes, not by its opcode
            const InstructionHandler h = E::generalHandlerFor(d, bytes);
            ASSERT_NE(h, nullptr);
            ASSERT_NE(h, f.general);
            ASSERT_TRUE(E::registerOnlyHandler(h));
            const InstructionHandler twin = h8s_exec::trustedBoundHandler(h);
            ASSERT_NE(twin, h);
            ASSERT_EQ(h8s_exec::trustedAddByteImmediateHandler(twin, f.opcode), twin);
            ++bound;
            for (size_t k = 0; k < states.size(); ++k) {
                const State& s = states[k];
                const bool trace = k == 0;
                const std::string expected = runFrom(s, d, bytes, f.general, trace);
                EXPECT_EQ(runFrom(s, d, bytes, h, trace), expected) << std::hex << "window, " << second;
                EXPECT_EQ(runFrom(s, d, bytes, twin, trace), expected) << std::hex << "twin, " << second;
                EXPECT_EQ(runFrom(s, d, nullptr, h, trace), runFrom(s, d, nullptr, f.general, trace))
                    << std::hex << "bus, " << second;
                // The window holds another pair: the handler bound here acts as the general one.
                EXPECT_EQ(runFrom(s, d, other, h, trace), runFrom(s, d, other, f.general, trace))
                    << std::hex << "other bytes, " << second;
            }
        }
    }
    EXPECT_EQ(bound, 3u * 256);
}

TEST_F(RegisterForms, EachSubsDecFormAgreesWithTheGeneralHandler) {
    for (const uint32_t v : {0x00000000u, 0x00000001u, 0x00000002u, 0x00008000u, 0x00008001u, 0x00007FFFu,
                             0x80000000u, 0x80000001u, 0x80018002u, 0x00010000u, 0xFFFFFFFFu})
        states.push_back(State{{v, v, v, v, v, v, v, v}, 0x0A});
    unsigned bound = 0;
    for (unsigned second = 0; second < 256; ++second) {
        const uint8_t bytes[10] = {0x1B, static_cast<uint8_t>(second)};
        for (size_t i = 0; i < 10; ++i) m->writeByte(kCode + static_cast<uint32_t>(i), bytes[i]);
        const DecodedInstruction d = decode(bytes);
        ASSERT_EQ(d.size, 2u);
        const InstructionHandler h = E::generalHandlerFor(d, bytes);
        const unsigned sub = second >> 4;
        if (!((0xA3A1u >> sub) & 1)) {  // no SUBS or DEC: the general handler's report
            EXPECT_EQ(h, &E::executeSubsDec) << std::hex << second;
            continue;
        }
        ASSERT_NE(h, &E::executeSubsDec) << std::hex << second;
        ASSERT_TRUE(E::registerOnlyHandler(h));
        ++bound;
        for (size_t k = 0; k < states.size(); ++k) {
            const State& s = states[k];
            const bool trace = k == 0 || k == 8;
            EXPECT_EQ(runFrom(s, d, bytes, h, trace), runFrom(s, d, bytes, &E::executeSubsDec, trace))
                << std::hex << "window, " << second << " state " << k;
            EXPECT_EQ(runFrom(s, d, nullptr, h, trace), runFrom(s, d, nullptr, &E::executeSubsDec, trace))
                << std::hex << "bus, " << second << " state " << k;
        }
    }
    EXPECT_EQ(bound, 7u * 16);
}

TEST_F(RegisterForms, EachLogicLongFormAgreesWithTheGeneralHandler) {
    states.push_back(State{{0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0, 0xFFFFFFFF, 0x80000000, 0x00FFF000}, 0x0F});
    unsigned bound = 0;
    for (uint8_t op : {0x64, 0x65, 0x66}) {
        for (unsigned b = 0; b < 256; ++b) {
            const uint8_t bytes[10] = {0x01, 0xF0, op, static_cast<uint8_t>(b)};
            for (size_t i = 0; i < 10; ++i) m->writeByte(kCode + static_cast<uint32_t>(i), bytes[i]);
            const DecodedInstruction d = decode(bytes);
            if (d.form != 0x12) continue;
            const InstructionHandler h = E::generalHandlerFor(d, bytes);
            ASSERT_NE(h, &E::executePrefix01) << std::hex << int(op) << " " << b;
            ASSERT_TRUE(E::registerOnlyHandler(h));
            ++bound;
            for (size_t k = 0; k < states.size(); ++k) {
                const State& s = states[k];
                const bool trace = k == 0;
                EXPECT_EQ(runFrom(s, d, bytes, h, trace), runFrom(s, d, bytes, &E::executePrefix01, trace))
                    << std::hex << "window, " << int(op) << " " << b;
                EXPECT_EQ(runFrom(s, d, nullptr, h, trace), runFrom(s, d, nullptr, &E::executePrefix01, trace))
                    << std::hex << "bus, " << int(op) << " " << b;
            }
        }
    }
    EXPECT_GE(bound, 3u * 64);  // every register pair of the three operations
}

// A few moves by hand: the values the general handler must give, so that both agree on the
// right thing (byte halves, word halves, the stack pointer shadow, N/Z/V with C kept).
TEST_F(RegisterForms, KnownMoves) {
    struct Case {
        uint8_t opcode, second;
        uint32_t erBefore[8];
        uint8_t flagsBefore;
        int reg;
        uint32_t erAfter;
        uint8_t flagsAfter;
    };
    const Case cases[] = {
        // MOV.B R0H,R1L: 0x80 into the low byte of ER1; N set, V cleared, C kept.
        {0x0C, 0x09, {0x00008000, 0x12345678, 0, 0, 0, 0, 0, 0x00FFF000}, 0x03, 1, 0x12345680, 0x09},
        // MOV.B R2L,R7H: the stack pointer shadow follows.
        {0x0C, 0xA7, {0, 0, 0x000000CC, 0, 0, 0, 0, 0x00FFF000}, 0x00, 7, 0x00FFCC00, 0x08},
        // MOV.W E3,R4: zero; Z set, N cleared.
        {0x0D, 0xB4, {0, 0, 0, 0x0000FFFF, 0x11112222, 0, 0, 0x00FFF000}, 0x09, 4, 0x11110000, 0x05},
        // MOV.W R5,E7: the stack pointer shadow follows the upper word.
        {0x0D, 0x5F, {0, 0, 0, 0, 0, 0x00008001, 0, 0x00FFF000}, 0x00, 7, 0x8001F000, 0x08},
    };
    for (const Case& c : cases) {
        const uint8_t bytes[10] = {c.opcode, c.second};
        for (size_t i = 0; i < 10; ++i) m->writeByte(kCode + static_cast<uint32_t>(i), bytes[i]);
        const DecodedInstruction d = decode(bytes);
        const InstructionHandler twin = h8s_exec::trustedBoundHandler(E::generalHandlerFor(d, bytes));
        State s{};
        for (int n = 0; n < 8; ++n) s.er[n] = c.erBefore[n];
        s.flags = c.flagsBefore;
        (void)runFrom(s, d, bytes, twin, false);
        EXPECT_EQ(m->er[c.reg], c.erAfter) << std::hex << int(c.opcode) << " " << int(c.second);
        EXPECT_EQ(m->flags, c.flagsAfter) << std::hex << int(c.opcode) << " " << int(c.second);
        EXPECT_EQ(m->sp, m->er[7] & 0xFFFFFF);
    }
}

}  // namespace register_forms

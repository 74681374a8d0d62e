// The handlers the step loop binds for single forms (each shift and rotate row, ADD.B #imm by
// first byte, MOV.L ERs,ERd by register pair, the register bit operations by opcode) against
// the general handler of the same instruction, on the same machine state, with the fetch
// window open (as the fast path runs them) and closed (the bytes then come over the bus).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/h8s/decoder.h"
#include "core/h8s/exec_common.h"
#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/handler_forms.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using E = H8S2350Emulator;
constexpr uint32_t kCode = 0x400000;  // board DRAM

struct Form {
    std::vector<uint8_t> bytes;
    InstructionHandler general;  // the handler the general route reaches for these bytes
};

std::vector<Form> forms() {
    std::vector<Form> out;
    for (uint8_t first = 0x10; first <= 0x13; ++first)
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned size = (b >> 4) & 3;
            if (size == 2 || (size == 3 && (b & 0x08))) continue;  // not a row
            out.push_back({{first, static_cast<uint8_t>(b)}, &E::executeShiftGroup});
        }
    for (unsigned first = 0x80; first <= 0x8F; ++first)
        for (uint8_t imm : {0x00, 0x01, 0x0F, 0x7F, 0x80, 0xFF})
            out.push_back({{static_cast<uint8_t>(first), imm}, &E::executeAddByteImmediate});
    out.push_back({{0x00, 0x85, 0x3C, 0x00}, &E::executeAddByteImmediate});  // AND_IMM8 form, opcode 85
    for (unsigned b = 0x80; b < 0x100; ++b)
        out.push_back({{0x0F, static_cast<uint8_t>(b)}, &E::executeMovLongRegister});
    for (uint8_t op : {0x67, 0x70, 0x71, 0x73, 0x74, 0x75, 0x76, 0x77})
        for (unsigned b = 0; b < 256; ++b) out.push_back({{op, static_cast<uint8_t>(b)}, &E::executeRegisterBitOp});
    return out;
}

using handler_forms::State;
using handler_forms::snapshot;

class HandlerBinding : public ::testing::Test {
protected:
    void SetUp() override { m = periph_test::makeMachine(); }

    // Runs handler h on the instruction at kCode from state s; the state afterwards.
    std::string runFrom(const State& s, const DecodedInstruction& d, const uint8_t* window, InstructionHandler h) {
        (void)handler_forms::runFromState(*m, s, d, kCode, window, h);
        return snapshot(*m);
    }

    std::unique_ptr<H8S2350Emulator> m;
};

TEST_F(HandlerBinding, BoundHandlersAgreeWithTheGeneralHandlers) {
    std::mt19937 rng(7);
    std::vector<State> states;
    for (int i = 0; i < 6; ++i) {
        State s{};
        for (uint32_t& v : s.er) v = rng();
        if (i == 1)
            for (uint32_t& v : s.er) v &= 0x80FF00FF;  // zero halves and set sign bits
        s.er[7] = 0xFFF000 | (rng() & 0xFFC);
        s.flags = static_cast<uint8_t>(rng() & 0x1F);
        states.push_back(s);
    }
    unsigned bound = 0, twins = 0;
    for (const Form& f : forms()) {
        std::vector<uint8_t> bytes = f.bytes;
        bytes.resize(10, 0);
        for (size_t i = 0; i < bytes.size(); ++i) m->writeByte(kCode + static_cast<uint32_t>(i), bytes[i]);
        const DecodedInstruction d = handler_forms::decodeAt(bytes.data(), kCode);
        InstructionHandler h = E::handlerForOpcode(d.opcode);
        if (!h) h = E::generalHandlerFor(d, bytes.data());
        ASSERT_NE(h, nullptr) << std::hex << int(bytes[0]) << " " << int(bytes[1]);
        if (h != f.general) ++bound;
        const uint8_t* const windows[2] = {bytes.data(), nullptr};
        // The twin a cache entry binds when the window is on agrees with the window open.
        const InstructionHandler trusted =
            h8s_exec::trustedAddByteImmediateHandler(h8s_exec::trustedBoundHandler(h), bytes[0]);
        if (trusted != h) ++twins;
        for (const State& s : states) {
            for (const uint8_t* window : windows)
                ASSERT_EQ(runFrom(s, d, window, h), runFrom(s, d, window, f.general))
                    << std::hex << "bytes " << int(bytes[0]) << " " << int(bytes[1]) << (window ? " window" : " bus");
            ASSERT_EQ(runFrom(s, d, bytes.data(), trusted), runFrom(s, d, bytes.data(), f.general))
                << std::hex << "trusted twin, bytes " << int(bytes[0]) << " " << int(bytes[1]);
        }
    }
    EXPECT_GT(bound, 2000u);  // the forms above do get handlers of their own
    EXPECT_EQ(twins, 4u * 4 * 40 + 16 * 6);  // every shift row and every ADD.B #imm form
}

// A handler the decode cache marks as making no bus access makes none and enters no
// exception, whatever its operands and register values.
TEST_F(HandlerBinding, RegisterOnlyHandlersMakeNoBusAccess) {
    unsigned accesses = 0;
    handler_forms::countBusAccesses(*m, accesses);
    std::mt19937 rng(11);
    unsigned registerOnly = 0;
    for (unsigned first = 0x02; first < 0x100; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            uint8_t bytes[10] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
            const DecodedInstruction d = handler_forms::decodeAt(bytes, kCode);
            if (d.size != 2) continue;
            InstructionHandler h = E::handlerForOpcode(d.opcode);
            if (!h) h = E::generalHandlerFor(d, bytes);
            if (!E::registerOnlyHandler(h)) continue;
            ++registerOnly;
            State s{};
            for (uint32_t& v : s.er) v = rng();
            s.er[7] = 0xFFF000 | (rng() & 0xFFC);
            s.flags = static_cast<uint8_t>(rng() & 0x1F);
            accesses = 0;
            // With the window open, as the cache runs them (a closed one reads the bytes over the bus).
            (void)runFrom(s, d, bytes, h);
            ASSERT_EQ(accesses, 0u) << std::hex << first << " " << second;
            ASSERT_FALSE(m->illegalInstructionEntered) << std::hex << first << " " << second;
            ASSERT_FALSE(m->halted) << std::hex << first << " " << second;
        }
    }
    EXPECT_GT(registerOnly, 5000u);
}

}  // namespace

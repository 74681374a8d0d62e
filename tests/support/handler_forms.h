// What the tests of bound instruction handlers share: a register state to start from, the
// machine state a handler may change as one comparable text, and the decoding of an
// instruction's bytes placed at an address.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/h8s/decoder.h"
#include "core/h8s/h8s2350_emulator.h"

namespace handler_forms {

struct State {
    uint32_t er[8];
    uint8_t flags;
};

// Everything the handlers may change: every view of the registers, SP, flags, PC, cycles and
// the flags the step loop reads after a handler.
inline std::string snapshot(const H8S2350Emulator& m) {
    std::string s;
    char buf[96];
    for (int n = 0; n < 8; ++n) {
        std::snprintf(buf, sizeof buf, "%08X/%04X/%04X/%02X/%02X ", m.er[n], m.e[n], m.r[n], m.rh[n], m.rl[n]);
        s += buf;
    }
    std::snprintf(buf, sizeof buf, "sp=%06X flags=%02X pc=%06X cycles=%llu spw=%d%d halted=%d ill=%d", m.sp, m.flags,
                  m.pc, static_cast<unsigned long long>(m.m_cycles), m.spWrittenFlags[0], m.spWrittenFlags[1], m.halted,
                  m.illegalInstructionEntered);
    return s + buf;
}

// The instruction whose bytes (ten of them, zero-padded) stand at `at`; every other address
// reads 0.
inline mcu::DecodedInstruction decodeAt(const uint8_t* bytes, uint32_t at) {
    struct Placed {
        const uint8_t* bytes;
        uint32_t at;
    } placed{bytes, at};
    mcu::DecoderByteSource source;
    source.context = &placed;
    source.read = [](void* context, uint32_t address) {
        const Placed& p = *static_cast<const Placed*>(context);
        return address - p.at < 10 ? p.bytes[address - p.at] : uint8_t{0};
    };
    return mcu::decodeInstruction(source, at);
}

}  // namespace handler_forms

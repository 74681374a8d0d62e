// What the tests of bound instruction handlers share: a register state to start from, the
// machine state a handler may change as one comparable text, the decoding of an
// instruction's bytes placed at an address, a register handler's run from a state, the bus
// hooks that count accesses, and the text of a memory handler's bookkeeping and of the bytes
// it changed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/h8s/decoder.h"
#include "core/h8s/diag/trace_settings.h"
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

// Runs h on d from state s, with PC past the instruction at `at` and the fetch window
// holding `window` (nullptr: closed), cycles, the halt and SP's written flags cleared. With
// `trace`, the trace is on for the run and the line it printed is returned ("" otherwise).
inline std::string runFromState(H8S2350Emulator& m, const State& s, const mcu::DecodedInstruction& d, uint32_t at,
                                const uint8_t* window, mcu::InstructionHandler h, bool trace = false) {
    for (int n = 0; n < 8; ++n) m.setERd(n, s.er[n]);
    m.flags = s.flags;
    m.m_cycles = 0;
    m.halted = false;
    m.spWrittenFlags[0] = m.spWrittenFlags[1] = false;
    m.pc = (at + d.size) & 0xFFFFFF;
    m.openInstructionWindow(at, d.size, window, false, false);
    if (trace) {
        mcu::h8s_trace::setQuiet(false);
        testing::internal::CaptureStdout();
    }
    (void)m.invokeHandler(h, d);
    std::string printed;
    if (trace) {
        printed = testing::internal::GetCapturedStdout();
        mcu::h8s_trace::setQuiet(true);
    }
    m.fetchWindowValid = false;
    return printed;
}

// Bus hooks of every width that count each access in `accesses` (reads return 0 and do not
// fall through to the bus); removeBusHooks takes them all away again.
inline void countBusAccesses(H8S2350Emulator& m, unsigned& accesses) {
    m.read8Hook = [&accesses](uint32_t, uint8_t&) {
        ++accesses;
        return false;
    };
    m.write8Hook = [&accesses](uint32_t, uint8_t) { ++accesses; };
    m.read16Hook = [&accesses](uint32_t) {
        ++accesses;
        return uint16_t{0};
    };
    m.write16Hook = [&accesses](uint32_t, uint16_t) { ++accesses; };
    m.read32Hook = [&accesses](uint32_t) {
        ++accesses;
        return uint32_t{0};
    };
    m.write32Hook = [&accesses](uint32_t, uint32_t) { ++accesses; };
}

inline void removeBusHooks(H8S2350Emulator& m) {
    m.read8Hook = nullptr;
    m.write8Hook = nullptr;
    m.read16Hook = nullptr;
    m.write16Hook = nullptr;
    m.read32Hook = nullptr;
    m.write32Hook = nullptr;
}

// The bookkeeping a memory access may change, from a known start: flags 0x15, no cycles, no
// halt, SP's written flags clear, no last write, a text run of five bytes at `textRunAt`, no
// dropped accesses and the record's key sums empty.
inline void resetAccessBookkeeping(H8S2350Emulator& m, uint32_t textRunAt) {
    m.flags = 0x15;
    m.m_cycles = 0;
    m.halted = false;
    m.spWrittenFlags[0] = m.spWrittenFlags[1] = false;
    m.lastWrite = mcu::BusWriteRecord{};
    m.asciiRunAddress = textRunAt;
    m.asciiRunLength = 5;
    m.droppedAccesses = 0;
    m.recordedKeysOr = 0;
    m.recordedKeysAnd = ~0u;
}

// Ranges [from, to) of a memory's bytes.
using Ranges = std::vector<std::pair<size_t, size_t>>;

// Copies the ranges of `saved` back into `memory`.
inline void restoreRanges(std::vector<uint8_t>& memory, const std::vector<uint8_t>& saved, const Ranges& ranges) {
    for (const auto& [from, to] : ranges) std::copy(saved.begin() + from, saved.begin() + to, memory.begin() + from);
}

// " rec=N drop=N" and the first `recorded` entries of the timing record, as " %X" each.
inline std::string recordText(const H8S2350Emulator& m, uint32_t recorded) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " rec=%u drop=%llu", recorded, static_cast<unsigned long long>(m.droppedAccesses));
    std::string s = buf;
    for (uint32_t i = 0; i < recorded && i < H8S2350Emulator::kMaxRecordedAccesses; ++i) {
        std::snprintf(buf, sizeof buf, " %X", m.recordedAccesses[i]);
        s += buf;
    }
    return s;
}

// What the hooks saw, as " hook %X" each.
inline std::string hookText(const std::vector<uint32_t>& hooked) {
    std::string s;
    char buf[32];
    for (uint32_t v : hooked) {
        std::snprintf(buf, sizeof buf, " hook %X", v);
        s += buf;
    }
    return s;
}

// Each byte in the ranges of `memory` that differs from `saved`, as " name[offset]=VV".
inline std::string changedBytes(const char* name, const std::vector<uint8_t>& memory, const std::vector<uint8_t>& saved,
                                const Ranges& ranges) {
    std::string s;
    char buf[64];
    const uint8_t* now = memory.data();
    const uint8_t* was = saved.data();
    for (const auto& [from, to] : ranges)
        for (size_t i = from; i < to; i += 64) {
            // Equal blocks are passed over by the library's comparison: the callers compare tens
            // of kilobytes a case, which a byte loop makes slow in the unoptimised test builds.
            const size_t end = std::min(to, i + 64);
            if (std::memcmp(now + i, was + i, end - i) == 0) continue;
            for (size_t j = i; j < end; ++j)
                if (now[j] != was[j]) {
                    std::snprintf(buf, sizeof buf, " %s[%zX]=%02X", name, j, now[j]);
                    s += buf;
                }
        }
    return s;
}

}  // namespace handler_forms

#pragma once

// Types shared by every part of the recompiler: the mode key of a block chain, the settings,
// the register-cache slot numbers and the condition-code masks of generated code.

#include <cstdint>
#include <functional>
#include <optional>

#include "dsp56k/core/agu.h"
#include "dsp56k/core/recompiler_link.h"
#include "dsp56k/core/types.h"

namespace dsp56k {
class DSP;
class Jit;
class JitBlock;
class JitBlockChain;
class JitEmitter;
class JitOps;
struct JitBlockRuntimeData;

// The addressing and arithmetic mode a chain compiles for:
//   bits 2i+1..2i  address class of Mi (3 linear, 2 bit-reverse, 1 multiple wrap-around, 0 modulo)
//   bits 18, 19    SR S0, S1 (scaling)
//   bit 21         SR SC (sixteen-bit addresses)
//   bit 25         SR SA (sixteen-bit arithmetic)
//   bits 28, 29    SR SM (saturation), RM (rounding)
using JitDspMode = uint32_t;

namespace jitMode {
constexpr uint32_t S0 = 1u << 18;
constexpr uint32_t S1 = 1u << 19;
constexpr uint32_t SC = 1u << 21;
constexpr uint32_t SA = 1u << 25;
constexpr uint32_t SM = 1u << 28;
constexpr uint32_t RM = 1u << 29;

enum AddressClass : uint32_t {
    Modulo = 0,
    MultiWrap = 1,
    BitReverse = 2,
    Linear = 3,
};

// The class of a modifier register value, from its low 16 bits, as the core's modifier decode
// classifies it (a multiple wrap-around value whose block mask is 0, $8000 or $C000, counts as
// bit-reverse there, so it does here).
constexpr AddressClass classOfModifier(uint32_t m) { return static_cast<AddressClass>(classifyModifier(m)); }

// The mode key of M0-M7 and SR.
constexpr JitDspMode compute(const uint32_t* m, uint32_t sr) {
    JitDspMode mode = 0;
    for (uint32_t i = 0; i < 8; ++i) mode |= static_cast<uint32_t>(classOfModifier(m[i])) << (2 * i);
    return mode | ((sr & g_srModeMask) << 8);
}

constexpr AddressClass addressClass(JitDspMode mode, uint32_t i) { return AddressClass((mode >> (2 * i)) & 3); }
}  // namespace jitMode

// What the recompiler does, per block start address (the override may answer differently for
// some addresses). Flags are 0 or 1.
struct JitSettings {
    uint8_t bitReverseAgu = 0;
    uint8_t multiWrapAgu = 1;
    uint8_t parkSmallBlocks = 1;
    uint8_t linkBlocks = 1;
    uint8_t linkIntoOwnRange = 1;
    uint8_t linkInterruptCheck = 0;
    // A block that would return to the dispatch loop enters the next block's entry function
    // itself when the dispatch loop would call it right away (see block_exit.h).
    uint8_t dispatchInBlocks = 1;
    uint8_t nopAroundInstruction = 0;
    uint8_t dynamicPeripheralAccess = 0;
    uint32_t maxInstructionsPerBlock = 0;
    uint8_t jitmemOption = 0;
    uint8_t sixteenBitAddressing = 0;
    uint8_t supportBranchAtLoopEnd = 0;
    uint32_t maxDoIterations = 0;
    uint8_t vectorAreaInterruptAware = 0;
    uint8_t recordVolatileP = 1;
    uint8_t validateCode = 0;
    uint8_t peepholePasses = 1;
    uint8_t dynamicPeripheralReport = 0;
    uint32_t extraPeripheralBegin = 0;
    uint32_t extraPeripheralEnd = 0;
    // Tests: blocks are compiled without the chain's mode word (address classes and scaling
    // decided at run time, no saturation, no sixteen-bit modes).
    uint8_t compileWithoutMode = 0;
    std::function<std::optional<JitSettings>(uint32_t blockStart)> override;
    // Diagnostics: called at translation time before each instruction of a block (P address).
    std::function<void(uint32_t pc)> beforeInstruction;
};

// Register-cache slots: the numbering every part of the code generator shares.
namespace slot {
constexpr uint32_t R0 = 0;
constexpr uint32_t N0 = 8;
constexpr uint32_t M0 = 16;
constexpr uint32_t A = 24;
constexpr uint32_t B = 25;
constexpr uint32_t ACopy = 26;
constexpr uint32_t BCopy = 27;
constexpr uint32_t X = 28;
constexpr uint32_t Y = 29;
constexpr uint32_t X0 = 30;
constexpr uint32_t X1 = 31;
constexpr uint32_t Y0 = 32;
constexpr uint32_t Y1 = 33;
constexpr uint32_t PC = 34;
constexpr uint32_t SR = 35;
constexpr uint32_t LC = 36;
constexpr uint32_t LA = 37;
constexpr uint32_t Temp0 = 38;
constexpr uint32_t TempCount = 8;
constexpr uint32_t ModuloSize0 = 46;
constexpr uint32_t ModuloMask0 = 54;
constexpr uint32_t Count = 62;

constexpr uint32_t r(uint32_t i) { return R0 + (i & 7); }
constexpr uint32_t n(uint32_t i) { return N0 + (i & 7); }
constexpr uint32_t m(uint32_t i) { return M0 + (i & 7); }
constexpr uint32_t moduloSize(uint32_t i) { return ModuloSize0 + (i & 7); }
constexpr uint32_t moduloMask(uint32_t i) { return ModuloMask0 + (i & 7); }
constexpr uint32_t alu(uint32_t acc) { return A + (acc & 1); }
constexpr uint32_t aluCopy(uint32_t acc) { return ACopy + (acc & 1); }
constexpr bool isTemp(uint32_t s) { return s >= Temp0 && s < Temp0 + TempCount; }
}  // namespace slot

// Condition-code bits of SR as generated code handles them.
namespace ccr {
constexpr uint32_t C = 0x01;
constexpr uint32_t V = 0x02;
constexpr uint32_t Z = 0x04;
constexpr uint32_t N = 0x08;
constexpr uint32_t U = 0x10;
constexpr uint32_t E = 0x20;
constexpr uint32_t L = 0x40;
constexpr uint32_t S = 0x80;
constexpr uint32_t All = 0xFF;
// the bits that may be left pending on a saved result
constexpr uint32_t Lazy = V | Z | N | U | E;
// what most results leave pending
constexpr uint32_t ZNUE = Z | N | U | E;
}  // namespace ccr

// True on the first call and then on every n-th call of the counter (the rate of a repeated report).
inline bool every(uint64_t& counter, uint64_t n) { return (counter++ % n) == 0; }

// Where a block lies, as the translators see it (subroutine jumps in the vector table).
enum class JitOpsMode : uint32_t {
    Normal = 0,
    VectorCheck = 1,
    Vector = 2,
};

// P addresses of the external-P hole: never compiled, executed one word at a time.
constexpr uint32_t g_externalPHoleBegin = 0x18000;
constexpr uint32_t g_externalPHoleEnd = 0xFEFFFF;
constexpr bool isInExternalPHole(uint32_t pc) { return pc >= g_externalPHoleBegin && pc <= g_externalPHoleEnd; }
}  // namespace dsp56k

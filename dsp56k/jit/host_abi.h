#pragma once

// The host register convention of generated code: the Windows x64 calling convention (the one
// every function that generated code calls is declared with, DSP56K_HOSTCALL) and the roles
// the recompiler gives the host registers.
//
//   rbx                 the DspRegs pointer, for the whole run of generated code
//   rdx r8 r9 r11 r12 r13 rsi rbp rdi
//                       DSP registers cached by the register cache, in that order of preference
//   xmm2 - xmm5         parking places of the register cache
//   r10 r14 r15, xmm1   scratch registers
//   rax, rcx            taken by scoped claims (rcx for variable shift counts)
//   xmm0                the saved ALU result of the lazy condition codes
//   rcx rdx r8 r9       arguments of calls into host functions (result in rax)
//   xmm6, xmm7          the pass counter of a host loop and its step, or LC at the loop head
//                       where the passes are taken from LC (the trampolines save them)
//   xmm8 - xmm15        never used (the trampolines do not save them)

#include <array>
#include <cstdint>

#include <asmjit/x86.h>

namespace dsp56k::hostAbi {
namespace x86 = asmjit::x86;

// Argument registers in order.
inline const std::array<x86::Gpq, 4> g_argRegs{x86::rcx, x86::rdx, x86::r8, x86::r9};

// General-purpose registers of the register cache, in the order they are handed out.
inline const std::array<x86::Gpq, 9> g_cacheGps{x86::rdx, x86::r8,  x86::r9,  x86::r11, x86::r12,
                                                x86::r13, x86::rsi, x86::rbp, x86::rdi};
// XMM parking registers of the register cache.
inline const std::array<x86::Xmm, 4> g_cacheXmms{x86::xmm2, x86::xmm3, x86::xmm4, x86::xmm5};

// Scratch registers.
inline const std::array<x86::Gpq, 3> g_scratchGps{x86::r10, x86::r14, x86::r15};
inline const x86::Xmm g_scratchXmm = x86::xmm1;

// The saved ALU result of the lazy condition codes.
inline const x86::Xmm g_ccrResult = x86::xmm0;

// The register block.
inline const x86::Gpq g_regs = x86::rbx;

// A host loop's pass counter and its step (or LC at the loop head).
inline const x86::Xmm g_passCount = x86::xmm6;
inline const x86::Xmm g_passStep = x86::xmm7;

// Windows x64: non-volatile general-purpose registers.
constexpr bool isNonVolatileGp(uint32_t id) {
    switch (id) {
        case x86::Gp::kIdBx:
        case x86::Gp::kIdBp:
        case x86::Gp::kIdDi:
        case x86::Gp::kIdSi:
        case x86::Gp::kIdSp:
        case x86::Gp::kIdR12:
        case x86::Gp::kIdR13:
        case x86::Gp::kIdR14:
        case x86::Gp::kIdR15: return true;
        default: return false;
    }
}

// Windows x64: xmm6 to xmm15 are non-volatile.
constexpr bool isNonVolatileXmm(uint32_t id) { return id >= 6 && id <= 15; }

// Registers that the entry trampolines save for every block.
constexpr bool isSavedByTrampoline(uint32_t id) {
    switch (id) {
        case x86::Gp::kIdR12:
        case x86::Gp::kIdR13:
        case x86::Gp::kIdSi:
        case x86::Gp::kIdBp:
        case x86::Gp::kIdDi:
        case x86::Gp::kIdR14:
        case x86::Gp::kIdR15: return true;
        default: return false;
    }
}

// A general-purpose register that a block must save itself before using it: non-volatile but
// not saved by the trampolines (rbx and rsp).
constexpr bool needsSaveInBlock(uint32_t gpId) { return isNonVolatileGp(gpId) && !isSavedByTrampoline(gpId); }

// The index of an argument register (0 rcx, 1 rdx, 2 r8, 3 r9), -1 for any other register.
constexpr int argIndexOf(uint32_t gpId) {
    switch (gpId) {
        case x86::Gp::kIdCx: return 0;
        case x86::Gp::kIdDx: return 1;
        case x86::Gp::kIdR8: return 2;
        case x86::Gp::kIdR9: return 3;
        default: return -1;
    }
}

// The shadow space a callee may use above its return address.
constexpr uint32_t g_shadowSpace = 32;
}  // namespace dsp56k::hostAbi

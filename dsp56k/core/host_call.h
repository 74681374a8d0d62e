#pragma once

// Calling convention of every function that generated DSP code calls or compares, and of
// every function that calls into generated code: the recompiler's code generator assumes
// the Windows x64 convention (arguments in rcx, rdx, r8, r9, 32 bytes of shadow space,
// xmm6-xmm15 preserved) on every host, so these functions are declared with it explicitly.
#define DSP56K_HOSTCALL __attribute__((ms_abi))

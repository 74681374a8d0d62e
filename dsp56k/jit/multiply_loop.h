#pragma once

// The form of a host loop's body that the multiply-accumulate loop runs (multiply_loop.cpp).

#include <cstdint>
#include <optional>

namespace dsp56k {
class DSP;

struct MultiplyTaps {
    uint32_t acc = 0;                 // 0 A, 1 B
    bool negate = false, accumulate = false;
    uint32_t s1 = 0, s2 = 0;          // the product's register slots
    uint32_t dx = 0, dy = 0;          // the slots the X and Y loads write
    uint32_t rx = 0, ry = 0;          // the address registers of the loads
    uint32_t perPass = 1;             // taps a pass of the body
};

// The body of `instructions` one-word instructions from pc as taps: one MAC or MPY (no
// rounding) of X0/X1/Y0/Y1 with its X:(Rx)+ and Y:(Ry)+ loads, or a chain of them in which each
// multiplies what the one before it loaded. Nothing for any other body.
std::optional<MultiplyTaps> multiplyTapsOf(DSP& dsp, uint32_t pc, uint32_t instructions, uint32_t words);
}  // namespace dsp56k

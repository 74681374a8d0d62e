#pragma once

// The recompiler's emitter: an asmjit x86 Builder (instructions are recorded as a node list,
// so that code can still be inserted at remembered positions, removed and rewritten before it
// is assembled) with the small operations translators use over and over and whose best host
// instruction depends on the host CPU.

#include <cstdint>

#include <asmjit/x86.h>

namespace dsp56k {
namespace x86 = asmjit::x86;

// Host CPU features the code generator chooses instructions by. Tests can hide features that
// the host has, so that both forms of an operation are exercised on one machine.
struct JitHostFeatures {
    bool bmi = false;
    bool bmi2 = false;
    bool avx2 = false;

    // The features in effect: the host's, minus those hidden by setHidden.
    static JitHostFeatures current();
    // Hides BMI, BMI2 and AVX2 (true) or shows what the host has again (false). Process-wide.
    static void hideExtensions(bool hide);
};

class JitEmitter : public x86::Builder {
public:
    // Detached; attach to a code holder with CodeHolder::attach.
    JitEmitter() = default;
    explicit JitEmitter(asmjit::CodeHolder* code) : x86::Builder(code) {}
    ~JitEmitter() override;

    static bool hasBMI() { return JitHostFeatures::current().bmi; }
    static bool hasBMI2() { return JitHostFeatures::current().bmi2; }

    // dst gets bit srcBit of src at bit dstBit. With dstBit below 8 and srcBit differing from
    // dstBit on a host without BMI2 only the low byte of dst is defined; otherwise all other
    // bits of dst are 0.
    void extractBit(const x86::Gp& dst, uint32_t dstBit, const x86::Gp& src, uint32_t srcBit);

    // dst = src rotated right (left) by n, in the width of dst (64 or 32 bits).
    void rotateRight(const x86::Gp& dst, const x86::Gp& src, uint32_t n);
    void rotateLeft(const x86::Gp& dst, const x86::Gp& src, uint32_t n);

    // ZF set when the bit is clear. Bits 32 and above have no test-immediate form and are
    // refused (a code-generation error).
    void testBit(const x86::Gp& reg, uint32_t bit);

    // xor reg32, reg32 (clears all 64 bits).
    void zeroReg(const x86::Gp& reg);
    void testReg(const x86::Gp& reg) { test(reg, reg); }
    using x86::Builder::test;

    void move(const x86::Gp& dst, const x86::Gp& src) { mov(dst, src); }

    // lea dst, [base + (target - baseAddress)]; the displacement must fit 32 bits signed
    // (0 is used when it does not, and false returned).
    bool leaRelative(const x86::Gp& dst, const x86::Gp& base, const void* target, const void* baseAddress);
    bool leaOffset(const x86::Gp& dst, const x86::Gp& base, int32_t disp) {
        lea(dst, x86::ptr(base, disp));
        return true;
    }
};

// Operand views of a general-purpose register.
inline x86::Gp view8(const x86::Gp& r) { return x86::gpb(r.id()); }
inline x86::Gp view16(const x86::Gp& r) { return x86::gpw(r.id()); }
inline x86::Gp view32(const x86::Gp& r) { return x86::gpd(r.id()); }
inline x86::Gp view64(const x86::Gp& r) { return x86::gpq(r.id()); }

// A register operand that names no register.
inline x86::Gp noGp() { return x86::Gp(); }
inline bool isValidGp(const x86::Gp& r) { return r.isGp() && r.id() < 16; }

// [rsp + disp] without a size.
inline x86::Mem stackSlot(int32_t disp) { return x86::ptr(x86::rsp, disp); }

// Whether a displacement fits a signed 32-bit value.
constexpr bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
}  // namespace dsp56k

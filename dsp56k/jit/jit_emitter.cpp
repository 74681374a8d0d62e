/*
 * Emits small x86 operations whose instruction sequence depends on the host CPU and on the bit
 * positions or widths given. The choice is made while code is generated, from the feature set in
 * effect at that moment, so hiding extensions changes later emissions but not instructions already
 * recorded. Bit extraction builds on the bit test and register clearing, and left rotation is
 * expressed through right rotation.
 */
#include "dsp56k/jit/jit_emitter.h"

#include <atomic>
#include <stdexcept>

namespace dsp56k {
namespace {
std::atomic<bool> g_hideExtensions{false};

JitHostFeatures hostFeatures() {
    // The host is queried once, on the first call; hiding is applied by the caller, so this cached
    // value stays the real one.
    static const JitHostFeatures f = [] {
        const asmjit::CpuInfo& cpu = asmjit::CpuInfo::host();
        JitHostFeatures r;
        r.bmi = cpu.hasFeature(asmjit::CpuFeatures::X86::kBMI);
        r.bmi2 = cpu.hasFeature(asmjit::CpuFeatures::X86::kBMI2);
        r.avx2 = cpu.hasFeature(asmjit::CpuFeatures::X86::kAVX2);
        return r;
    }();
    return f;
}
}  // namespace

JitHostFeatures JitHostFeatures::current() {
    if (g_hideExtensions.load(std::memory_order_relaxed)) return JitHostFeatures{};
    return hostFeatures();
}

void JitHostFeatures::hideExtensions(bool hide) { g_hideExtensions.store(hide); }

JitEmitter::~JitEmitter() = default;

void JitEmitter::rotateRight(const x86::Gp& dst, const x86::Gp& src, uint32_t n) {
    const bool wide = dst.isGpq();
    if (hasBMI2()) {
        if (wide)
            rorx(dst, view64(src), n);
        else
            rorx(view32(dst), view32(src), n);
        return;
    }
    if (src.isGpd()) {
        mov(view32(dst), src);
    } else if (dst.id() != src.id()) {
        mov(view64(dst), view64(src));
    }
    // ror works in place and changes flags, whereas rorx above leaves them alone.
    ror(wide ? view64(dst) : view32(dst), n);
}

void JitEmitter::rotateLeft(const x86::Gp& dst, const x86::Gp& src, uint32_t n) {
    const uint32_t w = dst.isGpq() ? 64 : 32;
    // A left rotation by 8 in 64 bits becomes a right one by 56; the outer modulo turns n = 0 into
    // 0 rather than 64.
    rotateRight(dst, src, (w - (n % w)) % w);
}

void JitEmitter::testBit(const x86::Gp& reg, uint32_t bit) {
    if (bit >= 32) throw std::runtime_error("DSP JIT: testBit of a bit above 31");
    test(view32(reg), asmjit::imm(static_cast<uint32_t>(1u << bit)));
}

void JitEmitter::zeroReg(const x86::Gp& reg) { xor_(view32(reg), view32(reg)); }

void JitEmitter::extractBit(const x86::Gp& dst, uint32_t dstBit, const x86::Gp& src, uint32_t srcBit) {
    // 1. same bit
    if (srcBit == dstBit && dstBit < 32) {
        mov(view32(dst), view32(src));
        and_(view32(dst), asmjit::imm(static_cast<uint32_t>(1u << dstBit)));
        return;
    }
    // 2. to bit 0 from a low bit
    if (dstBit == 0 && srcBit < 32) {
        testBit(src, srcBit);
        setnz(view8(dst));
        return;
    }
    const bool bmi2 = hasBMI2();
    // 3. a rotation that brings the bit into place
    if (bmi2 && dstBit < 32) {
        // Bit 40 to bit 3 rotates right by 37; bit 3 to bit 10 rotates by 32 + 3 - 10 = 25, which
        // equals 7 to the left.
        if (srcBit >= 32)
            rorx(view64(dst), view64(src), srcBit - dstBit);
        else if (dstBit < srcBit)
            rorx(view32(dst), view32(src), srcBit - dstBit);
        else
            rorx(view32(dst), view32(src), 32 + srcBit - dstBit);
        and_(view32(dst), asmjit::imm(static_cast<uint32_t>(1u << dstBit)));
        return;
    }
    // 4. a high destination bit
    if (dstBit >= 32 && srcBit != 0 && bmi2) {
        rorx(view64(dst), view64(src), srcBit);
        and_(view32(dst), 1);
        shl(view64(dst), dstBit);
        return;
    }
    // 5. everything else
    if (dstBit >= 8) zeroReg(dst);
    if (srcBit >= 32) {
        bt(view64(src), srcBit);
        setc(view8(dst));
    } else {
        testBit(src, srcBit);
        setnz(view8(dst));
    }
    if (dstBit >= 32)
        shl(view64(dst), dstBit);
    else if (dstBit > 0)
        shl(view32(dst), dstBit);
}

bool JitEmitter::leaRelative(const x86::Gp& dst, const x86::Gp& base, const void* target, const void* baseAddress) {
    const int64_t d = reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(baseAddress);
    const bool fits = fitsInt32(d);
    // The lea is recorded even when the distance does not fit, so a caller getting false has dst =
    // base and must handle it.
    lea(dst, x86::ptr(view64(base), fits ? static_cast<int32_t>(d) : 0));
    return fits;
}
}  // namespace dsp56k

// Extended multiply and divide: MULXU, MULXS, DIVXU, DIVXS in byte (16 / 8 bits) and word
// (32 / 16 bits) forms, through the common routine mulDivExtend.
#include <cinttypes>

#include "core/h8s/exec_common.h"

using namespace mcu;
using namespace h8s_exec;
using E = H8S2350Emulator;

namespace {

// One-shot reports, shared by the unsigned and signed form of each width.
bool g_zeroReported[2] = {false, false};      // byte, word
bool g_overflowReported[2] = {false, false};  // byte, word

// The word flag doubles as the array index, so a zero divisor in DIVXU.B also silences the later
// report for DIVXS.B, while the word forms still have their own. The flags are not reset in this
// code, so only the first PC per width is printed.
void reportZero(const char* name, bool word, uint32_t pc) {
    if (g_zeroReported[word]) return;
    g_zeroReported[word] = true;
    std::printf(
        "[DIVX-ZERO] %s at PC 0x%06X: divisor is ZERO. Appendix A does not define the result; the destination "
        "is left UNCHANGED and Z is set. This is a STATED APPROXIMATION - if the firmware depends on it, "
        "settle it before trusting the run.\n",
        name, pc);
    std::fflush(stdout);
}

// Asking uses up the report: the first call for a width returns true and marks it as done. Callers
// must therefore test the quotient range first and rely on && to skip this call when the quotient
// fits.
bool overflowNotReported(bool word) {
    if (g_overflowReported[word]) return false;
    g_overflowReported[word] = true;
    return true;
}

}  // namespace

// Bit 0 of operation selects divide and bit 1 selects word size, so 0x53 is a word divide. Every
// path returns true, including a zero divisor. No cycles are added here, so each caller charges
// them itself; insnPc serves only the reports.
bool E::mulDivExtend(uint8_t operation, bool isSigned, uint8_t registers, uint32_t insnPc) {
    const bool divide = operation & 1;
    const bool word = operation & 2;
    // The high nibble is the source field and the low nibble the destination. With 0x2B the source
    // is field 2 and the destination field 11, which the byte forms use as a word register and the
    // word forms reduce to ER3.
    const unsigned s = registers >> 4, d = registers & 0x0F;
    if (!word) {
        const uint8_t src = getByteReg(*this, s);
        const uint16_t dst = getWordReg(*this, d);
        if (!divide) {
            uint16_t r;
            if (isSigned) {
                // Only the low byte of the destination is a factor; its high byte is overwritten
                // by the product. With dst 0x12FE and src 0x03 this is -2 * 3 = -6, stored as
                // 0xFFFA with N set and Z clear.
                r = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(dst)) * static_cast<int8_t>(src));
                setFlag(*this, F::N, r & 0x8000);
                setFlag(*this, F::Z, r == 0);
            } else {
                // The unsigned product leaves the flags alone. Its largest value, 0xFF * 0xFF =
                // 0xFE01, still fits the word.
                r = static_cast<uint16_t>((dst & 0xFF) * src);
            }
            setWordReg(*this, d, r);
            return true;
        }
        const char* name = isSigned ? "DIVXS.B" : "DIVXU.B";
        // This must return before the division below, because dividing by zero is undefined
        // behaviour on the host.
        if (src == 0) {
            setFlag(*this, F::Z, true);
            if (!isSigned) setFlag(*this, F::N, false);
            reportZero(name, false, insnPc);
            return true;
        }
        uint16_t r;
        if (isSigned) {
            // C++ division truncates toward zero and the remainder takes the sign of the dividend.
            // For dst 0xFFF9 (-7) and src 2, q is -3 and rem is -1, which pack to 0xFFFD.
            const int32_t dividend = static_cast<int16_t>(dst), divisor = static_cast<int8_t>(src);
            const int32_t q = dividend / divisor, rem = dividend % divisor;
            if ((q < -128 || q > 127) && overflowNotReported(false)) {
                std::printf(
                    "[DIVX-OVF] DIVXS.B at PC 0x%06X: quotient %d does not fit in 8 bits; truncated. STATED "
                    "APPROXIMATION.\n",
                    insnPc, q);
                std::fflush(stdout);
            }
            r = static_cast<uint16_t>(((rem & 0xFF) << 8) | (q & 0xFF));
            setFlag(*this, F::N, q < 0);
        } else {
            const uint32_t q = dst / src, rem = dst % src;
            if (q > 0xFF && overflowNotReported(false)) {
                std::printf(
                    "[DIVX-OVF] DIVXU.B at PC 0x%06X: quotient 0x%04X does not fit in 8 bits; truncated. "
                    "STATED APPROXIMATION.\n",
                    insnPc, q);
                std::fflush(stdout);
            }
            // The remainder needs no mask, being smaller than the 8-bit divisor. 0x0107 / 0x10
            // gives quotient 0x10 and remainder 7, stored as 0x0710.
            r = static_cast<uint16_t>((rem << 8) | (q & 0xFF));
            // In the unsigned form N copies the top bit of the divisor, not of the quotient; this
            // is why the zero-divisor path clears it.
            setFlag(*this, F::N, src & 0x80);
        }
        setFlag(*this, F::Z, false);
        setWordReg(*this, d, r);
        return true;
    }

    const uint16_t src = getWordReg(*this, s);
    // The word forms work on a whole ER register, so bit 3 of the field is dropped.
    const unsigned dn = d & 7;
    const uint32_t dst = er[dn];
    if (!divide) {
        uint32_t r;
        if (isSigned) {
            r = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(dst)) * static_cast<int16_t>(src));
            setFlag(*this, F::N, r & 0x80000000u);
            setFlag(*this, F::Z, r == 0);
        } else {
            r = (dst & 0xFFFF) * static_cast<uint32_t>(src);
        }
        setLongReg(*this, dn, r);
        return true;
    }
    const char* name = isSigned ? "DIVXS.W" : "DIVXU.W";
    if (src == 0) {
        setFlag(*this, F::Z, true);
        if (!isSigned) setFlag(*this, F::N, false);
        reportZero(name, true, insnPc);
        return true;
    }
    uint32_t r;
    if (isSigned) {
        // In 64 bits: the most negative dividend over -1 has a quotient (2^31) that a 32-bit
        // division cannot hold; it is an overflow like any other quotient beyond 16 bits.
        const int64_t dividend = static_cast<int32_t>(dst), divisor = static_cast<int16_t>(src);
        const int64_t q = dividend / divisor, rem = dividend % divisor;
        if ((q < -32768 || q > 32767) && overflowNotReported(true)) {
            std::printf("[DIVX-OVF] DIVXS.W at PC 0x%06X: quotient %" PRId64
                        " does not fit in 16 bits; truncated. STATED APPROXIMATION.\n",
                        insnPc, q);
            std::fflush(stdout);
        }
        // Masking a negative value keeps its two's complement low bits. For 0x80000000 / -1 the
        // quotient 2^31 has sixteen zero low bits and the remainder is 0, so the register becomes
        // 0.
        r = (static_cast<uint32_t>(rem & 0xFFFF) << 16) | static_cast<uint32_t>(q & 0xFFFF);
        setFlag(*this, F::N, q < 0);
    } else {
        const uint32_t q = dst / src, rem = dst % src;
        if (q > 0xFFFF && overflowNotReported(true)) {
            std::printf(
                "[DIVX-OVF] DIVXU.W at PC 0x%06X: quotient 0x%08X does not fit in 16 bits; truncated. STATED "
                "APPROXIMATION.\n",
                insnPc, q);
            std::fflush(stdout);
        }
        // 0x00012345 / 0x0100 gives quotient 0x0123 and remainder 0x45, stored as 0x00450123.
        r = (rem << 16) | (q & 0xFFFF);
        setFlag(*this, F::N, src & 0x8000);
    }
    setFlag(*this, F::Z, false);
    setLongReg(*this, dn, r);
    return true;
}

// The opcode byte itself serves as the operation and the second byte as the register pair. The
// signed forms reach the same routine from executePrefix01.
bool E::executeMulDivUnsigned(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    c.m_cycles += static_cast<uint64_t>(insn.cycles);
    return c.mulDivExtend(fetch(c, a), false, fetch(c, a + 1), a);
}

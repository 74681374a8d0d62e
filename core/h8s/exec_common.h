// Shared helpers of the instruction handlers: the instruction address, register access by
// field with the view synchronisation of its width, the condition-flag rules and the trace
// convention. Internal to the executor's source files.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "core/h8s/decoded_instruction.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/diag/trace_settings.h"

namespace mcu {

// A per-instruction trace line: formatted and printed only while quiet-trace is off.
#define H8S_TRACE(...)                                     \
    do {                                                   \
        if (!h8s_trace::quiet()) std::printf(__VA_ARGS__); \
    } while (0)

// The same line as the handler's last act, followed by `return true`: the printing call is
// out of line and a tail call, so that the quiet path of the handler stays short.
#define H8S_TRACE_RETURN_TRUE(...)                                                                 \
    do {                                                                                           \
        if (__builtin_expect(!h8s_trace::quiet(), 0)) return h8s_exec::traceThenTrue(__VA_ARGS__); \
        return true;                                                                               \
    } while (0)

namespace h8s_exec {

namespace F = h8s_flags;

// printf of a trace line; returns true (exec_logic_shift.cpp).
[[gnu::cold, gnu::noinline, gnu::format(printf, 1, 2)]] bool traceThenTrue(const char* format, ...);

// Address of the instruction being executed: the PC was advanced past it before execution.
inline uint32_t insnAddress(const H8S2350Emulator& c, const DecodedInstruction& d) {
    return (c.pc - d.size) & 0xFFFFFF;
}

// The address a word or longword data access reaches for the 24-bit address a: bit 0 is
// ignored, so an odd address reads or writes the word that begins at the even address below.
constexpr uint32_t wordAddress(uint32_t a) { return a & 0xFFFFFE; }

// Bytes of the current instruction (and data bytes), through the fetch window.
inline uint8_t fetch(H8S2350Emulator& c, uint32_t address) { return c.fetchByte(address & 0xFFFFFF); }
inline uint16_t fetchWord(H8S2350Emulator& c, uint32_t address) {
    return static_cast<uint16_t>((fetch(c, address) << 8) | fetch(c, address + 1));
}
inline uint32_t fetch24(H8S2350Emulator& c, uint32_t address) {
    return (static_cast<uint32_t>(fetch(c, address)) << 16) | (static_cast<uint32_t>(fetch(c, address + 1)) << 8) |
           fetch(c, address + 2);
}
inline uint32_t fetchLong(H8S2350Emulator& c, uint32_t address) {
    return (static_cast<uint32_t>(fetchWord(c, address)) << 16) | fetchWord(c, address + 2);
}
// The instruction's bytes as fetch() gives them, two ways. When the fetch window starts at
// the instruction address A and holds its first n bytes (with no wrap past the 24-bit space),
// fetch(A + i) is byte i of the window for every i < n: windowHolds tells, and the handler
// then reads the window without the per-byte test. Otherwise the handler reads through
// fetch(), byte by byte and in its own order, as the bus needs.
inline bool windowHolds(const H8S2350Emulator& c, uint32_t a, uint32_t n) {
    return c.fetchWindowValid && c.fetchWindowStart == a && c.fetchWindowLength >= n && a <= 0x1000000u - n;
}
// Byte i of the instruction, and the big-endian word, 24-bit and longword values at i.
// WindowSource<N> serves them from the window checked by windowHolds(c, a, N) (bytes at N
// and above from the window when it holds them, else as fetch() reads them).
template <uint32_t N>
struct WindowSource {
    H8S2350Emulator& c;
    uint32_t a;
    bool holds(uint32_t i, uint32_t n) const {
        return i + n <= N || (i + n <= c.fetchWindowLength && a <= 0x1000000u - (i + n));
    }
    uint8_t operator()(uint32_t i) const { return holds(i, 1) ? c.fetchWindowBytes[i] : fetch(c, a + i); }
    uint16_t word(uint32_t i) const {
        if (!holds(i, 2)) return fetchWord(c, a + i);
        const uint8_t* w = c.fetchWindowBytes + i;
        return static_cast<uint16_t>((w[0] << 8) | w[1]);
    }
    uint32_t u24(uint32_t i) const {
        if (!holds(i, 3)) return fetch24(c, a + i);
        const uint8_t* w = c.fetchWindowBytes + i;
        return (static_cast<uint32_t>(w[0]) << 16) | (static_cast<uint32_t>(w[1]) << 8) | w[2];
    }
    uint32_t u32(uint32_t i) const {
        if (!holds(i, 4)) return fetchLong(c, a + i);
        const uint8_t* w = c.fetchWindowBytes + i;
        return (static_cast<uint32_t>(w[0]) << 24) | (static_cast<uint32_t>(w[1]) << 16) |
               (static_cast<uint32_t>(w[2]) << 8) | w[3];
    }
};
struct FetchSource {
    H8S2350Emulator& c;
    uint32_t a;
    uint8_t operator()(uint32_t i) const { return fetch(c, a + i); }
    uint16_t word(uint32_t i) const { return fetchWord(c, a + i); }
    uint32_t u24(uint32_t i) const { return fetch24(c, a + i); }
    uint32_t u32(uint32_t i) const { return fetchLong(c, a + i); }
};
template <class Body>
[[gnu::noinline]] bool runWithFetchSource(Body& body, H8S2350Emulator& c, uint32_t a) {
    return body(FetchSource{c, a});
}
// Runs body(source) with the window source when the window holds the first N bytes at a,
// else (out of line) with the fetch source. body is a generic lambda taking the source.
template <uint32_t N, class Body>
inline bool withInstructionBytes(H8S2350Emulator& c, uint32_t a, Body body) {
    if (__builtin_expect(windowHolds(c, a, N), 1)) return body(WindowSource<N>{c, a});
    return runWithFetchSource(body, c, a);
}

// A 16-bit displacement or absolute address, sign-extended to 32 bits.
inline uint32_t signExtend16(uint16_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}

// Byte register field: 0-7 RnH, 8-15 RnL: bits 15-8 or 7-0 of ERn.
inline unsigned byteRegShift(unsigned n) { return (n & 8) ? 0u : 8u; }
inline uint8_t getByteReg(const H8S2350Emulator& c, unsigned n) {
    return static_cast<uint8_t>(c.er[n & 7] >> byteRegShift(n));
}
// The byte put into ERn in place (no narrower store, so that a following read of the whole
// register is served at once).
inline void putByteReg(H8S2350Emulator& c, unsigned n, uint8_t v) {
    const unsigned i = n & 7, shift = byteRegShift(n);
    c.er[i] = (c.er[i] & ~(0xFFu << shift)) | (static_cast<uint32_t>(v) << shift);
}
// Kept inline wherever used: a call costs the bound forms more than the write itself.
[[gnu::always_inline]] inline void setByteReg(H8S2350Emulator& c, unsigned n, uint8_t v) {
    putByteReg(c, n, v);
    c.syncRegAfterByteWrite(static_cast<int>(n & 7), !(n & 8));
}
inline char byteRegHalf(unsigned n) { return (n & 8) ? 'L' : 'H'; }

// Word register field: 0-7 Rn, 8-15 En: bits 15-0 or 31-16 of ERn.
inline unsigned wordRegShift(unsigned n) { return (n & 8) ? 16u : 0u; }
inline uint16_t getWordReg(const H8S2350Emulator& c, unsigned n) {
    return static_cast<uint16_t>(c.er[n & 7] >> wordRegShift(n));
}
[[gnu::always_inline]] inline void setWordReg(H8S2350Emulator& c, unsigned n, uint16_t v) {
    const unsigned i = n & 7, shift = wordRegShift(n);
    c.er[i] = (c.er[i] & ~(0xFFFFu << shift)) | (static_cast<uint32_t>(v) << shift);
    if (n & 8)
        c.syncRegAfterUpperWordWrite(static_cast<int>(i));
    else
        c.syncRegAfterWordWrite(static_cast<int>(i));
}
inline const char* wordRegPrefix(unsigned n) { return (n & 8) ? "E" : "R"; }

// The byte store of writeRegisterBySize: the SP shadow follows R7 (the spWrittenFlags are
// not set).
inline void storeByteRegister(H8S2350Emulator& c, unsigned n, uint8_t v) {
    putByteReg(c, n, v);
    if ((n & 7) == 7) c.sp = c.er[7] & 0xFFFFFF;
}

// Longword register field: the low three bits.
inline uint32_t getLongReg(const H8S2350Emulator& c, unsigned n) { return c.er[n & 7]; }
inline void setLongReg(H8S2350Emulator& c, unsigned n, uint32_t v) {
    const int i = static_cast<int>(n & 7);
    c.er[i] = v;
    c.syncRegAfterLongWrite(i);
}

inline bool flag(const H8S2350Emulator& c, uint8_t bit) { return (c.flags & bit) != 0; }
inline void setFlag(H8S2350Emulator& c, uint8_t bit, bool on) {
    c.flags = static_cast<uint8_t>(on ? (c.flags | bit) : (c.flags & ~bit));
}

// Replaces the flag bits of `mask` by `bits` (the other bits, bit 7 included, are kept).
inline void setFlags(H8S2350Emulator& c, uint8_t mask, uint8_t bits) {
    c.flags = static_cast<uint8_t>((c.flags & ~mask) | bits);
}
// A flag bit when `on`, else 0.
inline uint8_t flagIf(bool on, uint8_t bit) { return static_cast<uint8_t>(on ? bit : 0); }

// Operand widths: 8, 16 or 32 bits.
constexpr uint32_t widthMask(int bits) { return bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1); }
constexpr uint32_t signBit(int bits) { return 1u << (bits - 1); }

// N and Z of a value within the width.
template <int Bits>
inline uint8_t nzFlags(uint32_t v) {
    v &= widthMask(Bits);
    return static_cast<uint8_t>(((v >> (Bits - 4)) & F::N) | flagIf(v == 0, F::Z));
}

// N and Z from a value, V cleared: moves and logic operations. C and H unchanged.
template <int Bits>
inline void setMoveFlags(H8S2350Emulator& c, uint32_t v) {
    setFlags(c, F::N | F::Z | F::V, nzFlags<Bits>(v));
}
inline void setMoveFlags(H8S2350Emulator& c, uint32_t v, int bits) {
    if (bits == 8)
        setMoveFlags<8>(c, v);
    else if (bits == 16)
        setMoveFlags<16>(c, v);
    else
        setMoveFlags<32>(c, v);
}

// The carry into (borrow from) bit Bits - 4 of d + s or d - s with result r is that bit of
// d ^ s ^ r: the H flag, moved to its place.
template <int Bits>
inline uint8_t halfFlag(uint32_t d, uint32_t s, uint32_t r) {
    return static_cast<uint8_t>(((d ^ s ^ r) >> (Bits - 8)) & F::H);
}

// d + s and d - s within the width, with the flag bits H, N, Z, V, C they give as the manual
// defines ADD, SUB and CMP: the rule, one bit at a time.
template <int Bits>
inline uint32_t addFlagsByRule(uint32_t d, uint32_t s, uint8_t& bits) {
    constexpr uint32_t m = widthMask(Bits);
    using Wide = std::conditional_t<Bits == 32, uint64_t, uint32_t>;  // holds the carry out
    d &= m;
    s &= m;
    const Wide wide = static_cast<Wide>(d) + s;
    const uint32_t r = static_cast<uint32_t>(wide) & m;
    const uint32_t overflow = ~(d ^ s) & (d ^ r);
    bits = static_cast<uint8_t>(halfFlag<Bits>(d, s, r) | nzFlags<Bits>(r) | ((overflow >> (Bits - 2)) & F::V) |
                                static_cast<uint8_t>(wide >> Bits));
    return r;
}
template <int Bits>
inline uint32_t subFlagsByRule(uint32_t d, uint32_t s, uint8_t& bits) {
    constexpr uint32_t m = widthMask(Bits);
    d &= m;
    s &= m;
    const uint32_t r = (d - s) & m;
    const uint32_t overflow = (d ^ s) & (d ^ r);
    bits = static_cast<uint8_t>(halfFlag<Bits>(d, s, r) | nzFlags<Bits>(r) | ((overflow >> (Bits - 2)) & F::V) |
                                flagIf(d < s, F::C));
    return r;
}

// The same from the host's own flags where the host is x86-64: its add and sub of the width
// give carry (borrow), zero, sign and overflow as the manual defines C, Z, N and V, and for
// bytes its auxiliary carry (out of bit 3) is H. LAHF puts CF, AF, ZF, SF in bits 0, 4, 6, 7
// of AH; SETO gives OF. Words and longwords take H by the rule (the carry out of bit 11 or 27).
#if defined(__x86_64__)
// C, Z, N and (for bytes) H by the AH that LAHF gives: one look-up in place of moving the
// bits one by one.
constexpr std::array<uint8_t, 256> makeHostFlags(bool withHalfCarry) {
    std::array<uint8_t, 256> table{};
    for (unsigned ah = 0; ah < 256; ++ah)
        table[ah] = static_cast<uint8_t>((ah & F::C) | ((ah >> 4) & (F::Z | F::N)) | (withHalfCarry ? ah & F::H : 0));
    return table;
}
inline constexpr std::array<uint8_t, 256> kHostByteFlags = makeHostFlags(true);
inline constexpr std::array<uint8_t, 256> kHostWideFlags = makeHostFlags(false);

template <int Bits, bool Subtract>
[[gnu::always_inline]] inline uint32_t hostFlags(uint32_t d, uint32_t s, uint8_t& bits) {
    using T = std::conditional_t<Bits == 8, uint8_t, std::conditional_t<Bits == 16, uint16_t, uint32_t>>;
    T r = static_cast<T>(d);
    uint64_t ax;
    uint8_t of;
    if constexpr (Subtract)
        asm("sub %[s], %[r]\n\tlahf\n\tseto %[of]"
            : [r] "+q"(r), "=&a"(ax), [of] "=q"(of)
            : [s] "q"(static_cast<T>(s))
            : "cc");
    else
        asm("add %[s], %[r]\n\tlahf\n\tseto %[of]"
            : [r] "+q"(r), "=&a"(ax), [of] "=q"(of)
            : [s] "q"(static_cast<T>(s))
            : "cc");
    const std::size_t ah = (ax >> 8) & 0xFF;
    if constexpr (Bits == 8)
        bits = static_cast<uint8_t>(kHostByteFlags[ah] | (static_cast<uint32_t>(of) << 1));
    else
        bits = static_cast<uint8_t>(kHostWideFlags[ah] | halfFlag<Bits>(d, s, r) |
                                    (static_cast<uint32_t>(of) << 1));
    return r;
}
template <int Bits>
inline uint32_t addFlags(uint32_t d, uint32_t s, uint8_t& bits) {
    return hostFlags<Bits, false>(d, s, bits);
}
template <int Bits>
inline uint32_t subFlags(uint32_t d, uint32_t s, uint8_t& bits) {
    return hostFlags<Bits, true>(d, s, bits);
}
#else
template <int Bits>
inline uint32_t addFlags(uint32_t d, uint32_t s, uint8_t& bits) {
    return addFlagsByRule<Bits>(d, s, bits);
}
template <int Bits>
inline uint32_t subFlags(uint32_t d, uint32_t s, uint8_t& bits) {
    return subFlagsByRule<Bits>(d, s, bits);
}
#endif

// ADD, SUB and CMP of s on the field of a register word that an operation of the width
// changes in place: the byte at bit Shift (0 for RnL, 8 for RnH) or, with Bits 16, the low
// word (Rn). Returns the register word with the field replaced by the result (CMP: as it
// was) and every other bit kept; `bits` gets H, N, Z, V, C as addFlags and subFlags give them.
enum class FieldOp { Add, Sub, Cmp };
template <int Bits, unsigned Shift, FieldOp Op>
[[gnu::always_inline]] inline uint32_t fieldOpFlags(uint32_t word, uint32_t s, uint8_t& bits) {
    static_assert((Bits == 8 && (Shift == 0 || Shift == 8)) || (Bits == 16 && Shift == 0), "a field in place");
#if defined(__x86_64__)
    [[maybe_unused]] const uint32_t d = word;
    uint64_t ax;
    uint8_t of;
    // The high byte has no REX form: both operands then stay in A-D (A holds LAHF's result).
#define H8S_FIELD_ASM(insn, source, field)                                                       \
    asm(insn " %" source "[s], %" field "[r]\n\tlahf\n\tseto %[of]"                             \
        : [r] "+Q"(word), "=&a"(ax), [of] "=q"(of)                                               \
        : [s] "Qi"(s)                                                                            \
        : "cc")
    if constexpr (Bits == 16) {
        if constexpr (Op == FieldOp::Add)
            H8S_FIELD_ASM("add", "w", "w");
        else if constexpr (Op == FieldOp::Sub)
            H8S_FIELD_ASM("sub", "w", "w");
        else
            H8S_FIELD_ASM("cmp", "w", "w");
    } else if constexpr (Shift == 8) {
        if constexpr (Op == FieldOp::Add)
            H8S_FIELD_ASM("add", "b", "h");
        else if constexpr (Op == FieldOp::Sub)
            H8S_FIELD_ASM("sub", "b", "h");
        else
            H8S_FIELD_ASM("cmp", "b", "h");
    } else {
        if constexpr (Op == FieldOp::Add)
            H8S_FIELD_ASM("add", "b", "b");
        else if constexpr (Op == FieldOp::Sub)
            H8S_FIELD_ASM("sub", "b", "b");
        else
            H8S_FIELD_ASM("cmp", "b", "b");
    }
#undef H8S_FIELD_ASM
    const std::size_t ah = (ax >> 8) & 0xFF;
    if constexpr (Bits == 8) {
        bits = static_cast<uint8_t>(kHostByteFlags[ah] | (static_cast<uint32_t>(of) << 1));
    } else {
        // H by the rule: the carry into bit 12, bit 12 of d ^ s ^ (d op s).
        const uint32_t r = Op == FieldOp::Add ? d + s : d - s;
        bits = static_cast<uint8_t>(kHostWideFlags[ah] | (((d ^ s ^ r) >> 8) & F::H) |
                                    (static_cast<uint32_t>(of) << 1));
    }
    return word;
#else
    constexpr uint32_t m = widthMask(Bits) << Shift;
    const uint32_t d = (word & m) >> Shift;
    const uint32_t r = Op == FieldOp::Add ? addFlagsByRule<Bits>(d, s, bits) : subFlagsByRule<Bits>(d, s, bits);
    return Op == FieldOp::Cmp ? word : (word & ~m) | (r << Shift);
#endif
}

// d + s: H, N, Z, V, C as the manual defines ADD, written at once. Returns the result within
// the width.
template <int Bits>
inline uint32_t addWithFlags(H8S2350Emulator& c, uint32_t d, uint32_t s) {
    uint8_t bits;
    const uint32_t r = addFlags<Bits>(d, s, bits);
    setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
    return r;
}
inline uint32_t addWithFlags(H8S2350Emulator& c, uint32_t d, uint32_t s, int bits) {
    if (bits == 8) return addWithFlags<8>(c, d, s);
    if (bits == 16) return addWithFlags<16>(c, d, s);
    return addWithFlags<32>(c, d, s);
}

// d - s: H, N, Z, V, C as the manual defines SUB and CMP, written at once. Returns the result
// within the width.
template <int Bits>
inline uint32_t subWithFlags(H8S2350Emulator& c, uint32_t d, uint32_t s) {
    uint8_t bits;
    const uint32_t r = subFlags<Bits>(d, s, bits);
    setFlags(c, F::H | F::N | F::Z | F::V | F::C, bits);
    return r;
}
inline uint32_t subWithFlags(H8S2350Emulator& c, uint32_t d, uint32_t s, int bits) {
    if (bits == 8) return subWithFlags<8>(c, d, s);
    if (bits == 16) return subWithFlags<16>(c, d, s);
    return subWithFlags<32>(c, d, s);
}

// ---- Plain memory in one go: what the byte accesses would do, without taking them one by one.

// The printable-text detector's steps over the N bytes of v (high byte first) written from
// the 24-bit address a up, in closed form. A byte continues the run only at the address the
// run is at, and each byte's address is one past the one before: within the store only the
// first byte can continue an earlier run (and complete it, reported as its step would). At
// the end the run is at the last printable byte, of length 1 if that is the last byte and 0
// otherwise (N > 1); with no printable byte its address stays and its length is 0.
template <uint32_t N>
[[gnu::always_inline]] inline void textDetectorSteps(H8S2350Emulator& c, uint32_t a, uint32_t v) {
    // Bit 7 of each byte lane of `printable` is set where the byte is 0x20-0x7E: at least 0x20
    // (0x80 + b - 0x20 keeps bit 7, for b below 0x80), not 0x7F (b + 1 does not reach bit 7)
    // and not 0x80 or above. No lane borrows from or carries into the next.
    constexpr uint32_t lanes = N == 4 ? 0xFFFFFFFFu : (1u << (8 * N)) - 1;
    constexpr uint32_t high = 0x80808080u & lanes, ones = 0x01010101u & lanes, low = 0x7F7F7F7Fu & lanes;
    const uint32_t x = v & lanes;
    const uint32_t printable = ((x | high) - (0x20202020u & lanes)) & ~x & ~((x & low) + ones) & high;
    if (printable == 0) {
        c.asciiRunLength = 0;
        return;
    }
    const bool firstPrintable = (printable >> (8 * N - 1)) & 1;  // the byte at a (the high byte)
    uint32_t firstLength = 1;
    if (firstPrintable && c.asciiRunAddress == a) {
        firstLength = c.asciiRunLength + 1;
        if (firstLength == 8 && c.verbose) [[unlikely]]
            c.reportTextRun(a);
    }
    // The last printable byte is the lowest printable lane.
    const uint32_t last = N - 1 - (static_cast<uint32_t>(__builtin_ctz(printable)) >> 3);
    c.asciiRunAddress = a + last;
    c.asciiRunLength = last == N - 1 ? (N == 1 ? firstLength : 1) : 0;
}

// The N-byte store of v (high byte first) at the 24-bit address a (bit 0 cleared for a word
// or longword), as its N byte writes would make it, when they are plain cpu_ram with no
// write hook, the forensic watch not due and room in the timing record: the writes recorded
// in order, the text detector, the last write, the bytes. False, with nothing done, when the
// byte path must be taken. The bus's own word and longword stores and the stack's
// return-address push take it too.
template <uint32_t N>
[[gnu::always_inline]] inline bool storePlainRam(H8S2350Emulator& c, uint32_t a, uint32_t v) {
    if constexpr (N > 1) a &= ~1u;
    if (c.write8Hook || c.stackWatchDue() || !c.plainRamSpan(a, N)) return false;
    const bool recording = c.recordingAccesses();
    if (recording && !c.recordRoom(N)) return false;
    if (recording) c.recordPlainBytes(a, N, true);
    textDetectorSteps<N>(c, a, v);
    uint8_t* cell = &c.cpu_ram[a - H8S2350Emulator::kCpuRamBase];
#pragma GCC unroll 4
    for (uint32_t i = 0; i < N; ++i) cell[i] = static_cast<uint8_t>(v >> (8 * (N - 1 - i)));
    c.lastWrite = BusWriteRecord{a + N - 1, static_cast<uint8_t>(v), 1, true};
    return true;
}

// The same for cpu_ram and the on-chip RAM at 0xFFF400-0xFFFBFF, whose byte writes are not
// recorded (on-chip) and pass neither the text detector nor the forensic watch: each leaves
// itself as the last write. For the MOV forms' one store alone: each store made here is
// counted in plainStores, which tells the quiet loop that the instruction changed nothing a
// step's entry looks at.
template <uint32_t N>
[[gnu::always_inline]] inline bool storePlain(H8S2350Emulator& c, uint32_t a, uint32_t v) {
    using E = H8S2350Emulator;
    if constexpr (N > 1) a &= ~1u;
    if (a - E::kCpuRamBase <= E::kCpuRamWindow - N) [[likely]] {
        if (!storePlainRam<N>(c, a, v)) return false;
        ++c.plainStores;
        return true;
    }
    if (a - E::kInternalRamBase <= E::kInternalRamWindow - N) {
        if (c.busWatchesOn || c.write8Hook) return false;
        uint8_t* cell = &c.onchip_ram[a - E::kInternalRamBase];
#pragma GCC unroll 4
        for (uint32_t i = 0; i < N; ++i) cell[i] = static_cast<uint8_t>(v >> (8 * (N - 1 - i)));
        c.lastWrite = BusWriteRecord{a + N - 1, static_cast<uint8_t>(v), 1, true};
        ++c.plainStores;
        return true;
    }
    return false;
}

// The N bytes at the 24-bit address a (bit 0 cleared for a word or longword) as their byte
// reads through fetch() give them, when none of them is one of the instruction's own bytes,
// no read hook or bus watch is on, and they are plain cpu_ram or the flash array in
// read-array mode (their reads recorded, given room: ascending, or Descending from the
// highest byte) or the on-chip RAM at 0xFFF400-0xFFFBFF (on-chip: not recorded). The value
// big-endian in v. False, with nothing done, when the byte path must be taken.
template <uint32_t N, bool Descending = false>
[[gnu::always_inline]] inline bool loadPlain(H8S2350Emulator& c, uint32_t a, uint32_t& v) {
    using E = H8S2350Emulator;
    if constexpr (N > 1) a &= ~1u;
    if (c.read8Hook || c.busWatchesOn || a - c.fetchWindowStart < c.fetchWindowLength || c.fetchWindowStart - a < N)
        return false;
    const uint8_t* cell;
    bool recorded = true;
    if (a - E::kCpuRamBase <= E::kCpuRamWindow - N) {
        if (a - E::kCpuRamBase + N > c.cpu_ram.size()) return false;
        cell = &c.cpu_ram[a - E::kCpuRamBase];
    } else if (a <= 0x100000u - N) {
        const auto& image = c.flashChip.image;
        if (a + N > image.size() || c.flashChip.mode != FlashMode::ReadArray) return false;
        cell = &image[a];
    } else if (a - E::kInternalRamBase <= E::kInternalRamWindow - N) {
        cell = &c.onchip_ram[a - E::kInternalRamBase];
        recorded = false;
    } else {
        return false;
    }
    if (recorded && c.recordingAccesses()) {
        if (!c.recordRoom(N)) return false;
        if constexpr (Descending)
            c.recordPlainBytesDescending(a, N, false);
        else
            c.recordPlainBytes(a, N, false);
    }
    uint32_t value = 0;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < N; ++i) value = (value << 8) | cell[i];
    v = value;
    return true;
}

// ---- The stack in plain cpu_ram: the return-address frames of JSR, BSR and RTS in one go.

// Set once the first 24-bit return-address pop has been reported (stack_frames.cpp).
extern bool firstReturnPopReported;

// A return address that a pop may hand back: flash, the DRAM code region or on-chip memory.
inline bool validReturnAddress(uint32_t a) {
    return a < 0x100000 || (a >= 0x400000 && a <= 0x47FFFF) || a >= 0xFFF400;
}

// recordFrameOp(kind, value, before, after) for 24-bit SP values: the frame ring's entry
// written here while SP is where the previous frame operation left it (or the gap has been
// reported, or there was none); a gap to report goes to recordFrameOp.
[[gnu::always_inline]] inline void noteFrameOp(H8S2350Emulator& c, uint8_t kind, uint32_t value, uint32_t before,
                                               uint32_t after) {
    if (!c.spGapReported && c.lastFrameSp != 0xFFFFFFFF && c.lastFrameSp != before) [[unlikely]] {
        c.recordFrameOp(kind, value, before, after);
        return;
    }
    c.lastFrameSp = after;
    const uint64_t n = c.frameRingCounter;
    c.frameRing[n % H8S2350Emulator::kRingEntries] = {c.pc, before, after, value, n, kind};
    c.frameRingCounter = n + 1;
}

// push24(ret): the zero byte and the 24-bit address below SP (a longword store: at the even
// address when SP is odd). In one go when the four bytes lie in plain cpu_ram (where the
// stack address is the bus address), else through push24.
[[gnu::always_inline]] inline void pushReturnAddress(H8S2350Emulator& c, uint32_t ret) {
    const uint32_t before = c.sp;
    const uint32_t s = (before - 4) & 0xFFFFFF;
    if (wordAddress(s) - H8S2350Emulator::kCpuRamBase <= H8S2350Emulator::kCpuRamWindow - 4 &&
        storePlainRam<4>(c, s, ret & 0xFFFFFF)) [[likely]] {
        c.setSP24(s);
        noteFrameOp(c, 1, ret, before, s);
        c.m_cycles += 4;
        return;
    }
    c.push24(ret);
}

// pop24(): in one go when the four bytes at SP (at the even address when SP is odd) lie in
// plain cpu_ram, the first pop has been reported and the address is one to return to, else
// through pop24.
[[gnu::always_inline]] inline uint32_t popReturnAddress(H8S2350Emulator& c) {
    const uint32_t before = c.sp;
    const uint32_t at = wordAddress(before);
    if (at - H8S2350Emulator::kCpuRamBase <= H8S2350Emulator::kCpuRamWindow - 4 && firstReturnPopReported &&
        !c.read8Hook && c.plainRamSpan(at, 4) && (!c.recordingAccesses() || c.recordRoom(4))) [[likely]] {
        const uint8_t* cell = &c.cpu_ram[at - H8S2350Emulator::kCpuRamBase];
        const uint32_t address =
            (static_cast<uint32_t>(cell[1]) << 16) | (static_cast<uint32_t>(cell[2]) << 8) | cell[3];
        if (validReturnAddress(address)) [[likely]] {
            if (c.recordingAccesses()) c.recordPlainBytes(at, 4, false);
            const uint32_t after = (before + 4) & 0xFFFFFF;
            c.setSP24(after);
            noteFrameOp(c, 0, address, before, after);
            c.m_cycles += 4;
            return address;
        }
    }
    return c.pop24();
}

// Bcc condition by its 4-bit field, as a rule on the flags.
constexpr bool conditionRule(uint8_t flags, unsigned cond) {
    const bool C = flags & F::C, V = flags & F::V, Z = flags & F::Z, N = flags & F::N;
    switch (cond & 0xF) {
        case 0x0: return true;
        case 0x1: return false;
        case 0x2: return !C && !Z;
        case 0x3: return C || Z;
        case 0x4: return !C;
        case 0x5: return C;
        case 0x6: return !Z;
        case 0x7: return Z;
        case 0x8: return !V;
        case 0x9: return V;
        case 0xA: return !N;
        case 0xB: return N;
        case 0xC: return N == V;
        case 0xD: return N != V;
        case 0xE: return !Z && N == V;
        default: return Z || N != V;
    }
}

// The rule tabulated: bit f of entry cond tells whether the condition holds when the flags'
// low nibble (N Z V C) is f.
constexpr std::array<uint16_t, 16> makeConditionTable() {
    std::array<uint16_t, 16> table{};
    for (unsigned cond = 0; cond < 16; ++cond)
        for (unsigned f = 0; f < 16; ++f)
            if (conditionRule(static_cast<uint8_t>(f), cond))
                table[cond] = static_cast<uint16_t>(table[cond] | (1u << f));
    return table;
}
inline constexpr std::array<uint16_t, 16> kConditionTable = makeConditionTable();

// Bcc condition by its 4-bit field: one table look-up, no branch.
inline bool conditionHolds(uint8_t flags, unsigned cond) { return (kConditionTable[cond & 0xF] >> (flags & 0xF)) & 1; }

// Bound handlers with a partner each (a trusting twin, or the handler itself), found by the
// handler's address in a few steps of an open-address table of Slots (at least twice the
// count given, a power of two).
template <std::size_t Slots>
class HandlerTwins {
public:
    HandlerTwins(const InstructionHandler* from, const InstructionHandler* to, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!from[i]) continue;
            std::size_t slot = slotOf(from[i]);
            while (m_slots[slot].from) slot = (slot + 1) % Slots;
            m_slots[slot] = {from[i], to[i]};
        }
    }
    // The partner of a bound handler, nullptr for any other handler.
    InstructionHandler twinOf(InstructionHandler h) const {
        if (!h) return nullptr;
        for (std::size_t slot = slotOf(h);; slot = (slot + 1) % Slots) {
            if (m_slots[slot].from == h) return m_slots[slot].to;
            if (!m_slots[slot].from) return nullptr;
        }
    }

private:
    static_assert((Slots & (Slots - 1)) == 0, "a power of two");
    static std::size_t slotOf(InstructionHandler h) {
        return static_cast<std::size_t>((reinterpret_cast<uintptr_t>(h) * 0x9E3779B97F4A7C15ull) >> 40) % Slots;
    }
    struct Slot {
        InstructionHandler from = nullptr, to = nullptr;
    };
    std::array<Slot, Slots> m_slots{};
};

// The handler the decode cache binds for a shift or rotate by its two bytes: the one of its
// row and register field, or executeShiftGroup for bytes that name no row.
InstructionHandler shiftGroupHandlerFor(uint8_t first, uint8_t second);

// The handler the decode cache binds for a register bit operation (67, 70, 71, 73-77): the
// one of its opcode, which runs executeRegisterBitOp's code with the opcode fixed.
InstructionHandler registerBitOpHandlerFor(uint8_t opcode);

// The handler the step loop's table binds for ADD.B #imm (first bytes 80-8F): the one of its
// first byte, which hands anything else (the 00-prefixed forms) to executeAddByteImmediate.
InstructionHandler addByteImmediateHandlerFor(uint8_t opcode);

// The handler the decode cache binds for MOV.L ERs,ERd: the one of its register pair, which
// runs executeMovLongRegister's code with the registers fixed.
InstructionHandler movLongRegisterHandlerFor(uint8_t source, uint8_t destination);

// The handler the decode cache binds for MOV.B Rs,Rd (opcode 0C) and MOV.W Rs,Rd (0D) by
// the second byte: the one of its register pair, which hands bytes that did not choose it to
// executeMovByteRegister or executeMovWordRegister; nullptr for any other opcode.
InstructionHandler movRegisterHandlerFor(uint8_t opcode, uint8_t second);

// The handler the decode cache binds for ADD.L ERs,ERd and INC.B Rd (opcode 0A) by the
// second byte, which hands bytes that did not choose it to executeAddLongOrIncByte.
InstructionHandler addLongOrIncByteHandlerFor(uint8_t second);

// The handler the decode cache binds for OR.L, XOR.L and AND.L ERs,ERd (the 01 F0 form 0x12)
// by the record: the one of its operation and register pair; executePrefix01 for any other
// record.
InstructionHandler logicLongHandlerFor(const DecodedInstruction& d);

// The handler the decode cache binds for SUBS and DEC (opcode 1B) by the record: the one of
// its sub-code and register field, executeSubsDec for an illegal sub-code.
InstructionHandler subsDecHandlerFor(const DecodedInstruction& d);

// The handler the decode cache binds for a MOV.L memory form (01 00 xx ...) by its bytes and
// length: the one of its addressing form and direction for @ERn, @ERn+/@-ERn, @(d:16,ERn),
// @aa:16 and @aa:32, which hands bytes of any other form to executeMovLongMemory;
// executeMovLongMemory for the rest.
InstructionHandler movLongMemoryHandlerFor(const uint8_t* bytes, uint32_t size);

// The handler the decode cache binds for a MOV.B or MOV.W through a pointer register (first
// bytes 68, 69, 6C, 6D, 6E, 6F) or with an absolute address (6A, 6B: @aa:16 and @aa:32)
// given the family handler h chosen for it: the one of its family and direction (and address
// length) when the bytes are of that form and the length its own; h for any other handler or
// bytes.
InstructionHandler pointerMoveHandlerFor(InstructionHandler h, const uint8_t* bytes, uint32_t size);
// The twin of such a bound form, which trusts its decode cache entry; any other handler as it is.
InstructionHandler trustedPointerMoveHandler(InstructionHandler h);

// The bound handlers of the families above (one shift row, one register bit opcode, one ADD.B
// #imm first byte, one MOV.L register pair): each works on registers alone.
bool isShiftRowHandler(InstructionHandler h);
bool isRegisterBitOpRowHandler(InstructionHandler h);
bool isAddByteImmediateRowHandler(InstructionHandler h);
bool isMovLongRegisterPairHandler(InstructionHandler h);
// The bound MOV.B and MOV.W register pairs; each works on registers alone.
bool isMovRegisterPairHandler(InstructionHandler h);
// The bound SUBS and DEC forms (legal sub-codes only); each works on registers alone.
bool isSubsDecFormHandler(InstructionHandler h);
// The bound ADD.L ERs,ERd and INC.B forms; each works on registers alone.
bool isAddLongOrIncByteFormHandler(InstructionHandler h);
// The bound OR.L, XOR.L and AND.L register forms; each works on registers alone.
bool isLogicLongFormHandler(InstructionHandler h);
// The MOV.L stores to memory in their trusting twins: each makes its one store (in one go
// where storePlain can) and changes nothing else but the registers, the flags and the time.
bool isMovLongStoreFormHandler(InstructionHandler h);

// The twin of a bound handler that trusts its decode cache entry: it runs only while the
// fetch window holds the bytes that chose it, so it checks nothing. Any other handler (and an
// ADD.B #imm handler reached by another first byte) is handed back as it is.
// trustedBoundHandler hands back the twins of every bound form that has one (the shift rows,
// the MOV.B and MOV.W register pairs, ADD.L ERs,ERd and INC.B, the MOV.L memory forms); each
// of the others those of its own forms alone.
InstructionHandler trustedBoundHandler(InstructionHandler h);
InstructionHandler trustedMovLongMemoryHandler(InstructionHandler h);
InstructionHandler trustedMovRegisterPairHandler(InstructionHandler h);
InstructionHandler trustedAddLongOrIncByteHandler(InstructionHandler h);
InstructionHandler trustedAddByteImmediateHandler(InstructionHandler h, uint8_t firstByte);

// The handler a decode cache entry binds, with the fetch window on, for the instruction of
// record d and bytes whose fill chose handler h: the form of its encoding that trusts the
// entry (its window always holds these bytes, its record is d) where there is one, else h.
InstructionHandler trustedFormFor(InstructionHandler h, const DecodedInstruction& d, const uint8_t* bytes);
// The trusted forms of the register arithmetic (ADD, SUB, CMP, ADDS, INC, DEC.B by register
// pair, CMP.L, the 17 group, the 79 and 7A immediate groups) and of the register bit
// operations (67, 70, 71, 73-77); nullptr where the encoding has none.
InstructionHandler trustedArithmeticForm(InstructionHandler h, const DecodedInstruction& d, const uint8_t* bytes);
InstructionHandler trustedBitOpForm(InstructionHandler h, const DecodedInstruction& d);
// The trusted forms of OR, XOR, AND on byte and word registers and with a byte immediate.
InstructionHandler trustedLogicForm(InstructionHandler h, const DecodedInstruction& d, const uint8_t* bytes);

// Process-wide switch VQ4K_BITPROBE (read at first use): the bit-group probe lines.
bool bitProbeEnabled();

}  // namespace h8s_exec

}  // namespace mcu

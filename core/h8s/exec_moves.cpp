// Data moves: MOV.B, MOV.W and MOV.L between registers, with immediates and with memory in
// every addressing mode (register indirect, post-increment, pre-decrement, 16- and 32-bit
// displacement, 8-, 16- and 32-bit absolute), including the 01-prefixed longword forms.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/h8s/exec_common.h"

using namespace mcu;
using namespace h8s_exec;
using E = H8S2350Emulator;

namespace {

// Extra states of the word moves 69 and 6F by the address they touch.
uint32_t wordMoveExtraStates(uint32_t address) {
    // This range has to be tested first: it lies above 0x0FFFFF, so 0xF80010 would otherwise fall
    // through to the last test and cost 2 states instead of 0.
    if (address >= 0xF80000 && address <= 0xF81FFF) return 0;
    // The whole top page counts as one extra state, so 0xFFEC00 gives 1. What remains above
    // 0x0FFFFF, such as 0x200000, costs 2, and 0x0FFFFF itself still costs nothing.
    if (((address >> 16) & 0xFF) == 0xFF) return 1;
    if (address > 0x0FFFFF) return 2;
    return 0;
}

// Data loads go through the same fetch that the handlers use for instruction bytes, so a load and
// an instruction read at one address take the same path.
uint8_t loadByte(H8S2350Emulator& c, uint32_t address) { return fetch(c, address); }
uint16_t loadWord(H8S2350Emulator& c, uint32_t address) { return fetchWord(c, wordAddress(address)); }

// A byte move between register d and memory: load (store false) or store; move flags.
uint8_t moveByte(H8S2350Emulator& c, bool store, unsigned d, uint32_t address) {
    // Masking here lets callers pass a raw register value or a sign-extended address whose top
    // byte is set.
    address &= 0xFFFFFF;
    uint8_t v;
    if (store) {
        // The register is read here, not by the caller, so a caller that changed the pointer
        // register first stores the changed byte when both are the same register. The
        // pre-decrement form of 6C depends on this.
        v = getByteReg(c, d);
        c.writeByte(address, v);
    } else {
        v = loadByte(c, address);
        setByteReg(c, d, v);
    }
    // Loads and stores share this step: the flags come from the value moved, whichever way it
    // went. The value is returned as well, because the callers print it in their trace lines.
    setMoveFlags(c, v, 8);
    return v;
}

// The word counterpart of moveByte. The address is passed through wordAddress before either
// direction uses it, and the store uses writeWordSplit, so callers may hand in an unaligned or
// unmasked address. As in moveByte, the source register is read at the moment of the store, after
// any pointer update by the caller.
uint16_t moveWord(H8S2350Emulator& c, bool store, unsigned d, uint32_t address) {
    address = wordAddress(address);
    uint16_t v;
    if (store) {
        v = getWordReg(c, d);
        c.writeWordSplit(address, v);
    } else {
        v = loadWord(c, address);
        setWordReg(c, d, v);
    }
    setMoveFlags(c, v, 16);
    return v;
}

}  // namespace

// Takes both register fields from the second instruction byte, read afresh through fetch rather
// than from the decoded record. That makes it the fallback for the bound pair handlers when their
// fixed second byte no longer applies.
bool E::executeMovByteRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    // The high nibble is the source and the low nibble the destination: 0x1A gives s = 1 and d =
    // 0xA. The low three bits of a field are the register number, so d here is register 2, and the
    // full four-bit field picks the half.
    const unsigned s = b >> 4, d = b & 0x0F;
    const uint8_t v = getByteReg(c, s);
    setByteReg(c, d, v);
    setMoveFlags(c, v, 8);
    H8S_TRACE("[EXECUTE] 0x%06X: MOV.B R%d%c,R%d%c = 0x%02X\n", a, s & 7, byteRegHalf(s), d & 7, byteRegHalf(d), v);
    return true;
}

// Works like the byte form, but the four-bit fields select 16-bit registers. The trace line
// derives the register prefix from the full field and the number from its low three bits.
bool E::executeMovWordRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const unsigned s = b >> 4, d = b & 0x0F;
    const uint16_t v = getWordReg(c, s);
    setWordReg(c, d, v);
    setMoveFlags(c, v, 16);
    H8S_TRACE("[EXECUTE] 0x%06X: MOV.W %s%d,%s%d = 0x%04X\n", a, wordRegPrefix(s), s & 7, wordRegPrefix(d), d & 7, v);
    return true;
}

namespace {

// MOV.B Rs,Rd (Word false) and MOV.W Rs,Rd (Word true) with the second byte (source field
// in bits 7-4, destination in bits 3-0) fixed.
template <bool Word, unsigned Second>
bool movRegisterPair(const DecodedInstruction& insn, H8S2350Emulator& c) {
    // Both fields are compile-time constants, so each instantiation names its two registers
    // directly and reads no instruction byte.
    constexpr unsigned s = Second >> 4, d = Second & 0x0F;
    if constexpr (Word) {
        const uint16_t v = getWordReg(c, s);
        setWordReg(c, d, v);
        setMoveFlags<16>(c, v);
        H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: MOV.W %s%d,%s%d = 0x%04X\n", insnAddress(c, insn), wordRegPrefix(s),
                              s & 7, wordRegPrefix(d), d & 7, v);
    } else {
        const uint8_t v = getByteReg(c, s);
        setByteReg(c, d, v);
        setMoveFlags<8>(c, v);
        H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: MOV.B R%d%c,R%d%c = 0x%02X\n", insnAddress(c, insn), s & 7,
                              byteRegHalf(s), d & 7, byteRegHalf(d), v);
    }
}

// The bound pair: bytes that did not choose it (the window elsewhere, or another second
// byte) go to the general handler, which reads them as the bus gives them.
template <bool Word, unsigned Second>
bool movRegisterPairHandler(const DecodedInstruction& insn, H8S2350Emulator& c) {
    // Only the second byte is compared, since the general handlers also take nothing else from the
    // instruction. The window test comes first because fetchWindowBytes may be indexed only when
    // the window covers both bytes.
    if (!windowHolds(c, insnAddress(c, insn), 2) || c.fetchWindowBytes[1] != Second)
        return Word ? E::executeMovWordRegister(insn, c) : E::executeMovByteRegister(insn, c);
    return movRegisterPair<Word, Second>(insn, c);
}

// Its twin for a decode cache entry whose fetch window always holds the bytes that chose it.
template <bool Word, unsigned Second>
bool movRegisterPairTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return movRegisterPair<Word, Second>(insn, c);
}

// By word * 256 + second byte.
template <bool Trusted, std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeMovRegisterPairHandlers(std::index_sequence<K...>) {
    // K carries both template arguments: K = 282 is 256 + 0x1A, which gives the word move with
    // second byte 0x1A. Both tables are built from the same sequence, so a handler and its twin
    // share an index.
    if constexpr (Trusted)
        return {&movRegisterPairTrusted<(K >= 256), K % 256>...};
    else
        return {&movRegisterPairHandler<(K >= 256), K % 256>...};
}
// Filled at compile time with one instantiation per opcode and second byte. movRegisterHandlerFor
// uses the same index formula, so the two must change together.
constexpr std::array<InstructionHandler, 512> kMovRegisterPairHandlers =
    makeMovRegisterPairHandlers<false>(std::make_index_sequence<512>{});
// Must keep the order of the table above, because the twins are paired by position.
constexpr std::array<InstructionHandler, 512> kMovRegisterPairTrusted =
    makeMovRegisterPairHandlers<true>(std::make_index_sequence<512>{});

// The bound pairs with their twins (a decode cache fill asks for every handler it binds).
const HandlerTwins<1024>& movRegisterPairTwins() {
    // A function-local static is built once, on the first call, and every later query reuses it.
    static const HandlerTwins<1024> twins(kMovRegisterPairHandlers.data(), kMovRegisterPairTrusted.data(),
                                          kMovRegisterPairHandlers.size());
    return twins;
}

}  // namespace

// Picks the bound handler from the first two instruction bytes: 0x0C selects the byte half of the
// table and 0x0D the word half, so 0x0D with 0x1A gives entry 282. Other opcodes give nullptr,
// which the caller has to test for before binding.
InstructionHandler h8s_exec::movRegisterHandlerFor(uint8_t opcode, uint8_t second) {
    if (opcode == 0x0C) return kMovRegisterPairHandlers[second];
    if (opcode == 0x0D) return kMovRegisterPairHandlers[256 + second];
    return nullptr;
}

// A null handler is answered with false before the twin lookup is asked.
bool h8s_exec::isMovRegisterPairHandler(InstructionHandler h) { return h && movRegisterPairTwins().twinOf(h); }

// Swaps a bound pair handler for its twin. A handler without a twin comes back unchanged, and null
// comes back as null, so the result can replace the argument without a further test.
InstructionHandler h8s_exec::trustedMovRegisterPairHandler(InstructionHandler h) {
    if (InstructionHandler twin = h ? movRegisterPairTwins().twinOf(h) : nullptr) return twin;
    return h;
}

namespace {

// MOV.L ERs,ERd by the record's register fields, run-time or constant.
template <class SourceReg, class DestinationReg>
bool movLongRegister(const DecodedInstruction& insn, H8S2350Emulator& c, SourceReg source, DestinationReg destination) {
    const uint32_t a = insnAddress(c, insn);
    // The mask keeps the index within the eight ER registers. When the arguments are integral
    // constants, it folds away and the registers are fixed at compile time.
    const unsigned s = source & 7u, d = destination & 7u;
    const uint32_t v = c.er[s];
    setLongReg(c, d, v);
    setMoveFlags<32>(c, v);
    // The longword register move adds its own 2 cycles, whereas the byte and word register moves
    // above add none.
    c.m_cycles += 2;
    H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: MOV.L ER%d,ER%d -> 0x%08X\n", a, s, d, v);
}

// The registers come from the template arguments alone, so the record's operands are ignored and
// no instruction byte is read. It therefore needs no window test, but it must be bound only to an
// instruction with exactly these two registers.
template <unsigned S, unsigned D>
bool movLongRegisterHandler(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return movLongRegister(insn, c, std::integral_constant<unsigned, S>{}, std::integral_constant<unsigned, D>{});
}

// K is source * 8 + destination: K = 29 gives S = 3 and D = 5. movLongRegisterHandlerFor computes
// the same index.
template <std::size_t... K>
constexpr std::array<InstructionHandler, sizeof...(K)> makeMovLongRegisterHandlers(std::index_sequence<K...>) {
    return {&movLongRegisterHandler<K / 8, K % 8>...};
}

constexpr std::array<InstructionHandler, 64> kMovLongRegisterHandlers =
    makeMovLongRegisterHandlers(std::make_index_sequence<64>{});

}  // namespace

// The run-time form: the registers come from the record's operandA (source) and operandB
// (destination), and movLongRegister masks both to three bits.
bool E::executeMovLongRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return movLongRegister(insn, c, unsigned{insn.operandA}, unsigned{insn.operandB});
}

// Compares against each of the 64 table entries. Null and the run-time handler
// executeMovLongRegister match none of them and give false.
bool h8s_exec::isMovLongRegisterPairHandler(InstructionHandler h) {
    for (InstructionHandler pair : kMovLongRegisterHandlers)
        if (pair == h) return true;
    return false;
}

// Only the low three bits of each field count, so source 0x0B with destination 5 gives 3 * 8 + 5 =
// entry 29. The masks also keep the index inside the table for whatever is passed.
InstructionHandler h8s_exec::movLongRegisterHandlerFor(uint8_t source, uint8_t destination) {
    return kMovLongRegisterHandlers[(source & 7u) * 8 + (destination & 7u)];
}

bool E::executeMovByteImmediate(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    // The destination sits in the low nibble of the first byte and the second byte is the
    // immediate: F3 41 puts 0x41 into byte register field 3.
    const unsigned d = fetch(c, a) & 0x0F;
    const uint8_t v = fetch(c, a + 1);
    setByteReg(c, d, v);
    setMoveFlags(c, v, 8);
    H8S_TRACE("[EXECUTE] 0x%06X: MOV.B #0x%02X,R%d%c\n", a, v, d & 7, byteRegHalf(d));
    return true;
}

bool E::executeMovByteAbs8(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    // The 8-bit address selects a byte in the top 256 bytes of the 24-bit space: 0x40 means
    // 0xFFFF40.
    const uint32_t address = 0xFFFF00 + insn.operandB;
    // The direction comes from the opcode here, not from bit 7 of a second byte as in the pointer
    // forms: opcodes from 0x30 up store, lower ones load.
    const bool store = insn.opcode >= 0x30;
    const unsigned d = insn.operandA & 0x0F;
    const uint8_t v = moveByte(c, store, d, address);
    H8S_TRACE("[EXECUTE] 0x%06X: MOV.B %s R%d%c @0x%06X = 0x%02X\n", a, store ? "store" : "load", d & 7, byteRegHalf(d),
              address, v);
    c.m_cycles += 4;
    return true;
}

// Second byte layout: bit 7 is the direction, bits 6-4 the pointer register and bits 3-0 the data
// register. 0x9A stores byte register field 0xA through ER1.
bool E::execute0x68Family(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const bool store = b & 0x80;
    const unsigned p = (b >> 4) & 7, d = b & 0x0F;
    // The address is fixed before the move, so a load that overwrites part of its own pointer
    // register still traces the address it used.
    const uint32_t address = c.er[p] & 0xFFFFFF;
    const uint8_t v = moveByte(c, store, d, address);
    H8S_TRACE("[EXECUTE] 0x%06X: MOV.B %s R%d%c @ER%d (0x%06X) = 0x%02X\n", a, store ? "store" : "load", d & 7,
              byteRegHalf(d), p, address, v);
    c.m_cycles += 4;
    return true;
}

bool E::execute0x69Family(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet())
        std::fprintf(stderr, "[DEBUG-0x69-ENTRY] PC=0x%06X opcode=0x%04X size=%u\n", c.pc, insn.opcode, insn.size);
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const bool store = b & 0x80;
    const unsigned p = (b >> 4) & 7, d = b & 0x0F;
    // The mask matters for the state count below as well as for the access: with 0x12F80010 in the
    // register, the unmasked value would miss the 0xF80000 range and cost 2 extra states instead
    // of 0.
    const uint32_t address = c.er[p] & 0xFFFFFF;
    const uint16_t v = moveWord(c, store, d, address);
    if (store)
        H8S_TRACE("[DECODE] 0x%06X: MOV.W R%d(=0x%04X), @ER%d (addr=0x%06X)\n", a, d & 7, v, p, address);
    else
        H8S_TRACE("[DECODE] 0x%06X: MOV.W @ER%d(addr=0x%06X), R%d = 0x%04X\n", a, p, address, d & 7, v);
    // The states are counted from the address as the register gives it, before moveWord passes it
    // through wordAddress.
    c.m_cycles += 1 + wordMoveExtraStates(address);
    return true;
}

// Splits on the high nibble of the second byte: bit 3 of that nibble is the direction and bit 1
// the long address form. Nibbles 1 and 3 are bit operations on an absolute address and are handed
// on untouched. The data register comes from the record's operandB, not from the byte just
// fetched.
bool E::execute0x6AFamily(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b1 = fetch(c, a + 1);
    const unsigned op = b1 >> 4, d = insn.operandB & 0x0F;
    if (!h8s_trace::quiet()) std::fprintf(stderr, "[DEBUG-0x6A-ENTRY] operation=0x%X dest=0x%X\n", op, d);
    uint32_t address;
    switch (op) {
        case 0x0:
        // Sign extension lets 16 bits reach both ends of the address space: 0x7FFF stays 0x007FFF,
        // while 0x8000 becomes 0xFF8000.
        case 0x8: address = signExtend16(fetchWord(c, a + 2)) & 0xFFFFFF; break;
        case 0x2:
        // The 32-bit address starts at a + 2. Its top byte is skipped because only 24 bits are
        // used, so reading starts at a + 3.
        case 0xA: address = fetch24(c, a + 3); break;
        case 0x1:
        case 0x3: return executeBitAbsolute(insn, c);
        // Raises the illegal instruction exception and still returns true. No register or memory
        // move has been made at this point.
        default:
            std::printf("[ERROR] Unimplemented 0x6A operation 0x%X at PC 0x%06X\n", op, a);
            c.raiseIllegalInstruction();
            return true;
    }
    // Only 0, 2, 8 and 0xA get this far, so the comparison separates the two stores from the two
    // loads.
    const bool store = op >= 8;
    const uint8_t v = moveByte(c, store, d, address);
    H8S_TRACE("[EXECUTE] 0x%06X: MOV.B %s R%d%c @0x%06X:%s = 0x%02X\n", a, store ? "store" : "load", d & 7,
              byteRegHalf(d), address, (op & 2) ? "32" : "16", v);
    return true;
}

// The word version of the 6A family, with the same address forms. It has no bit operations, so
// nibbles 1 and 3 count as illegal here along with the other unlisted values.
bool E::execute0x6BFamily(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b1 = fetch(c, a + 1);
    const unsigned op = b1 >> 4, d = insn.operandB & 0x0F;
    uint32_t address;
    switch (op) {
        case 0x0:
        case 0x8: address = signExtend16(fetchWord(c, a + 2)) & 0xFFFFFF; break;
        case 0x2:
        case 0xA: address = fetch24(c, a + 3); break;
        default:
            std::printf("[ERROR] Unimplemented 0x6B operation 0x%X at PC 0x%06X\n", op, a);
            c.raiseIllegalInstruction();
            return true;
    }
    const bool store = op >= 8;
    const uint16_t v = moveWord(c, store, d, address);
    H8S_TRACE("[EXECUTE] 0x%06X: MOV.W %s %s%d @0x%06X:%s = 0x%04X\n", a, store ? "store" : "load", wordRegPrefix(d),
              d & 7, address, (op & 2) ? "32" : "16", v);
    return true;
}

bool E::execute0x6CFamily(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const unsigned p = (b >> 4) & 7, d = b & 0x0F;
    // The pointer update is 24 bits wide and this top byte is put back unchanged. Decrementing
    // 0x05000000 gives 0x05FFFFFF, with no borrow from the top byte.
    const uint32_t top = c.er[p] & 0xFF000000u;
    uint32_t address;
    uint8_t v;
    if (b & 0x80) {  // MOV.B Rs,@-ERd: the pointer first, then the (re-read) register
        address = (c.er[p] - 1) & 0xFFFFFF;
        setLongReg(c, p, top | address);
        // moveByte reads the data register after the pointer was written. With ER1 = 0x00001000,
        // storing R1L through @-ER1 writes 0xFF, the low byte of the decremented 0x00000FFF.
        v = moveByte(c, true, d, address);
    } else {  // MOV.B @ERs+,Rd
        address = c.er[p] & 0xFFFFFF;
        v = moveByte(c, false, d, address);
        // The pointer is read again after the load, so a byte loaded into the pointer register
        // itself is kept and then incremented: ER1 = 0x00001000 loading 0x20 into R1L ends as
        // 0x00001021.
        setLongReg(c, p, (c.er[p] & 0xFF000000u) | ((c.er[p] + 1) & 0xFFFFFF));
    }
    H8S_TRACE("[EXECUTE] 0x%06X: MOV.B %s R%d%c @0x%06X = 0x%02X (ER%d=0x%08X)\n", a, (b & 0x80) ? "@-ERd" : "@ERs+",
              d & 7, byteRegHalf(d), address, v, p, c.er[p]);
    c.m_cycles += 4;
    return true;
}

bool E::execute0x6EFamily(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const bool store = b & 0x80;
    const unsigned p = (b >> 4) & 7, d = b & 0x0F;
    // The displacement is signed and the sum wraps at 24 bits: ER = 0x00001000 with displacement
    // 0xFFFE gives 0x000FFE.
    const uint32_t address = (c.er[p] + signExtend16(fetchWord(c, a + 2))) & 0xFFFFFF;
    const uint8_t v = moveByte(c, store, d, address);
    if (!h8s_trace::quiet())
        std::fprintf(stderr, "[DECODE] 0x%06X: MOV.B %s R%d%c @(d:16,ER%d) addr=0x%06X = 0x%02X\n", a,
                     store ? "store" : "load", d & 7, byteRegHalf(d), p, address, v);
    return true;
}

// The word move with a signed 16-bit displacement. Unlike its byte counterpart 6E, it adds cycles
// here: 1 plus the extra states of the masked effective address.
bool E::execute0x6FFamily(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    const bool store = b & 0x80;
    const unsigned p = (b >> 4) & 7, d = b & 0x0F;
    const uint32_t address = (c.er[p] + signExtend16(fetchWord(c, a + 2))) & 0xFFFFFF;
    const uint16_t v = moveWord(c, store, d, address);
    H8S_TRACE("[EXECUTE] 0x%06X: MOV.W %s %s%d @(d:16,ER%d) addr=0x%06X = 0x%04X\n", a, store ? "store" : "load",
              wordRegPrefix(d), d & 7, p, address, v);
    c.m_cycles += 1 + wordMoveExtraStates(address);
    return true;
}

// Handles the 32-bit displacement forms, whose fields are spread over two words: the record's
// operandA gives the pointer, the third byte the width, and the fourth byte the direction and the
// data register. The displacement follows at offset 4.
bool E::execute0x78Family(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const bool word = fetch(c, a + 2) == 0x6B;
    const uint8_t b3 = fetch(c, a + 3);
    // Only a high nibble of 0xA stores; every other value is treated as a load.
    const bool store = (b3 >> 4) == 0xA;
    const unsigned p = insn.operandA & 7, d = b3 & 0x0F;
    // The full 32-bit displacement is added with wraparound and the sum is then cut to 24 bits, so
    // 0xFFFFFFFC acts as -4.
    const uint32_t address = (c.er[p] + fetchLong(c, a + 4)) & 0xFFFFFF;
    uint32_t v;
    if (word) {
        // The word access uses writeWord and readWord on the address as computed, not moveWord
        // with its wordAddress and split store. The two paths are not interchangeable without
        // checking how those calls differ.
        if (store) {
            v = getWordReg(c, d);
            c.writeWord(address, static_cast<uint16_t>(v));
        } else {
            v = c.readWord(address);
            setWordReg(c, d, static_cast<uint16_t>(v));
        }
        setMoveFlags(c, v, 16);
    } else {
        v = moveByte(c, store, d, address);
    }
    H8S_TRACE("[EXECUTE] 0x%06X: MOV.%c %s R%d @(d:32,ER%d) addr=0x%06X = 0x%X\n", a, word ? 'W' : 'B',
              store ? "store" : "load", d & 7, p, address, v);
    return true;
}

// The general MOV.L handler, and the fallback for the bound forms further down. It first works out
// the address, direction and register from the bytes after 01 00, then does one access. Pointer
// updates are held back until that access, because their order against reading or writing the data
// register decides the result when both are the same register.
bool E::executeMovLongMemory(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    return withInstructionBytes<4>(c, a, [&](auto byte) {
        const uint8_t b2 = byte(2), b3 = byte(3);
        unsigned ar = (b3 >> 4) & 7, dr = b3 & 7;
        bool store = (b3 & 0x80) != 0;
        uint32_t address = 0;
        bool preDecrement = false, postIncrement = false;
        switch (b2) {
            case 0x69: address = c.er[ar]; break;
            // Bit 5 of b3 selects the long address. It starts at offset 4, and its unused top byte
            // is skipped by reading from offset 5.
            case 0x6B: address = (b3 & 0x20) ? byte.u24(5) : signExtend16(byte.word(4)); break;
            case 0x6D:
                if (store)
                    preDecrement = true;
                else
                    postIncrement = true;
                // Final for the post-increment load. The pre-decrement store replaces it once the
                // pointer has been lowered.
                address = c.er[ar];
                break;
            case 0x6F: address = c.er[ar] + signExtend16(byte.word(4)); break;
            // In this form b3 only names the pointer. The data register and direction come from
            // the byte at offset 5, overriding what was taken from b3 above, and the displacement
            // starts at offset 6.
            case 0x78: {
                const uint8_t b5 = byte(5);
                dr = b5 & 7;
                store = (b5 >> 4) == 0xA;
                address = c.er[ar] + (byte.u32(6) & 0xFFFFFF);
                break;
            }
            default:
                std::printf(
                    "[MOVL-EXT-UNKNOWN] 01 00 %02X %02X at PC 0x%06X (size=%d) - not a MOV.L addressing form. "
                    "Halting rather than guessing.\n",
                    b2, b3, a, insn.size);
                // Stops the emulator before any register or memory is changed, and returns false,
                // unlike the illegal cases of 6A and 6B, which raise an exception and return true.
                c.halted = true;
                return false;
        }
        uint32_t v;
        if (store) {
            // With ER1 = 0x1000, MOV.L ER1,@-ER1 therefore writes 0x1000 to address 0x0FFC. The
            // byte form 6C does the opposite and stores the already decremented register.
            v = c.er[dr];  // read before any pre-decrement
            if (preDecrement) {
                // The whole 32-bit register is decremented, so a borrow can reach the top byte,
                // which the byte form 6C preserves.
                setLongReg(c, ar, c.er[ar] - 4);
                address = c.er[ar];
            }
            address = wordAddress(address);
            c.writeLongSplit(address, v);
        } else {
            address = wordAddress(address);
            v = c.readLongFetch(address);
            // The increment comes before the data register is written, so for @ER1+ into ER1 the
            // loaded longword is what remains.
            if (postIncrement) setLongReg(c, ar, c.er[ar] + 4);
            setLongReg(c, dr, v);
        }
        setMoveFlags<32>(c, v);
        c.m_cycles += 1;
        H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: MOV.L %s ER%d @0x%06X = 0x%08X (SP=0x%06X)\n", a,
                              store ? "store" : "load", dr, address, v, c.er[7] & 0xFFFFFF);
    });
}

namespace {

// The trace line of a MOV.L with memory; true.
[[gnu::cold, gnu::noinline]] bool traceMovLong(const H8S2350Emulator& c, uint32_t a, bool store, unsigned dr,
                                               uint32_t address, uint32_t v) {
    return traceThenTrue("[EXECUTE] 0x%06X: MOV.L %s ER%d @0x%06X = 0x%08X (SP=0x%06X)\n", a, store ? "store" : "load",
                         dr, address, v, c.er[7] & 0xFFFFFF);
}

// What is left of a MOV.L with memory after its access: the flags, the cycle, the trace line.
[[gnu::always_inline]] inline bool finishMovLong(H8S2350Emulator& c, uint32_t a, bool store, unsigned dr,
                                                 uint32_t address, uint32_t v) {
    // Runs after all register writes, since the trace line prints ER7 as the instruction leaves
    // it, including any pointer update.
    setMoveFlags<32>(c, v);
    c.m_cycles += 1;
    if (!h8s_trace::quiet()) [[unlikely]]
        return traceMovLong(c, a, store, dr, address, v);
    return true;
}

// The access by the byte path and the rest of the instruction, out of line, so that the
// quick path keeps few registers.
[[gnu::noinline]] bool movLongStoreByBytes(H8S2350Emulator& c, uint32_t a, unsigned dr, uint32_t address,
                                           uint32_t v) {
    // The caller has already lowered the pointer and read v, so this path must not repeat the
    // decrement.
    c.writeLongSplit(address, v);
    return finishMovLong(c, a, true, dr, address, v);
}
[[gnu::noinline]] bool movLongLoadByBytes(H8S2350Emulator& c, uint32_t a, unsigned ar, unsigned dr, uint32_t address,
                                          bool postIncrement) {
    const uint32_t v = c.readLongFetch(address);
    // The caller leaves before its own increment, so the pointer update is done here, again ahead
    // of the write to dr.
    if (postIncrement) setLongReg(c, ar, c.er[ar] + 4);
    setLongReg(c, dr, v);
    return finishMovLong(c, a, false, dr, address, v);
}

// MOV.L with memory, 01 00 Mode b3 [disp or address]: through a pointer register, @ERs /
// ERs,@ERd (69), @ERs+ and ERs,@-ERd (6D), @(d:16,ERs) (6F), or absolute (6B; Wide: the
// 24-bit address of the :32 form, else the sign-extended :16 one). Store is bit 7 of b3.
// w: the instruction's bytes.
template <uint8_t Mode, bool Store, bool Wide = false>
[[gnu::always_inline]] inline bool movLongPointer(H8S2350Emulator& c, uint32_t a, const uint8_t* w) {
    const uint8_t b3 = w[3];
    const unsigned ar = (b3 >> 4) & 7, dr = b3 & 7;
    // For the wide form the bytes 01 00 6B 20 00 FF EC 00 give 0xFFEC00, with w[4] skipped. For
    // the short form, w[4] and w[5] make the 16-bit value that is sign-extended.
    uint32_t address;
    if constexpr (Mode == 0x6B)
        address = Wide ? (static_cast<uint32_t>(w[5]) << 16) | (static_cast<uint32_t>(w[6]) << 8) | w[7]
                       : signExtend16(static_cast<uint16_t>((w[4] << 8) | w[5]));
    else
        address = c.er[ar];
    if constexpr (Mode == 0x6F) address += signExtend16(static_cast<uint16_t>((w[4] << 8) | w[5]));
    uint32_t v;
    if constexpr (Store) {
        v = c.er[dr];  // read before any pre-decrement
        if constexpr (Mode == 0x6D) {
            // The pointer is lowered before the plain store is tried, so the quick path and the
            // byte path work with the same final address.
            setLongReg(c, ar, c.er[ar] - 4);
            address = c.er[ar];
        }
        address = wordAddress(address);
        if (!storePlain<4>(c, address, v)) [[unlikely]]
            return movLongStoreByBytes(c, a, dr, address, v);
    } else {
        address = wordAddress(address);
        // The longword as readLongFetch reads it (low byte first).
        if (!loadPlain<4, true>(c, address, v)) [[unlikely]]
            return movLongLoadByBytes(c, a, ar, dr, address, Mode == 0x6D);
        // Same order as the general handler: the increment first, then dr, so a load into its own
        // pointer register keeps the loaded value.
        if constexpr (Mode == 0x6D) setLongReg(c, ar, c.er[ar] + 4);
        setLongReg(c, dr, v);
    }
    return finishMovLong(c, a, Store, dr, address, v);
}

// Four bytes of opcode, then 2 for a 16-bit displacement or address, or 4 for the long address.
// The wide flag matters only for mode 6B.
constexpr uint32_t movLongPointerLength(uint8_t mode, bool wide) {
    return mode == 0x6B ? (wide ? 8 : 6) : mode == 0x6F ? 6 : 4;
}

// The handler of one form, bound by the decode cache: for as long as the fetch window holds
// bytes of that form (anything else takes executeMovLongMemory).
template <uint8_t Mode, bool Store, bool Wide = false>
bool movLongPointerHandler(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t* w = c.fetchWindowBytes;
    // Rechecks everything the template arguments fix: mode, direction and, for 6B, the address
    // length. The registers are not among them, as movLongPointer reads them from w[3] on each
    // run. The window test must stay first, because it covers the bytes that the later tests read.
    if (!windowHolds(c, a, movLongPointerLength(Mode, Wide)) || w[0] != 0x01 || w[1] != 0x00 || w[2] != Mode ||
        ((w[3] & 0x80) != 0) != Store || (Mode == 0x6B && ((w[3] & 0x20) != 0) != Wide))
        return E::executeMovLongMemory(insn, c);
    return movLongPointer<Mode, Store, Wide>(c, a, w);
}

// The same for a decode cache entry whose fetch window always holds the bytes that chose it.
template <uint8_t Mode, bool Store, bool Wide = false>
bool movLongPointerTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return movLongPointer<Mode, Store, Wide>(c, insn.pc, c.fetchWindowBytes);
}

// By form index (69, 6D, 6F, 6B :16, 6B :32) * 2 + store.
constexpr std::array<InstructionHandler, 10> kMovLongPointerHandlers = {
    &movLongPointerHandler<0x69, false>,       &movLongPointerHandler<0x69, true>,
    &movLongPointerHandler<0x6D, false>,       &movLongPointerHandler<0x6D, true>,
    &movLongPointerHandler<0x6F, false>,       &movLongPointerHandler<0x6F, true>,
    &movLongPointerHandler<0x6B, false>,       &movLongPointerHandler<0x6B, true>,
    &movLongPointerHandler<0x6B, false, true>, &movLongPointerHandler<0x6B, true, true>};
// Has to keep the order of the table above: trustedMovLongMemoryHandler pairs the two by index,
// and isMovLongStoreFormHandler relies on stores being at odd positions.
constexpr std::array<InstructionHandler, 10> kMovLongPointerTrusted = {
    &movLongPointerTrusted<0x69, false>,       &movLongPointerTrusted<0x69, true>,
    &movLongPointerTrusted<0x6D, false>,       &movLongPointerTrusted<0x6D, true>,
    &movLongPointerTrusted<0x6F, false>,       &movLongPointerTrusted<0x6F, true>,
    &movLongPointerTrusted<0x6B, false>,       &movLongPointerTrusted<0x6B, true>,
    &movLongPointerTrusted<0x6B, false, true>, &movLongPointerTrusted<0x6B, true, true>};

}  // namespace

// Chooses a bound form from the instruction bytes, or the general handler when none fits, so the
// result is not null. For 01 00 6D F4 with size 4, the form is 1 and bit 7 makes it a store,
// giving entry 3. Four bytes must be readable once the first two are 01 00.
InstructionHandler h8s_exec::movLongMemoryHandlerFor(const uint8_t* bytes, uint32_t size) {
    if (bytes[0] != 0x01 || bytes[1] != 0x00) return &E::executeMovLongMemory;
    // Bit 5 means a long address only for mode 6B. In the other modes it belongs to the pointer
    // register number, so wide may be set there, and it has no effect on the form or the length.
    const bool store = (bytes[3] & 0x80) != 0, wide = (bytes[3] & 0x20) != 0;
    unsigned form;
    switch (bytes[2]) {
        case 0x69: form = 0; break;
        case 0x6D: form = 1; break;
        case 0x6F: form = 2; break;
        case 0x6B: form = wide ? 4 : 3; break;
        // Mode 78, with its 32-bit displacement, has no bound form and ends up here too, as do
        // unknown modes, which the general handler rejects when it runs.
        default: return &E::executeMovLongMemory;
    }
    // A form is bound only at its own length, so that its bytes all lie in the window.
    if (size != movLongPointerLength(bytes[2], wide)) return &E::executeMovLongMemory;
    return kMovLongPointerHandlers[form * 2 + store];
}

// Finds the twin by table position. The general handler and anything else outside the table come
// back unchanged.
InstructionHandler h8s_exec::trustedMovLongMemoryHandler(InstructionHandler h) {
    for (std::size_t i = 0; i < kMovLongPointerHandlers.size(); ++i)
        if (kMovLongPointerHandlers[i] == h) return kMovLongPointerTrusted[i];
    return h;
}

// Looks only in the trusting table, so a window-checking store handler gives false. Callers have
// to exchange the handler for its twin before asking.
bool h8s_exec::isMovLongStoreFormHandler(InstructionHandler h) {
    for (std::size_t i = 1; i < kMovLongPointerTrusted.size(); i += 2)  // the stores: odd indices
        if (kMovLongPointerTrusted[i] == h) return true;
    return false;
}

namespace {

// ---- MOV.B and MOV.W through a pointer register (68, 69, 6C, 6D, 6E, 6F), bound by the
// first byte and the direction (bit 7 of the second byte), each with its trusting twin.

constexpr uint32_t pointerMoveLength(uint8_t op) { return op == 0x6E || op == 0x6F ? 4 : 2; }

// moveByte with the direction fixed; plain memory is read in one go.
template <bool Store>
[[gnu::always_inline]] inline uint8_t byteMove(H8S2350Emulator& c, unsigned d, uint32_t address) {
    address &= 0xFFFFFF;
    uint8_t v;
    if constexpr (Store) {
        v = getByteReg(c, d);
        c.writeByte(address, v);
    } else {
        uint32_t x;
        // x is used only when loadPlain succeeds; otherwise the byte is read through fetch.
        v = loadPlain<1>(c, address, x) ? static_cast<uint8_t>(x) : loadByte(c, address);
        setByteReg(c, d, v);
    }
    setMoveFlags<8>(c, v);
    return v;
}

// The word at a 24-bit address as loadWord reads it; plain memory in one go.
[[gnu::always_inline]] inline uint16_t wordLoad(H8S2350Emulator& c, uint32_t address) {
    uint32_t x;
    return loadPlain<2>(c, address, x) ? static_cast<uint16_t>(x) : loadWord(c, address);
}

// The word store of writeWordSplit; plain memory in one go.
[[gnu::always_inline]] inline void wordStore(H8S2350Emulator& c, uint32_t address, uint16_t v) {
    if (!storePlain<2>(c, address, v)) c.writeWordSplit(address, v);
}

// moveWord with the direction fixed.
template <bool Store>
[[gnu::always_inline]] inline uint16_t wordMove(H8S2350Emulator& c, unsigned d, uint32_t address) {
    // Aligned once here for both directions, so callers may pass a raw pointer register.
    address = wordAddress(address);
    uint16_t v;
    if constexpr (Store) {
        v = getWordReg(c, d);
        wordStore(c, address, v);
    } else {
        v = wordLoad(c, address);
        setWordReg(c, d, v);
    }
    setMoveFlags<16>(c, v);
    return v;
}

// The family handler that a bound form stands for.
template <uint8_t Op>
bool pointerMoveGeneral(const DecodedInstruction& insn, H8S2350Emulator& c) {
    // Each untaken branch is discarded at compile time, so an instantiation holds the call for its
    // own family, and 6F is the one left over.
    if constexpr (Op == 0x68) return E::execute0x68Family(insn, c);
    if constexpr (Op == 0x69) return E::execute0x69Family(insn, c);
    if constexpr (Op == 0x6C) return E::execute0x6CFamily(insn, c);
    if constexpr (Op == 0x6D) return E::execute0x6DFamily(insn, c);
    if constexpr (Op == 0x6E) return E::execute0x6EFamily(insn, c);
    return E::execute0x6FFamily(insn, c);
}

// The move of one family and direction, its bytes w in the window, the trace off (the traced
// run takes the family handler, which prints its lines).
template <uint8_t Op, bool Store>
[[gnu::always_inline]] inline bool pointerMove(H8S2350Emulator& c, const uint8_t* w) {
    const uint8_t b = w[1];
    const unsigned p = (b >> 4) & 7, d = b & 0x0F;
    if constexpr (Op == 0x68) {
        byteMove<Store>(c, d, c.er[p]);
        c.m_cycles += 4;
    } else if constexpr (Op == 0x69) {
        // Masked before use because wordMoveExtraStates compares whole 24-bit ranges. The 68 form
        // above can pass the raw register, since byteMove masks it and its cycle count is fixed.
        const uint32_t address = c.er[p] & 0xFFFFFF;
        wordMove<Store>(c, d, address);
        c.m_cycles += 1 + wordMoveExtraStates(address);
    } else if constexpr (Op == 0x6C) {
        if constexpr (Store) {  // the pointer first, then the (re-read) register
            const uint32_t address = (c.er[p] - 1) & 0xFFFFFF;
            setLongReg(c, p, (c.er[p] & 0xFF000000u) | address);
            byteMove<true>(c, d, address);
        } else {
            // byteMove writes the register before the pointer is read again on the next line, so a
            // byte loaded into the pointer's own register is incremented with it, as in the 6C
            // family handler.
            byteMove<false>(c, d, c.er[p]);
            setLongReg(c, p, (c.er[p] & 0xFF000000u) | ((c.er[p] + 1) & 0xFFFFFF));
        }
        c.m_cycles += 4;
    } else if constexpr (Op == 0x6D) {
        if constexpr (Store) {  // the register is read after the decrement
            // With ER1 = 0x1000, MOV.W R1,@-ER1 stores 0x0FFE, unlike the longword form, which
            // stores the old value. The step covers the full 32 bits, so the top byte is not
            // preserved as it is for 6C.
            setLongReg(c, p, c.er[p] - 2);
            wordMove<true>(c, d, c.er[p]);
        } else {  // the increment before the register is written
            // Spelled out instead of calling wordMove, because the increment has to fall between
            // the memory read and the register write. With ER1 = 0x1000 and the word 0x1234 in
            // memory, @ER1+ into R1 leaves 0x1234 in R1, not an incremented value.
            const uint16_t v = wordLoad(c, wordAddress(c.er[p]));
            setLongReg(c, p, c.er[p] + 2);
            setWordReg(c, d, v);
            setMoveFlags<16>(c, v);
        }
        // A flat cycle: the extra states by address apply to the 69 and 6F word moves only.
        c.m_cycles += 1;
    } else {
        // The displacement is the big-endian word in the third and fourth bytes, sign-extended and
        // added with wraparound at 24 bits. The 6E branch below adds no cycles, in line with its
        // family handler.
        const uint32_t address = (c.er[p] + signExtend16(static_cast<uint16_t>((w[2] << 8) | w[3]))) & 0xFFFFFF;
        if constexpr (Op == 0x6E) {
            byteMove<Store>(c, d, address);
        } else {
            wordMove<Store>(c, d, address);
            c.m_cycles += 1 + wordMoveExtraStates(address);
        }
    }
    return true;
}

// The bound form: bytes of another form or direction (or a window elsewhere) and the traced
// run go to the family handler.
template <uint8_t Op, bool Store>
bool pointerMoveHandler(const DecodedInstruction& insn, H8S2350Emulator& c) {
    // Taking the pointer reads nothing yet. The bytes are looked at only after windowHolds has
    // confirmed that they cover this instruction.
    const uint8_t* w = c.fetchWindowBytes;
    if (!h8s_trace::quiet() || !windowHolds(c, insnAddress(c, insn), pointerMoveLength(Op)) || w[0] != Op ||
        ((w[1] & 0x80) != 0) != Store)
        return pointerMoveGeneral<Op>(insn, c);
    return pointerMove<Op, Store>(c, w);
}

// Its twin for a decode cache entry whose fetch window always holds the bytes that chose it.
template <uint8_t Op, bool Store>
bool pointerMoveTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    // The trace test remains even though the bytes need no check, because pointerMove prints
    // nothing and a traced run must get its lines from the family handler.
    if (!h8s_trace::quiet()) [[unlikely]]
        return pointerMoveGeneral<Op>(insn, c);
    return pointerMove<Op, Store>(c, c.fetchWindowBytes);
}

// By family (68, 69, 6C, 6D, 6E, 6F) * 2 + store.
constexpr uint8_t kPointerMoveOps[6] = {0x68, 0x69, 0x6C, 0x6D, 0x6E, 0x6F};
// Runs parallel to kPointerMoveOps: pointerMoveHandlerFor finds the family here and uses the same
// index for its opcode byte and its pair of bound forms.
constexpr std::array<InstructionHandler, 6> kPointerMoveFamilies = {
    &E::execute0x68Family, &E::execute0x69Family, &E::execute0x6CFamily,
    &E::execute0x6DFamily, &E::execute0x6EFamily, &E::execute0x6FFamily};
constexpr std::array<InstructionHandler, 12> kPointerMoveHandlers = {
    &pointerMoveHandler<0x68, false>, &pointerMoveHandler<0x68, true>, &pointerMoveHandler<0x69, false>,
    &pointerMoveHandler<0x69, true>,  &pointerMoveHandler<0x6C, false>, &pointerMoveHandler<0x6C, true>,
    &pointerMoveHandler<0x6D, false>, &pointerMoveHandler<0x6D, true>,  &pointerMoveHandler<0x6E, false>,
    &pointerMoveHandler<0x6E, true>,  &pointerMoveHandler<0x6F, false>, &pointerMoveHandler<0x6F, true>};
// Must match kPointerMoveHandlers entry for entry, since twins are found by index.
constexpr std::array<InstructionHandler, 12> kPointerMoveTrusted = {
    &pointerMoveTrusted<0x68, false>, &pointerMoveTrusted<0x68, true>, &pointerMoveTrusted<0x69, false>,
    &pointerMoveTrusted<0x69, true>,  &pointerMoveTrusted<0x6C, false>, &pointerMoveTrusted<0x6C, true>,
    &pointerMoveTrusted<0x6D, false>, &pointerMoveTrusted<0x6D, true>,  &pointerMoveTrusted<0x6E, false>,
    &pointerMoveTrusted<0x6E, true>,  &pointerMoveTrusted<0x6F, false>, &pointerMoveTrusted<0x6F, true>};

// ---- MOV.B (6A) and MOV.W (6B) with an absolute address, @aa:16 (sign-extended) or @aa:32,
// bound by the width, the direction and the address length, each with its trusting twin.

constexpr uint32_t absoluteMoveLength(bool wide) { return wide ? 6 : 4; }

// Takes the address from the window bytes but the data register from the record, as the 6A and 6B
// family handlers do. Like them, it adds no cycles.
template <bool Word, bool Store, bool Wide>
[[gnu::always_inline]] inline bool absoluteMove(const DecodedInstruction& insn, H8S2350Emulator& c, const uint8_t* w) {
    const unsigned d = insn.operandB & 0x0F;
    // The long form skips w[2], the unused top byte: 6A 20 00 FF EC 00 addresses 0xFFEC00. Extra
    // high bits from sign extension in the short form are dealt with inside byteMove and wordMove.
    const uint32_t address = Wide ? (static_cast<uint32_t>(w[3]) << 16) | (static_cast<uint32_t>(w[4]) << 8) | w[5]
                                  : signExtend16(static_cast<uint16_t>((w[2] << 8) | w[3]));
    if constexpr (Word)
        wordMove<Store>(c, d, address);
    else
        byteMove<Store>(c, d, address);
    return true;
}

template <bool Word>
bool absoluteMoveGeneral(const DecodedInstruction& insn, H8S2350Emulator& c) {
    return Word ? E::execute0x6BFamily(insn, c) : E::execute0x6AFamily(insn, c);
}

// The bound form: bytes of another form (or a window elsewhere) and the traced run go to the
// family handler.
template <bool Word, bool Store, bool Wide>
bool absoluteMoveHandler(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint8_t* w = c.fetchWindowBytes;
    // Rebuilds the high nibble that the template arguments stand for: 0 and 2 are the loads, 8 and
    // 0xA the stores, with 2 and 0xA taking the long address.
    constexpr unsigned nibble = (Store ? 8u : 0u) | (Wide ? 2u : 0u);
    if (!h8s_trace::quiet() || !windowHolds(c, insnAddress(c, insn), absoluteMoveLength(Wide)) ||
        w[0] != (Word ? 0x6B : 0x6A) || (w[1] >> 4) != nibble)
        return absoluteMoveGeneral<Word>(insn, c);
    return absoluteMove<Word, Store, Wide>(insn, c, w);
}

// Skips the byte checks but still sends a traced run to the family handler, because absoluteMove
// prints no trace line.
template <bool Word, bool Store, bool Wide>
bool absoluteMoveTrusted(const DecodedInstruction& insn, H8S2350Emulator& c) {
    if (!h8s_trace::quiet()) [[unlikely]]
        return absoluteMoveGeneral<Word>(insn, c);
    return absoluteMove<Word, Store, Wide>(insn, c, c.fetchWindowBytes);
}

// By word * 4 + store * 2 + wide.
constexpr std::array<InstructionHandler, 8> kAbsoluteMoveHandlers = {
    &absoluteMoveHandler<false, false, false>, &absoluteMoveHandler<false, false, true>,
    &absoluteMoveHandler<false, true, false>,  &absoluteMoveHandler<false, true, true>,
    &absoluteMoveHandler<true, false, false>,  &absoluteMoveHandler<true, false, true>,
    &absoluteMoveHandler<true, true, false>,   &absoluteMoveHandler<true, true, true>};
// Same order as the table above; trustedPointerMoveHandler pairs the two by index.
constexpr std::array<InstructionHandler, 8> kAbsoluteMoveTrusted = {
    &absoluteMoveTrusted<false, false, false>, &absoluteMoveTrusted<false, false, true>,
    &absoluteMoveTrusted<false, true, false>,  &absoluteMoveTrusted<false, true, true>,
    &absoluteMoveTrusted<true, false, false>,  &absoluteMoveTrusted<true, false, true>,
    &absoluteMoveTrusted<true, true, false>,   &absoluteMoveTrusted<true, true, true>};

// The absolute form of the family handler h for these bytes and length, h when none is.
InstructionHandler absoluteMoveHandlerFor(InstructionHandler h, const uint8_t* bytes, uint32_t size) {
    // If h is not the 6B handler, it must be the 6A handler, or the function leaves it alone on
    // the next line. After that, word alone tells the two families apart.
    const bool word = h == &E::execute0x6BFamily;
    if (!word && h != &E::execute0x6AFamily) return h;
    if (bytes[0] != (word ? 0x6B : 0x6A)) return h;
    const unsigned nibble = bytes[1] >> 4;
    if ((nibble & ~0xAu) != 0) return h;  // 0, 2, 8, A: the moves; the rest are bit operations or illegal
    const bool store = nibble & 8, wide = nibble & 2;
    // A record of another length stays with the family handler, so a bound form runs only where
    // its whole address is part of the instruction.
    if (size != absoluteMoveLength(wide)) return h;
    // A long-address word store, 6B A4 with size 6, gives 4 + 2 + 1 = entry 7.
    return kAbsoluteMoveHandlers[(word ? 4 : 0) + (store ? 2 : 0) + (wide ? 1 : 0)];
}

}  // namespace

// Narrows a family handler to the bound form for these bytes. For the 6D handler with bytes 6D F3
// and size 2, i is 3 and bit 7 is set, giving entry 7. A handler outside the pointer families is
// tried as an absolute move, and one that fits neither group is returned as it came.
InstructionHandler h8s_exec::pointerMoveHandlerFor(InstructionHandler h, const uint8_t* bytes, uint32_t size) {
    for (std::size_t i = 0; i < kPointerMoveFamilies.size(); ++i)
        if (h == kPointerMoveFamilies[i]) {
            // A family handler whose opcode byte or length does not fit is kept as it is and not
            // offered to the absolute forms, which could not match it anyway.
            if (bytes[0] != kPointerMoveOps[i] || size != pointerMoveLength(kPointerMoveOps[i])) return h;
            return kPointerMoveHandlers[i * 2 + ((bytes[1] & 0x80) ? 1 : 0)];
        }
    return absoluteMoveHandlerFor(h, bytes, size);
}

// Searches the pointer table and then the absolute one. Handlers found in neither, including null
// and the family handlers, are returned unchanged.
InstructionHandler h8s_exec::trustedPointerMoveHandler(InstructionHandler h) {
    for (std::size_t i = 0; i < kPointerMoveHandlers.size(); ++i)
        if (kPointerMoveHandlers[i] == h) return kPointerMoveTrusted[i];
    for (std::size_t i = 0; i < kAbsoluteMoveHandlers.size(); ++i)
        if (kAbsoluteMoveHandlers[i] == h) return kAbsoluteMoveTrusted[i];
    return h;
}

// The instruction executor: runDecoded (the general route from the step loop; the handler
// route is invokeHandler, inline in h8s2350_emulator.h), executeDecoded with its dispatch order, the fast route's handler table, register
// access by operand size, the split word and longword writes, and the unhandled path.
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/h8s/decoder.h"
#include "core/h8s/exec_common.h"

using namespace mcu;

using namespace h8s_exec;

namespace {

// Process-wide limit of the [OPCODE-MISSING] reports.
constexpr unsigned kOpcodeMissingReports = 20;
// Never reset in this file, so the limit of twenty holds across the whole process. Once it is
// reached, the shorter [DIAG-ERROR] and [DIAG-HALT] lines still appear.
unsigned g_opcodeMissingReports = 0;

// The range is half-open: a window starting at 0x1000 with length 4 covers 0x1000 to 0x1003 and
// not 0x1004. An invalid window covers nothing, whatever its start and length hold. The end is not
// wrapped to 24 bits.
bool fetchWindowCovers(const H8S2350Emulator& c, uint32_t address) {
    return c.fetchWindowValid && address >= c.fetchWindowStart && address < c.fetchWindowStart + c.fetchWindowLength;
}

// Forms that no handler executes: the report, then the CPU stops.
bool executeUnhandled(const DecodedInstruction& d, H8S2350Emulator& c) {
    // The address comes from the record because c.pc has already moved past the instruction by the
    // time it is dispatched.
    const uint32_t a = insnAddress(c, d);
    // This read comes before the report limit is tested, so it takes place even when the detailed
    // report is suppressed.
    const uint16_t word = c.readWord(a);
    std::printf("[DIAG-ERROR] Unknown extended instruction 0x00%02X at PC 0x%06X\n", d.opcode, a);
    if (g_opcodeMissingReports < kOpcodeMissingReports) {
        ++g_opcodeMissingReports;
        std::printf("[OPCODE-MISSING] 0x%04X at PC 0x%06X | Primary: 0x%02X | Size: %d | SP: 0x%06X\n", d.opcode, a,
                    d.opcode, d.size, c.sp);
        // c.pc already points behind the instruction, so these are the two bytes that would have
        // run next. The second address wraps at 24 bits: after 0xFFFFFF comes 0x000000.
        const uint8_t next0 = c.fetchByte(c.pc);
        const uint8_t next1 = c.fetchByte((c.pc + 1) & 0xFFFFFF);
        std::printf("[OPCODE-MISSING] Raw bytes: [%02X %02X] | Next: [%02X %02X]\n", word >> 8, word & 0xFF, next0,
                    next1);
        // The counter was raised above, so this holds for reports one to four; later ones leave
        // out the registers.
        if (g_opcodeMissingReports <= 4)
            std::printf("[OPCODE-MISSING] Context: R0=0x%04X R1=0x%04X R2=0x%04X R3=0x%04X\n", getWordReg(c, 0),
                        getWordReg(c, 1), getWordReg(c, 2), getWordReg(c, 3));
    }
    std::printf("[DIAG-HALT] Halting execution due to unhandled instruction\n");
    // The flag is what carries the stop outwards, because runDecoded discards the false returned
    // below.
    c.halted = true;
    return false;
}

// Changes no CPU state: the PC was advanced before dispatch and the cycles come from the record.
// The address range only limits which NOPs are traced.
bool executeNop(const DecodedInstruction& d, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, d);
    if (a >= 0x000C22 && a <= 0x000C86)
        H8S_TRACE("[EXECUTE] 0x%06X: NOP (size=%d, opcode=0x%04X)\n", a, d.size, d.opcode);
    return true;
}

// Second stage of executeDecoded, reached only for records that its earlier tests let through. The
// choice is made by d.opcode, which can differ from the first byte in memory. Single opcodes are
// matched first, then the blocks of sixteen or more, and whatever is left halts the CPU in
// executeUnhandled.
bool executeTable(const DecodedInstruction& d, H8S2350Emulator& c) {
    using E = H8S2350Emulator;
    const uint8_t op = d.opcode;
    switch (op) {
        case 0x00: return executeNop(d, c);
        case 0x01: return E::executePrefix01(d, c);
        case 0x02: return E::executeStc(d, c);
        case 0x03: return E::executeLdcRegister(d, c);
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07: return E::executeCcrImmediate(d, c);
        case 0x08: return E::executeAddByteRegister(d, c);
        case 0x09: return E::executeAddWordRegister(d, c);
        case 0x0A: return E::executeAddLongOrIncByte(d, c);
        case 0x0B: return E::executeAddsInc(d, c);
        case 0x0C: return E::executeMovByteRegister(d, c);
        case 0x0D: return E::executeMovWordRegister(d, c);
        case 0x0E: return E::executeAddx(d, c);
        // A 0x0F record with another form code does nothing and counts as executed; it must not
        // fall through to executeUnhandled, which would halt the CPU. generalHandlerFor returns
        // nullptr for the same records so that they still arrive here.
        case 0x0F: return d.form == 0x0F ? E::executeMovLongRegister(d, c) : true;
        case 0x14:
        case 0x15:
        case 0x16: return E::executeLogicByteRegister(d, c);
        case 0x17: return E::execute0x17Group(d, c);
        case 0x18:
        case 0x19:
        case 0x1A: return E::executeSubRegister(d, c);
        case 0x1B: return E::executeSubsDec(d, c);
        case 0x1E: return E::executeSubx(d, c);
        case 0x1F: return E::executeCmpLong(d, c);
        case 0x50:
        case 0x51:
        case 0x52:
        case 0x53: return E::executeMulDivUnsigned(d, c);
        case 0x54: return E::executeRts(d, c);
        case 0x55: return E::executeBsr8(d, c);
        case 0x56: return E::execute0x56Family(d, c);
        case 0x57: return E::executeTrapaEntry(d, c);
        case 0x59: return E::executeJmpRegister(d, c);
        case 0x5B: return E::executeJmpIndirect(d, c);
        case 0x5C: return E::executeBsr16(d, c);
        case 0x5D: return E::executeJsrRegister(d, c);
        case 0x5E: return E::executeJsrAbs24(d, c);
        case 0x5F: return E::executeJsrIndirect(d, c);
        case 0x60:
        case 0x61:
        case 0x62: return E::executeBitRegisterNumber(d, c);
        case 0x63: return E::executeBtstRegister(d, c);
        case 0x64:
        case 0x65:
        case 0x66: return E::executeLogicWordRegister(d, c);
        case 0x67:
        case 0x70:
        case 0x71:
        case 0x73:
        case 0x74:
        case 0x75:
        case 0x76:
        case 0x77: return E::executeRegisterBitOp(d, c);
        case 0x68: return E::execute0x68Family(d, c);
        case 0x69: return E::execute0x69Family(d, c);
        case 0x6A: return E::execute0x6AFamily(d, c);
        case 0x6B: return E::execute0x6BFamily(d, c);
        case 0x6C: return E::execute0x6CFamily(d, c);
        case 0x6D: return E::execute0x6DFamily(d, c);
        case 0x6E: return E::execute0x6EFamily(d, c);
        case 0x6F: return E::execute0x6FFamily(d, c);
        case 0x78: return E::execute0x78Family(d, c);
        case 0x79: return E::execute0x79Group(d, c);
        case 0x7A: return E::execute0x7AGroup(d, c);
        case 0x7B: return E::executeEepmov(d, c);
        case 0x7D:
        case 0x7E:
        case 0x7F: return E::executeBitMemory(d, c);
        default: break;
    }
    // The blocks from here on are encodings whose low digit is the register number, so one handler
    // serves the whole range: 0xA3 compares R3H with the immediate byte, 0xAB compares R3L.
    if (op >= 0x20 && op <= 0x3F) return E::executeMovByteAbs8(d, c);
    if (op >= 0x80 && op <= 0x8F) return E::executeAddByteImmediate(d, c);
    if (op >= 0xA0 && op <= 0xAF) return E::executeCmpByteImmediate(d, c);
    if (op >= 0xB0 && op <= 0xBF) return E::executeSubx(d, c);
    if (op >= 0xC0 && op <= 0xCF) return E::executeOrByteImmediate(d, c);
    if (op >= 0xD0 && op <= 0xDF) return E::executeXorByteImmediate(d, c);
    if (op >= 0xE0 && op <= 0xEF) return E::executeAndByteImmediate(d, c);
    // 90-9F (the 00-prefixed EXT_ALU forms) and anything else no handler claims.
    return executeUnhandled(d, c);
}

}  // namespace

DecodedInstruction H8S2350Emulator::decodeInstruction(uint32_t address) {
    // The mcu:: qualifier is needed: inside the class the unqualified name finds this member first
    // and hides the namespace functions.
    return mcu::decodeInstruction(*this, address);
}

// Adapts the CPU to the decoder's byte source. The lambda captures nothing and gets the CPU back
// from the context pointer, so instruction bytes are read through fetchByte. The closing call
// picks the overload that takes a DecoderByteSource, not this function again.
DecodedInstruction mcu::decodeInstruction(H8S2350Emulator& cpu, uint32_t pc) {
    DecoderByteSource source;
    source.context = &cpu;
    source.read = [](void* context, uint32_t address) {
        return static_cast<H8S2350Emulator*>(context)->fetchByte(address);
    };
    return decodeInstruction(source, pc);
}

// Picks the handler for a decoded record on the general route. The order of the tests is part of
// the behaviour: opcode, then mnemonic, then first byte in memory, then opcode again, and
// executeTable last. generalHandlerFor repeats this order to bind handlers ahead of time, so a
// change here has to be made there too, or the two routes would run the same instruction
// differently.
bool H8S2350Emulator::executeDecoded(const DecodedInstruction& d, H8S2350Emulator& c) {
    if (!h8s_trace::quiet())
        std::fprintf(stderr, "[DEBUG-EXECUTE] opcode=0x%04X size=%d pc=0x%06X\n", d.opcode, d.size, c.pc);
    const uint8_t op = d.opcode;
    // These two tests return before the byte fetches below, so compares and shifts cause neither
    // the first-byte fetch nor the second-byte bus read. executeTable has no case for these
    // opcodes.
    if (op == 0x1C || op == 0x1D) return executeCmpRegister(d, c);
    if (op >= 0x10 && op <= 0x13) return executeShiftGroup(d, c);
    // The mnemonic tests only need strcmp for the texts that start like the four names.
    const char m0 = d.mnemonic[0];
    if (m0 == 'D' && (std::strcmp(d.mnemonic, "DAA.B") == 0 || std::strcmp(d.mnemonic, "DAS.B") == 0))
        return executeDecimalAdjust(d, c);
    if (m0 == 'A' && (std::strcmp(d.mnemonic, "ADDX_RR") == 0 || std::strcmp(d.mnemonic, "ADDX_IMM8") == 0))
        return executeAddx(d, c);

    const uint32_t a = insnAddress(c, d);
    // Read from memory rather than taken from d.opcode, since the opcode of a prefixed form need
    // not be its first byte.
    const uint8_t first = c.fetchByte(a);
    if (first == 0x7C) {
        // d is const, so the group gets a local copy of the size. Whatever happens to the copy,
        // runDecoded goes on working with d.size.
        uint8_t size = d.size;
        return c.executeBitTestGroup(first, size);
    }
    // The second byte passes the bus (watches, timing record) when the window lacks it.
    if (!fetchWindowCovers(c, (a + 1) & 0xFFFFFF)) (void)c.readByte((a + 1) & 0xFFFFFF);

    // executeTable has no entry for the opcodes in these five tests; without them a branch or a
    // JMP to an absolute address would end in executeUnhandled and halt the CPU. They also stand
    // outside the try block, so an exception from these handlers passes on to the caller.
    if (op >= 0x40 && op <= 0x4F) return executeBcc8(d, c);
    if (op == 0x58) return executeBcc16(d, c);
    if (op == 0x72) return executeBclrImmediate(d, c);
    if (op == 0x5A) return executeJmpAbs24(d, c);
    if (op >= 0xF0) return executeMovByteImmediate(d, c);
    // An exception derived from std::exception ends here as a message and a false result. The
    // halted flag is not touched, and runDecoded continues with its settling step.
    try {
        return executeTable(d, c);
    } catch (const std::exception& e) {
        std::printf("Error executing instruction: %s\n", e.what());
        return false;
    }
}

// Expects pc to be advanced by d.size already, because a jump is detected by comparing with that
// address. For startPc 0x1000 and size 2, a pc of 0x1002 afterwards gives pcChanged 0 and newPc 0,
// while 0x1010 gives 1 and 0x1010. A branch that lands on the next instruction therefore counts as
// no change.
ExecResult H8S2350Emulator::runDecoded(const DecodedInstruction& d, uint32_t startPc) {
    const bool fixed = pcFixedGroup(d.opcode);
    // Cleared before execution so that a value left by an earlier instruction cannot be taken for
    // this one's.
    illegalInstructionEntered = false;
    (void)executeDecoded(d, *this);
    settleExecutedInstruction(d);
    ExecResult r;
    // Zero does not mean free: runFastInstruction replaces it with d.cycles.
    r.cycles = fixed ? 0 : static_cast<uint32_t>(d.cycles);
    r.pcChanged = pc != startPc + d.size ? 1 : 0;
    r.newPc = r.pcChanged ? pc : 0;
    return r;
}

// Binds handlers by opcode alone, without looking at form, mnemonic or first byte. nullptr means
// that this table has no binding; generalHandlerFor covers further opcodes from the full record.
InstructionHandler H8S2350Emulator::handlerForOpcode(uint8_t opcode) {
    switch (opcode) {
        case 0x08: return &executeAddByteRegister;
        case 0x09: return &executeAddWordRegister;
        case 0x0B: return &executeAddsInc;
        case 0x14:
        case 0x15:
        case 0x16: return &executeLogicByteRegister;
        case 0x18:
        case 0x19:
        case 0x1A: return &executeSubRegister;
        case 0x1C:
        case 0x1D: return &executeCmpRegister;
        case 0x54: return &executeRts;
        case 0x5C: return &executeBsr16;
        case 0x5E: return &executeJsrAbs24;
        case 0x6A: return &execute0x6AFamily;
        case 0x6B: return &execute0x6BFamily;
        case 0x6D: return &execute0x6DFamily;
        case 0x6F: return &execute0x6FFamily;
        case 0x78: return &execute0x78Family;
        case 0x79: return &execute0x79Group;
        case 0x7A: return &execute0x7AGroup;
        default: break;
    }
    // The handler is specialised by the whole opcode byte, whose low digit names the destination:
    // 0x83 adds to R3H, 0x8A to R2L.
    if (opcode >= 0x80 && opcode <= 0x8F) return h8s_exec::addByteImmediateHandlerFor(opcode);
    if (opcode >= 0xA0 && opcode <= 0xAF) return &executeCmpByteImmediate;
    if (opcode >= 0xC0 && opcode <= 0xCF) return &executeOrByteImmediate;
    if (opcode >= 0xD0 && opcode <= 0xDF) return &executeXorByteImmediate;
    if (opcode >= 0xE0 && opcode <= 0xEF) return &executeAndByteImmediate;
    return nullptr;
}

// Decides by comparing function pointers, first with the plain handlers listed here and then
// through the predicates of the specialised families. A new specialised form of a listed handler
// is a different pointer and yields false until a predicate knows it. A null handler also yields
// false.
bool H8S2350Emulator::registerOnlyHandler(InstructionHandler h) {
    if (!h) return false;
    for (InstructionHandler plain : {&executeAddByteRegister, &executeMovByteRegister, &executeMovWordRegister,
                                     &executeLogicByteRegister, &executeCmpByteImmediate, &executeOrByteImmediate,
                                     &executeXorByteImmediate, &executeAndByteImmediate})
        if (h == plain) return true;
    return isShiftRowHandler(h) || isRegisterBitOpRowHandler(h) || isAddByteImmediateRowHandler(h) ||
           isMovLongRegisterPairHandler(h) || isMovRegisterPairHandler(h) ||
           isSubsDecFormHandler(h) || isAddLongOrIncByteFormHandler(h) ||
           isLogicLongFormHandler(h);
}

InstructionHandler H8S2350Emulator::generalHandlerFor(const DecodedInstruction& d, const uint8_t* bytes) {
    // The handler executeDecoded reaches for this record, taken in its own order; nullptr
    // for the forms it treats by mnemonic or by first byte, the NOP entries and the forms
    // that no handler claims, which stay on the general route.
    const uint8_t op = d.opcode;
    // Kept apart from op because the two differ for prefixed forms; several cases below may use
    // bytes[1] only when they agree.
    const uint8_t firstByte = bytes[0];
    if (op == 0x1C || op == 0x1D) return &executeCmpRegister;
    if (op >= 0x10 && op <= 0x13) {
        // A shift or rotate row (empty mnemonic) gets its own handler by its second byte; it
        // hands anything its bytes do not match back to executeShiftGroup.
        if (d.mnemonic[0] == '\0' && d.size == 2) return h8s_exec::shiftGroupHandlerFor(firstByte, bytes[1]);
        return &executeShiftGroup;
    }
    const char m0 = d.mnemonic[0];
    if (m0 == 'D' && (std::strcmp(d.mnemonic, "DAA.B") == 0 || std::strcmp(d.mnemonic, "DAS.B") == 0)) return nullptr;
    if (m0 == 'A' && (std::strcmp(d.mnemonic, "ADDX_RR") == 0 || std::strcmp(d.mnemonic, "ADDX_IMM8") == 0))
        return nullptr;
    // executeDecoded sends this first byte to executeBitTestGroup whatever the opcode says, so no
    // handler may be bound for it.
    if (firstByte == 0x7C) return nullptr;
    // These tests must stay ahead of the switch and after the mnemonic and 0x7C tests, as in
    // executeDecoded.
    if (op >= 0x40 && op <= 0x4F) return &executeBcc8;
    if (op == 0x58) return &executeBcc16;
    if (op == 0x72) return &executeBclrImmediate;
    if (op == 0x5A) return &executeJmpAbs24;
    if (op >= 0xF0) return &executeMovByteImmediate;
    switch (op) {
        case 0x01:
            // The 01 family's frequent forms go straight to the handler executePrefix01 picks
            // by the form code.
            switch (d.form) {
                case 3: return h8s_exec::movLongMemoryHandlerFor(bytes, d.size);
                case 0x10:
                case 0x11: return &executeStmLdm;
                case 0x12: return h8s_exec::logicLongHandlerFor(d);
                default: return &executePrefix01;
            }
        case 0x02: return &executeStc;
        case 0x03: return &executeLdcRegister;
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07: return &executeCcrImmediate;
        case 0x0A:
            // ADD.L ERs,ERd and INC.B by the second byte.
            return firstByte == op ? h8s_exec::addLongOrIncByteHandlerFor(bytes[1]) : &executeAddLongOrIncByte;
        // bytes[1] is the register pair only when the opcode is the first byte. Otherwise the
        // unspecialised handler is taken, which works from the record.
        case 0x0C:
        case 0x0D:
            // MOV.B and MOV.W Rs,Rd by register pair.
            return firstByte == op ? h8s_exec::movRegisterHandlerFor(op, bytes[1])
                                   : op == 0x0C ? &executeMovByteRegister : &executeMovWordRegister;
        case 0x0E: return &executeAddx;
        // nullptr keeps the other forms on the general route, where executeTable treats them as
        // completed without any effect.
        case 0x0F: return d.form == 0x0F ? h8s_exec::movLongRegisterHandlerFor(d.operandA, d.operandB) : nullptr;
        case 0x17: return &execute0x17Group;
        case 0x1B: return h8s_exec::subsDecHandlerFor(d);
        case 0x1E: return &executeSubx;
        case 0x1F: return &executeCmpLong;
        case 0x50:
        case 0x51:
        case 0x52:
        case 0x53: return &executeMulDivUnsigned;
        case 0x55: return &executeBsr8;
        case 0x56: return &execute0x56Family;
        case 0x57: return &executeTrapaEntry;
        case 0x59: return &executeJmpRegister;
        case 0x5B: return &executeJmpIndirect;
        case 0x5D: return &executeJsrRegister;
        case 0x5F: return &executeJsrIndirect;
        case 0x60:
        case 0x61:
        case 0x62: return &executeBitRegisterNumber;
        case 0x63: return &executeBtstRegister;
        case 0x64:
        case 0x65:
        case 0x66: return &executeLogicWordRegister;
        case 0x67:
        case 0x70:
        case 0x71:
        case 0x73:
        case 0x74:
        case 0x75:
        case 0x76:
        case 0x77: return h8s_exec::registerBitOpHandlerFor(op);
        case 0x68: return &execute0x68Family;
        case 0x69: return &execute0x69Family;
        case 0x6C: return &execute0x6CFamily;
        case 0x6E: return &execute0x6EFamily;
        case 0x7B: return &executeEepmov;
        case 0x7D:
        case 0x7E:
        case 0x7F: return &executeBitMemory;
        default: break;
    }
    // Only two of executeTable's ranges appear here; handlerForOpcode binds 0x80-0x8F, 0xA0-0xAF
    // and 0xC0-0xEF.
    if (op >= 0x20 && op <= 0x3F) return &executeMovByteAbs8;
    if (op >= 0xB0 && op <= 0xBF) return &executeSubx;
    // Opcodes the step loop's own handler table binds, or that no handler claims.
    return nullptr;
}

// Looks for a more specialised version of a bound handler. The arithmetic, bit and logic lookups
// are tried in turn and the first non-null result wins. Failing these, the handler passes through
// three replacements from the inside out, each working on the result of the one before, so their
// nesting order matters.
InstructionHandler h8s_exec::trustedFormFor(InstructionHandler h, const DecodedInstruction& d, const uint8_t* bytes) {
    if (InstructionHandler form = trustedArithmeticForm(h, d, bytes)) return form;
    if (InstructionHandler form = trustedBitOpForm(h, d)) return form;
    if (InstructionHandler form = trustedLogicForm(h, d, bytes)) return form;
    return trustedPointerMoveHandler(trustedAddByteImmediateHandler(trustedBoundHandler(h), bytes[0]));
}

// Size code 0 reads a byte, 1 a word and 2 a longword; any other code reads as 0. For a longword
// only the low three bits of n count, so 10 and 2 both name ER2.
uint32_t H8S2350Emulator::readRegisterBySize(uint8_t n, uint8_t sizeCode) const {
    switch (sizeCode) {
        case 0: return getByteReg(*this, n);
        case 1: return getWordReg(*this, n);
        case 2: return er[n & 7];
        default: return 0;
    }
}

// Uses the same size codes as readRegisterBySize. Excess high bits of the value are dropped for
// bytes and words, and an unknown code writes nothing.
void H8S2350Emulator::writeRegisterBySize(uint8_t n, uint32_t value, uint8_t sizeCode) {
    const unsigned i = n & 7;
    switch (sizeCode) {
        case 0: putByteReg(*this, n, static_cast<uint8_t>(value)); break;
        case 1: {
            // The mask clears only the addressed half and keeps the other: with shift 16, writing
            // 0xABCD into 0x11112222 gives 0xABCD2222.
            const unsigned shift = wordRegShift(n);
            er[i] = (er[i] & ~(0xFFFFu << shift)) | ((value & 0xFFFFu) << shift);
            break;
        }
        case 2: er[i] = value; break;
        default: return;
    }
    // sp is a separate 24-bit copy of ER7 and has to follow a write of any width to that register,
    // even of one byte. With ER7 at 0x00FFFC00, sp becomes 0xFFFC00.
    if (i == 7) sp = er[7] & 0xFFFFFF;
}

// The split word and longword accesses ignore bit 0 of the address, as every word and
// longword access does: an odd address reaches the word at the even address below it.
void H8S2350Emulator::writeWordSplit(uint32_t address, uint16_t value) {
    const uint32_t a = wordAddress(address);
    // A true result means the store is complete, so the bus writes below must not repeat it.
    if (storePlainRam<2>(*this, a, value)) return;
    if (a < 0x100000) {
        writeWord(a, value);  // one flash bus cycle
    } else {
        // Big-endian order, high byte first: 0x1234 puts 0x12 at a and 0x34 at a + 1. The address
        // is even, so adding 1 cannot leave the 24-bit space.
        writeByte(a, static_cast<uint8_t>(value >> 8));
        writeByte(a + 1, static_cast<uint8_t>(value));
    }
}

void H8S2350Emulator::writeLongSplit(uint32_t address, uint32_t value) {
    const uint32_t a = wordAddress(address);
    if (storePlainRam<4>(*this, a, value)) return;
    // High word first. Each half goes through writeWordSplit and chooses its own route, so the two
    // may be stored differently. The second address wraps: from 0xFFFFFE the low word goes to
    // 0x000000.
    writeWordSplit(a, static_cast<uint16_t>(value >> 16));
    writeWordSplit((a + 2) & 0xFFFFFF, static_cast<uint16_t>(value));
}

// Assembles a big-endian longword, reading from the highest address down on both routes. Bytes 12
// 34 56 78 at a give 0x12345678.
uint32_t H8S2350Emulator::readLongFetch(uint32_t address) {
    const uint32_t a = wordAddress(address);
    if (plainRamLoadable(a, 4)) {
        // The direct load bypasses fetchByte, so its accesses are recorded here, in the same
        // descending order as the fetches below.
        if (recordingAccesses()) recordPlainBytesDescending(a, 4, false);  // the low byte is read first
        const uint8_t* cell = &cpu_ram[a - kCpuRamBase];
        return (static_cast<uint32_t>(cell[0]) << 24) | (static_cast<uint32_t>(cell[1]) << 16) |
               (static_cast<uint32_t>(cell[2]) << 8) | cell[3];
    }
    // Separate statements fix the order of the fetches; inside one expression C++ would leave the
    // order of the operands open. Only a + 2 and a + 3 need wrapping, because a is even.
    const uint8_t b3 = fetchByte((a + 3) & 0xFFFFFF);
    const uint8_t b2 = fetchByte((a + 2) & 0xFFFFFF);
    const uint8_t b1 = fetchByte(a + 1);
    const uint8_t b0 = fetchByte(a);
    return (static_cast<uint32_t>(b0) << 24) | (static_cast<uint32_t>(b1) << 16) | (static_cast<uint32_t>(b2) << 8) |
           b3;
}

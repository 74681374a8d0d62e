// Control transfers and the stack instructions: Bcc (8- and 16-bit displacements), JMP,
// BSR, JSR (register, absolute and memory-indirect), RTS, the entries into RTE and TRAPA,
// PUSH.W/POP.W with the MOV.W @-ERd/@ERs+ forms that share their encoding, and STM/LDM.
#include <cstring>

#include "core/h8s/exec_common.h"

using namespace mcu;
using namespace h8s_exec;
using E = H8S2350Emulator;

namespace {

// Indexed by the 4-bit condition field, so the order must follow the case numbers of
// conditionRule: entry 6 is BNE, whose rule is !Z. The names serve only the trace lines.
const char* const kBccNames[16] = {"BRA", "BRN", "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ",
                                   "BVC", "BVS", "BPL", "BMI", "BGE", "BLT", "BGT", "BLE"};
const char* const kBcc16Names[16] = {"BRA16", "BRN16", "BHI16", "BLS16", "BCC16", "BCS16", "BNE16", "BEQ16",
                                     "BVC16", "BVS16", "BPL16", "BMI16", "BGE16", "BLT16", "BGT16", "BLE16"};

// One flag for the whole process, not one per emulator: after the first report, an RTS into the
// table in another instance stays silent too. Nothing here clears it.
bool g_vectorTableReturnReported = false;

// The branch address of a memory-indirect jump or call: the longword at the 8-bit
// absolute address (advanced mode), its low 24 bits.
uint32_t indirectTarget(H8S2350Emulator& c, uint32_t a) { return c.readLong(fetch(c, a + 1)) & 0xFFFFFF; }

// The first return into the vector table (an address below 0x800) is reported, once.
[[gnu::cold, gnu::noinline]] void reportVectorTableReturn(const H8S2350Emulator& c, uint32_t ret) {
    // The traced path of executeRts calls without looking at the flag, so this test is what keeps
    // the report to once there.
    if (g_vectorTableReturnReported) return;
    g_vectorTableReturnReported = true;
    std::printf("[STACK-ERROR] RTS returned to vector table! PC=0x%06X\n", ret);
    std::printf("[STACK-DUMP] Current SP=0x%06X\n", c.sp);
}

// The word records of a longword access at a (its two words, as writeLong and readLong make them).
[[gnu::always_inline]] inline void recordLongAsWords(H8S2350Emulator& c, uint32_t a, bool isWrite) {
    // The address sits two bits up in a record, so the second word, 2 bytes further on, is r + 8
    // with the same flags.
    const uint32_t r = (a << 2) | E::kRecordWord | (isWrite ? E::kRecordWrite : 0);
    // No room check here: the caller must have had recordRoom accept two records for each register
    // of the whole frame.
    c.recordedAccesses[c.recordedCount] = r;
    c.recordedAccesses[c.recordedCount + 1] = r + 8;
    c.recordedCount += 2;
    c.noteRecordedKeys(r, r + 8);
}

// The k + 1 longword stores of STM from ER(f) down in one go, as writeLong makes each (two
// word records, the bytes, the text detector, the last write), when SP is even and the whole
// frame is plain cpu_ram that no hook or watch sees. False, with nothing done, otherwise.
bool stmPlain(H8S2350Emulator& c, unsigned f, unsigned k) {
    // After the list check in executeStmLdm, k is at most 6, so the frame is 4 to 28 bytes.
    const uint32_t n = 4 * (k + 1);
    const uint32_t top = c.sp;
    const uint32_t low = (top - n) & 0xFFFFFF;
    const bool recording = c.recordingAccesses();
    // The subtraction is unsigned, so one comparison covers both ends: a frame below the base
    // wraps to a huge number, and taking n off the window keeps its last byte inside. Every test
    // comes before the first store, because the caller's loop redoes the whole frame after a
    // false.
    if ((top & 1) || low - E::kCpuRamBase > E::kCpuRamWindow - n || c.write32Hook || c.write16Hook || c.write8Hook ||
        c.directAccessGuard > 0 || (c.stackForensicsOn && c.debugTrace) || c.stackWatchDue() ||
        !c.plainRamSpan(low, n) || (recording && !c.recordRoom(2 * (k + 1))))
        return false;
    // ER(f) goes to the highest address. With SP=0x401000, f=4 and k=2, ER4 lands at 0x400FFC, ER5
    // at 0x400FF8 and ER6 at 0x400FF4, which becomes the new SP.
    for (unsigned i = 0; i <= k; ++i) {
        const uint32_t s = top - 4 * (i + 1);
        const uint32_t v = c.er[f + i];
        if (recording) recordLongAsWords(c, s, true);
        // The detector carries its run from one store to the next, so the longwords must reach it
        // in the order in which single stores would make them.
        textDetectorSteps<4>(c, s, v);
        uint8_t* cell = &c.cpu_ram[s - E::kCpuRamBase];
        cell[0] = static_cast<uint8_t>(v >> 24);
        cell[1] = static_cast<uint8_t>(v >> 16);
        cell[2] = static_cast<uint8_t>(v >> 8);
        cell[3] = static_cast<uint8_t>(v);
        // Each longword ends with its low byte at s + 3, so after the loop the last write is the
        // low byte of ER(f + k).
        c.lastWrite = BusWriteRecord{s + 3, static_cast<uint8_t>(v), 1, true};
    }
    c.setSP24(low);
    return true;
}

// The k + 1 longword loads of LDM into ER(f + k) down to ER(f) in one go, as readLong makes
// each (two word records), when SP is even and the whole frame is plain cpu_ram. False, with
// nothing done, otherwise.
bool ldmPlain(H8S2350Emulator& c, unsigned f, unsigned k) {
    const uint32_t n = 4 * (k + 1);
    const uint32_t low = c.sp;
    const bool recording = c.recordingAccesses();
    // The same unsigned window test as in stmPlain, again with every condition settled before a
    // register or SP changes.
    if ((low & 1) || low - E::kCpuRamBase > E::kCpuRamWindow - n || c.read32Hook || c.read8Hook ||
        !c.plainRamSpan(low, n) || (recording && !c.recordRoom(2 * (k + 1))))
        return false;
    // The lowest longword belongs to the highest register, the reverse of the order in stmPlain.
    // From SP=0x400FF4 with f=4 and k=2 this loads ER6, ER5 and ER4 and leaves SP at 0x401000, so
    // the same list restores what STM saved.
    for (unsigned i = 0; i <= k; ++i) {
        const uint32_t s = low + 4 * i;
        if (recording) recordLongAsWords(c, s, false);
        const uint8_t* cell = &c.cpu_ram[s - E::kCpuRamBase];
        // Goes through setLongReg rather than storing into er directly, so that the other views of
        // the register are synchronised.
        setLongReg(c, f + k - i,
                   (static_cast<uint32_t>(cell[0]) << 24) | (static_cast<uint32_t>(cell[1]) << 16) |
                       (static_cast<uint32_t>(cell[2]) << 8) | cell[3]);
    }
    c.setSP24((low + n) & 0xFFFFFF);
    return true;
}

}  // namespace

// A branch not taken changes nothing, because the PC already points past the instruction. The
// displacement counts from a + 2: at 0x001000 a second byte of 0xFC is -4 and gives 0x000FFE.
bool E::executeBcc8(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    return withInstructionBytes<2>(c, a, [&](auto byte) {
        const unsigned cond = byte(0) & 0x0F;
        const int disp = static_cast<int8_t>(byte(1));
        if (conditionHolds(c.flags, cond)) {
            // The unsigned cast lets a negative displacement wrap, and the mask then brings the
            // sum back into the 24-bit space: from address 0, -4 gives 0xFFFFFE.
            c.pc = (a + 2 + static_cast<uint32_t>(disp)) & 0xFFFFFF;
            H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: %s %+d -> TAKEN, PC=0x%06X\n", a, kBccNames[cond], disp, c.pc);
        }
        H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: %s %+d -> not taken\n", a, kBccNames[cond], disp);
    });
}

// Here the condition is in the high nibble of the second byte, and the displacement counts from
// the end of the 4-byte instruction: at 0x001000 the word 0xFF00 is -256 and gives 0x000F04.
bool E::executeBcc16(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned cond = fetch(c, a + 1) >> 4;
    const int disp = static_cast<int16_t>(fetchWord(c, a + 2));
    if (conditionHolds(c.flags, cond)) {
        c.pc = (a + 4 + static_cast<uint32_t>(disp)) & 0xFFFFFF;
        H8S_TRACE("[EXECUTE] 0x%06X: %s %+d -> TAKEN, PC=0x%06X\n", a, kBcc16Names[cond], disp, c.pc);
    } else {
        H8S_TRACE("[EXECUTE] 0x%06X: %s %+d -> not taken\n", a, kBcc16Names[cond], disp);
    }
    return true;
}

bool E::executeJmpRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    // The register number is in bits 6-4 of the second byte; bit 7 is masked off.
    const unsigned n = (fetch(c, a + 1) >> 4) & 7;
    c.pc = c.er[n] & 0xFFFFFF;
    H8S_TRACE("[EXECUTE] 0x%06X: JMP @ER%d -> 0x%06X\n", a, n, c.pc);
    c.m_cycles += 4;
    return true;
}

bool E::executeJmpAbs24(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    c.pc = fetch24(c, a + 1);
    H8S_TRACE("[EXECUTE] 0x%06X: JMP @0x%06X\n", a, c.pc);
    return true;
}

// JMP @@aa:8: a jump through the branch table at aa; nothing is pushed.
bool E::executeJmpIndirect(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    // The operand is a single byte, so the table entry starts somewhere in 0x00-0xFF: operand 0x40
    // reads the longword at 0x000040 and drops its top byte.
    const uint32_t target = indirectTarget(c, a);
    c.pc = target;
    H8S_TRACE("[EXECUTE] 0x%06X: JMP @@0x%02X -> 0x%06X\n", a, fetch(c, a + 1), target);
    return true;
}

bool E::executeBsr8(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint32_t ret = (a + 2) & 0xFFFFFF;
    const int disp = static_cast<int8_t>(windowHolds(c, a, 2) ? c.fetchWindowBytes[1] : fetch(c, a + 1));
    // The push must come before the PC changes: noteFrameOp stores c.pc in the frame ring, which
    // should show the place of the call and not its target.
    pushReturnAddress(c, ret);
    // The displacement counts from the return address: a BSR at 0x002000 with displacement 0x10
    // returns to 0x002002 and goes to 0x002012.
    c.pc = (ret + static_cast<uint32_t>(disp)) & 0xFFFFFF;
    // These come on top of the 4 that pushReturnAddress adds itself when it stores the frame in
    // one go.
    c.m_cycles += 4;
    H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: BSR d:8 -> 0x%06X (disp=%d, ret=0x%06X)\n", a, c.pc, disp, ret);
}

bool E::executeBsr16(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b1 = fetch(c, a + 1);
    // Tested before the push, so a refused encoding leaves the stack as it was; the emulator is
    // halted and the handler returns false.
    if (b1 != 0x00) {
        std::printf(
            "[BSR16-UNKNOWN] 0x%06X: bytes 5C %02X - the second byte of BSR d:16 is always 0x00 (RENDERED "
            "page 798)\n",
            a, b1);
        c.halted = true;
        return false;
    }
    const uint32_t ret = (a + 4) & 0xFFFFFF;
    // Taken from the window when it holds all four bytes, else through fetchWord. The 16-bit cast
    // gives the sign: at 0x002000 the bytes FF 00 are -256, so the target is 0x002004 - 0x100 =
    // 0x001F04.
    const int disp = static_cast<int16_t>(
        windowHolds(c, a, 4) ? static_cast<uint16_t>((c.fetchWindowBytes[2] << 8) | c.fetchWindowBytes[3])
                             : fetchWord(c, a + 2));
    pushReturnAddress(c, ret);
    c.pc = (ret + static_cast<uint32_t>(disp)) & 0xFFFFFF;
    c.m_cycles += 4;
    H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: BSR d:16 -> 0x%06X (disp=%d, ret=0x%06X)\n", a, c.pc, disp, ret);
}

bool E::executeJsrRegister(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const unsigned n = (fetch(c, a + 1) >> 4) & 7;
    const uint32_t target = c.er[n] & 0xFFFFFF;  // read before the push (JSR @ER7)
    // The PC was advanced past the instruction before execution, so it is the return address as it
    // stands; it has to be taken before the target replaces it.
    const uint32_t ret = c.pc;
    pushReturnAddress(c, ret);
    c.pc = target;
    c.m_cycles += 6;
    H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: JSR @ER%d -> 0x%06X (return 0x%06X)\n", a, n, target, ret);
}

bool E::executeJsrAbs24(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint32_t target = windowHolds(c, a, 4) ? (static_cast<uint32_t>(c.fetchWindowBytes[1]) << 16) |
                                                       (static_cast<uint32_t>(c.fetchWindowBytes[2]) << 8) |
                                                       c.fetchWindowBytes[3]
                                                 : fetch24(c, a + 1);
    // Printed before the push, so the SP shown is the one the call started with.
    H8S_TRACE("[EXECUTE] 0x%06X: JSR @0x%06X (push return 0x%06X, SP=0x%06X)\n", a, target, (a + 4) & 0xFFFFFF, c.sp);
    pushReturnAddress(c, c.pc);
    c.pc = target;
    return true;
}

// JSR @@aa:8: a call through the branch table at aa; the return address is pushed.
bool E::executeJsrIndirect(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    // The entry is read before the push, so the stack write cannot alter the target even where the
    // stack overlaps the table.
    const uint32_t target = indirectTarget(c, a);
    const uint32_t ret = c.pc;
    pushReturnAddress(c, ret);
    c.pc = target;
    H8S_TRACE("[EXECUTE] 0x%06X: JSR @@0x%02X -> 0x%06X (return 0x%06X)\n", a, fetch(c, a + 1), target, ret);
    return true;
}

bool E::executeRts(const DecodedInstruction& insn, H8S2350Emulator& c) {
    // The quiet path pops through the one-go helper and leaves out the instruction address, which
    // only trace lines need. The traced path calls pop24 directly, the routine the helper itself
    // falls back on.
    if (h8s_trace::quiet()) [[likely]] {
        const uint32_t ret = popReturnAddress(c) & 0xFFFFFF;
        // The report does not stop the return: the address becomes the PC either way. Testing the
        // flag here spares the out-of-line call once the report is made.
        if (ret < 0x800 && !g_vectorTableReturnReported) [[unlikely]]
            reportVectorTableReturn(c, ret);
        c.pc = ret;
        return true;
    }
    const uint32_t a = insnAddress(c, insn);
    H8S_TRACE("[DEBUG-RTS] SP=0x%06X before pop\n", c.sp);
    const uint32_t before = c.pc;
    const uint32_t ret = c.pop24() & 0xFFFFFF;
    H8S_TRACE("[RTS-EXEC] pc=0x%06X return_address=0x%06X\n", before, ret);
    if (ret < 0x800) reportVectorTableReturn(c, ret);
    c.pc = ret;
    H8S_TRACE("[DEBUG-RTS] New PC=0x%06X after RTS\n", c.pc);
    H8S_TRACE("[EXECUTE] 0x%06X: RTS -> PC=0x%06X (from stack)\n", a, ret);
    return true;
}

bool E::execute0x56Family(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    // Second byte 0x70 is RTE and is handed over before the size test, which therefore applies to
    // the other encodings alone.
    if (b == 0x70) return c.executeRTE();
    if (insn.size != 2) {
        std::printf("[ERROR] Invalid instruction size %d for 0x56 at PC 0x%06X\n", insn.size, a);
        c.raiseIllegalInstruction();
        return true;
    }
    const unsigned r = b & 7;
    const uint8_t v = c.rl[r];
    c.pushByte(v);
    H8S_TRACE("[EXECUTE] 0x%06X: PUSH.B R%d (value=0x%02X, SP=0x%08X)\n", a, r, v, c.er[7]);
    return true;
}

bool E::executeTrapaEntry(const DecodedInstruction& insn, H8S2350Emulator& c) {
    // A record with any other mnemonic does nothing here, and execution goes on after it.
    if (std::strcmp(insn.mnemonic, "TRAPA") != 0) return true;
    const uint32_t a = insnAddress(c, insn);
    const uint8_t n = static_cast<uint8_t>(insn.immediate & 3);
    std::printf("[TRAPA-EXEC] TRAPA #%d (0x57 0x%02X)\n", n, n << 4);
    // The PC had been advanced past the instruction; it is put back on the TRAPA itself, and
    // executeTrapa starts from there.
    c.pc = a;
    return c.executeTrapa(n);
}

bool E::execute0x6DFamily(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const uint8_t b = fetch(c, a + 1);
    // Bits 6-4 name the pointer and the low nibble the word register, 8-15 being E0-E7. Bytes 6D
    // F3 give p=7 and s=3, which is PUSH.W R3.
    const unsigned p = (b >> 4) & 7, s = b & 0x0F;
    uint32_t address;
    uint16_t v;
    if (b >= 0x80) {  // pre-decrement store; the register is read after the decrement
        setLongReg(c, p, c.er[p] - 2);
        // Only the access is forced to an even 24-bit address; the register keeps its full value.
        // ER2=0x00401001 becomes 0x00400FFF and the word goes to 0x400FFE.
        address = wordAddress(c.er[p]);
        v = getWordReg(c, s);
        c.writeWordSplit(address, v);
        H8S_TRACE("[EXECUTE] 0x%06X: %s R%d (@0x%08X = 0x%04X, ER%d=0x%08X)\n", a,
                  b >= 0xF0 ? "PUSH.W" : "MOV.W Rs,@-ERd", s & 7, address, v, p, c.er[p]);
    } else {  // post-increment load
        address = wordAddress(c.er[p]);
        v = fetchWord(c, address);
        // The increment comes before the loaded word is stored, so the word wins when both name
        // the same register: MOV.W @ER2+,R2 with ER2=0x00401000 and 0xABCD in memory leaves
        // 0x0040ABCD.
        setLongReg(c, p, c.er[p] + 2);
        setWordReg(c, s, v);
        H8S_TRACE("[EXECUTE] 0x%06X: %s -> R%d (@0x%08X = 0x%04X, ER%d=0x%08X, Z=%d N=%d)\n", a,
                  (b >> 4) == 7 ? "POP.W" : "MOV.W @ERs+", s & 7, address, v, p, c.er[p], v == 0, (v >> 15) & 1);
    }
    setMoveFlags(c, v, 16);
    c.m_cycles += 1;
    return true;
}

bool E::executeStmLdm(const DecodedInstruction& insn, H8S2350Emulator& c) {
    const uint32_t a = insnAddress(c, insn);
    const bool stm = insn.form == 0x10;
    // operandB is the first register and operandA the number of registers less one, so ER4 to ER6
    // is f=4, k=2.
    const unsigned f = insn.operandB, k = insn.operandA;
    // Keeps every er index below within ER0-ER6. f is also tested alone because the unsigned sum
    // could wrap: f=0xFFFFFFFF with k=1 adds up to 0. A refused list moves no register and leaves
    // SP alone.
    if (f > 6 || f + k > 6) {
        std::printf(
            "[STM/LDM-BAD] 0x%06X: %s list ER%d..ER%d is INVALID (ER7 is SP). Refusing to execute - decode is "
            "wrong, not the firmware.\n",
            a, stm ? "STM" : "LDM", static_cast<int>(static_cast<int8_t>(f)),
            static_cast<int>(static_cast<int8_t>(f)) + static_cast<int>(k));
        return true;
    }
    // A false from either helper means nothing was changed, so the loops below can do the whole
    // transfer from its first register.
    if (stm ? stmPlain(c, f, k) : ldmPlain(c, f, k)) [[likely]] {
        if (stm) H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: STM.L (ER%d..ER%d),@-SP  SP=0x%06X\n", a, f, (f + k) & 7, c.sp);
        H8S_TRACE_RETURN_TRUE("[EXECUTE] 0x%06X: LDM.L @SP+,(ER%d..ER%d)  SP=0x%06X\n", a, f, (f + k) & 7, c.sp);
    }
    if (stm) {
        for (unsigned i = 0; i <= k; ++i) {
            const uint32_t s = (c.sp - 4) & 0xFFFFFF;
            // SP is lowered before each store, and wraps within 24 bits, so it already covers the
            // longword being written.
            c.setSP24(s);
            c.writeLong(s, c.er[f + i]);
        }
        H8S_TRACE("[EXECUTE] 0x%06X: STM.L (ER%d..ER%d),@-SP  SP=0x%06X\n", a, f, (f + k) & 7, c.sp);
    } else {
        // The counter is signed so that the loop can end below 0; an unsigned one would never fail
        // n >= 0. Registers load from ER(f + k) down, matching the order in which STM stored them.
        for (int n = static_cast<int>(k); n >= 0; --n) {
            setLongReg(c, f + static_cast<unsigned>(n), c.readLong(c.sp));
            c.setSP24((c.sp + 4) & 0xFFFFFF);
        }
        H8S_TRACE("[EXECUTE] 0x%06X: LDM.L @SP+,(ER%d..ER%d)  SP=0x%06X\n", a, f, (f + k) & 7, c.sp);
    }
    return true;
}

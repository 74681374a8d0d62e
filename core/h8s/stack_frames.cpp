// Stack primitives and exception frames: byte, 24-bit return-address, word and longword
// pushes and pops, SP alignment, the exception frame of interrupt control modes 0 and 2,
// RTE, TRAPA, the illegal-instruction exception (vector 4) and the vector helpers.
#include <cstdio>

#include "core/h8s/exec_common.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;
using h8s_exec::validReturnAddress;

// One flag for the whole process, so pop24 prints its first-return notice once however many
// emulators exist.
bool h8s_exec::firstReturnPopReported = false;

// Lowers SP first and stores at the new SP, wrapping from 0 to 0xFFFFFF. It charges one cycle,
// which stackPushByte does not, and may leave SP odd.
void H8S2350Emulator::pushByte(uint8_t value) {
    setSP24((sp - 1) & 0xFFFFFF);
    writeByte(stackPhys(sp), value);
    m_cycles += 1;
}

// Reads at SP before raising it, the mirror of pushByte, with the same one-cycle charge.
uint8_t H8S2350Emulator::popByte() {
    const uint8_t v = readByte(stackPhys(sp));
    setSP24((sp + 1) & 0xFFFFFF);
    m_cycles += 1;
    return v;
}

// The return-address frame is a longword: with SP odd it lies at the even address below SP.
void H8S2350Emulator::push24(uint32_t returnAddress) {
    const uint32_t before = sp;
    const uint32_t s = (sp - 4) & 0xFFFFFF;
    // Only the storage address is made even; SP keeps its odd value. From SP 0xFFFBF9, s is
    // 0xFFFBF5 and the bytes go to 0xFFFBF4-0xFFFBF7. pop24 rounds the same way and so finds them
    // again.
    const uint32_t at = h8s_exec::wordAddress(s);
    // Each byte is translated separately, because the frame may wrap at 24 bits or not be
    // contiguous after stackPhys. The single 4-byte store is tried only when the four results are
    // adjacent; if it declines, the bytes are written one at a time.
    const uint32_t p0 = stackPhys(at), p1 = stackPhys((at + 1) & 0xFFFFFF), p2 = stackPhys((at + 2) & 0xFFFFFF),
                   p3 = stackPhys((at + 3) & 0xFFFFFF);
    // The zero byte, then the address.
    if (!(p1 == p0 + 1 && p2 == p0 + 2 && p3 == p0 + 3 && h8s_exec::storePlainRam<4>(*this, p0, returnAddress & 0xFFFFFF))) {
        writeByte(p0, 0x00);
        writeByte(p1, static_cast<uint8_t>(returnAddress >> 16));
        writeByte(p2, static_cast<uint8_t>(returnAddress >> 8));
        writeByte(p3, static_cast<uint8_t>(returnAddress));
    }
    setSP24(s);
    recordFrameOp(1, returnAddress, before, s);
    m_cycles += 4;
}

// Returns the 24-bit return address and raises SP by 4. An address that fails validReturnAddress
// sets halted and yields 0, with SP already raised but no frame operation recorded and no cycles
// charged, so a caller must not take 0 for a normal target.
uint32_t H8S2350Emulator::pop24() {
    const uint32_t before = sp;
    const uint32_t at = h8s_exec::wordAddress(before);
    const uint32_t p0 = stackPhys(at), p1 = stackPhys((at + 1) & 0xFFFFFF), p2 = stackPhys((at + 2) & 0xFFFFFF),
                   p3 = stackPhys((at + 3) & 0xFFFFFF);
    uint32_t address;
    if (p1 == p0 + 1 && p2 == p0 + 2 && p3 == p0 + 3 && plainRamLoadable(p0, 4)) {
        // Reading cpu_ram directly bypasses the bus functions, so the access has to be recorded
        // here.
        if (recordingAccesses()) recordPlainBytes(p0, 4, false);
        const uint8_t* cell = &cpu_ram[p0 - kCpuRamBase];
        // cell[0] is the zero byte and is ignored: bytes 00 01 23 45 give 0x012345.
        address = (static_cast<uint32_t>(cell[1]) << 16) | (static_cast<uint32_t>(cell[2]) << 8) | cell[3];
    } else {
        (void)fetchByte(p0);  // the zero byte above the address: read, discarded
        // Separate statements keep the bus reads in address order, which operands of one |
        // expression would not guarantee.
        const uint32_t hi = fetchByte(p1);
        const uint32_t mid = fetchByte(p2);
        address = (hi << 16) | (mid << 8) | fetchByte(p3);
    }
    if (!h8s_exec::firstReturnPopReported) {
        h8s_exec::firstReturnPopReported = true;
        std::printf("[POP24-FIRST] PC=0x%06X SP=0x%06X boot_phase=%d check_bounds=%d\n", pc, before,
                    bootPhaseForReports(), 0);
    }
    const uint32_t after = (before + 4) & 0xFFFFFF;
    setSP24(after);
    if (!validReturnAddress(address)) {
        std::fprintf(stderr,
                     "[RTS-HALT] Invalid return address 0x%06X (not in valid code memory) at PC=0x%06X, SP before the "
                     "pop 0x%06X, after 0x%06X\n",
                     address, pc, before, after);
        dumpPcRing("RTS-HALT");
        dumpFrameRing();
        halted = true;
        return 0;
    }
    recordFrameOp(0, address, before, after);
    m_cycles += 4;
    return address;
}

// Pushes realign SP before storing, while popWord and popLong only count an odd SP. From SP
// 0xFFFBF5 the word goes to 0xFFFBF2: first down to 0xFFFBF4, then 2 lower.
void H8S2350Emulator::pushWord(uint16_t value) {
    enforceSpAlignment();
    setSP24((sp - 2) & 0xFFFFFF);
    writeWord(sp, value);
    if (verbose) std::printf("[STACK] PUSH.W 0x%X -> SP=0x%X\n", value, sp);
}

void H8S2350Emulator::pushLong(uint32_t value) {
    enforceSpAlignment();
    setSP24((sp - 4) & 0xFFFFFF);
    writeLong(sp, value);
    if (verbose) std::printf("[STACK] PUSH.L 0x%X -> SP=0x%X\n", value, sp);
}

// An odd SP is counted but not corrected, so the read uses it as it stands and SP stays odd after
// the pop.
uint16_t H8S2350Emulator::popWord() {
    checkSpAlignment();
    const uint16_t v = readWord(sp);
    setSP24((sp + 2) & 0xFFFFFF);
    if (verbose) std::printf("[STACK] POP.W 0x%X <- SP=0x%X\n", v, sp);
    return v;
}

uint32_t H8S2350Emulator::popLong() {
    checkSpAlignment();
    const uint32_t v = readLong(sp);
    setSP24((sp + 4) & 0xFFFFFF);
    if (verbose) std::printf("[STACK] POP.L 0x%X <- SP=0x%X\n", v, sp);
    return v;
}

// Moves SP and stores as pushByte does, but leaves m_cycles alone.
void H8S2350Emulator::stackPushByte(uint8_t value) {
    setSP24((sp - 1) & 0xFFFFFF);
    writeByte(stackPhys(sp), value);
    if (verbose) std::printf("Stack push: 0x%X -> SP=0x%X\n", value, sp);
}

uint8_t H8S2350Emulator::stackPopByte() {
    const uint32_t before = sp;
    const uint8_t v = readByte(stackPhys(sp));
    setSP24((sp + 1) & 0xFFFFFF);
    if (verbose) std::printf("Stack pop: 0x%X from SP=0x%X -> SP=0x%X\n", v, before, sp);
    return v;
}

// Rounds down, because the stack grows downwards: at SP 0xFFFBF5 the byte there is still in use,
// and rounding up to 0xFFFBF6 would let the next push overwrite it.
void H8S2350Emulator::enforceSpAlignment() {
    if (!(sp & 1)) return;
    const uint32_t old = sp;
    setSP24(sp & 0xFFFFFE);
    ++spCorrectionCount;
    if (verbose) std::printf("[STACK] ENFORCED: SP alignment 0x%X -> 0x%X (PC=0x%X)\n", old, sp, pc);
}

// Counts without touching SP; corrections made by enforceSpAlignment go into a separate counter.
void H8S2350Emulator::checkSpAlignment() {
    if (!(sp & 1)) return;
    ++spMisalignmentCount;
    if (verbose) std::printf("[STACK] ERROR: SP not word-aligned! SP=0x%X (PC=0x%X)\n", sp, pc);
}

void H8S2350Emulator::getSpAlignmentCounts(uint32_t& misalignments, uint32_t& corrections) const {
    misalignments = spMisalignmentCount;
    corrections = spCorrectionCount;
}

void H8S2350Emulator::resetSpAlignmentCounts() {
    spMisalignmentCount = 0;
    spCorrectionCount = 0;
}

// Lays out the bytes from the lowest address up: EXR and a zero byte in mode 2 only, then CCR and
// the three PC bytes. That makes 6 bytes in mode 2 and 4 otherwise, and exceptionFrameSize() must
// agree, since SP moves by it. The layout must also match what executeRTE reads. CCR and pc are
// left for the caller to change.
void H8S2350Emulator::pushExceptionFrame(uint32_t returnPc, uint8_t ccrValue, uint8_t exrValue) {
    enforceSpAlignment();
    const bool mode2 = interruptMode2();
    const uint32_t s = (sp - exceptionFrameSize()) & 0xFFFFFF;
    uint8_t frame[6];
    unsigned n = 0;
    if (mode2) {
        frame[n++] = exrValue;
        frame[n++] = 0x00;
    }
    frame[n++] = ccrValue;
    frame[n++] = static_cast<uint8_t>(returnPc >> 16);
    frame[n++] = static_cast<uint8_t>(returnPc >> 8);
    frame[n++] = static_cast<uint8_t>(returnPc);
    for (unsigned i = 0; i < n; ++i) writeByte(stackPhys((s + i) & 0xFFFFFF), frame[i]);
    setSP24(s);
    lastExceptionFrameSp = s;
    if (verbose)
        std::printf("[EXC] Exception frame pushed (8-byte): PC=0x%X CCR=0x%X EXR=0x%X SP=0x%X\n", returnPc, ccrValue,
                    exrValue, s);
}

// The frame is popped as words and a longword: with SP odd, from the even address below SP.
bool H8S2350Emulator::executeRTE() {
    // The mode is read now, not stored in the frame, so it must be the one in force when the frame
    // was pushed.
    const bool mode2 = interruptMode2();
    const uint32_t at = h8s_exec::wordAddress(sp);
    // Outside mode 2 the frame holds no EXR; starting from the current value makes the later write
    // to exr change nothing.
    uint8_t exrValue = static_cast<uint8_t>(exr);
    if (mode2) exrValue = fetchByte(stackPhys(at));
    // Mode 2 skips EXR and its filler byte: a frame at 0xFFFBFA has its CCR at 0xFFFBFC.
    const uint32_t b = mode2 ? (at + 2) & 0xFFFFFF : at;
    const uint8_t ccrValue = fetchByte(stackPhys(b));
    const uint32_t target = (static_cast<uint32_t>(fetchByte(stackPhys((b + 1) & 0xFFFFFF))) << 16) |
                            (static_cast<uint32_t>(fetchByte(stackPhys((b + 2) & 0xFFFFFF))) << 8) |
                            fetchByte(stackPhys((b + 3) & 0xFFFFFF));
    // Advances the real SP, not the rounded address, so an odd SP stays odd.
    setSP24((sp + exceptionFrameSize()) & 0xFFFFFF);
    exr = static_cast<uint16_t>((exr & 0xFF00) | exrValue);
    restoreCcr(ccrValue);
    inService = false;
    m_cycles += 3;
    pc = target & 0xFFFFFF;
    return true;
}

bool H8S2350Emulator::executeTrapa(uint8_t n) {
    const uint32_t nextPc = (pc + 2) & 0xFFFFFF;
    std::printf("[TRAPA] 0x57: TRAPA #%d at PC=0x%06X, next_pc=0x%06X\n", n, pc, nextPc);
    pushExceptionFrame(nextPc, composeCcr(), static_cast<uint8_t>(exr));
    ccr = static_cast<uint16_t>(ccr | 0x80);  // I; the copy in flags follows at the next CCR load
    // Trap numbers start at vector 8: with VBR 0, TRAPA #1 reads its handler from 4 * 9 =
    // 0x000024.
    uint32_t v = (vbr + 4u * (n + 8u)) & 0xFFFFFF;
    // Vectors in this range are read at their 32-bit address: 0xF80024 becomes 0xFFF80024.
    if (v >= 0xF80000 && v <= 0xF81FFF) v |= 0xFF000000u;
    const uint32_t handler = (static_cast<uint32_t>(fetchByte(v)) << 24) |
                             (static_cast<uint32_t>(fetchByte(v + 1)) << 16) |
                             (static_cast<uint32_t>(fetchByte(v + 2)) << 8) | fetchByte(v + 3);
    pc = handler;  // a vector whose top byte is not zero is used whole
    // The charge depends on where the vector lies: 0x000024 costs 4, 0xFFF400 costs 8 and 0x400024
    // costs 12.
    if (v <= 0xFFFFF)
        m_cycles += 4;
    else if (((v >> 16) & 0xFF) == 0xFF)
        m_cycles += 8;
    else
        m_cycles += 12;
    return true;
}

namespace {

// A vector as the exception entry reads it: cpu_ram through the bus, the flash array
// directly, anything else 0.
uint32_t readVector(H8S2350Emulator& c, uint32_t v) {
    if (v >= 0x100000 && v <= 0x17FFFF) return c.readLong(v);
    const auto& image = c.flashChip.image;
    // Testing the last byte keeps a vector that straddles the end of the image from being read in
    // part. Both callers mask VBR to 24 bits, so v + 3 cannot wrap.
    if (v + 3 < image.size())
        return (static_cast<uint32_t>(image[v]) << 24) | (static_cast<uint32_t>(image[v + 1]) << 16) |
               (static_cast<uint32_t>(image[v + 2]) << 8) | image[v + 3];
    // Zero is not the empty marker 0xFFFFFFFF, so callers take it as a handler address and set pc
    // to 0.
    return 0;
}

}  // namespace

// Reads vector 4 (VBR + 16) before pushing anything, so an empty vector halts with the stack and
// pc untouched. The frame saves pc as it is on entry, without stepping past the instruction.
void H8S2350Emulator::raiseIllegalInstruction() {
    if (verbose) std::printf("[EXC] Illegal instruction at PC 0x%X (VBR=0x%X)\n", pc, vbr);
    const uint32_t v = (vbr & 0xFFFFFF) + 16;
    const uint32_t value = readVector(*this, v);
    // All ones is what erased flash reads as, so it stands for a vector that was never programmed.
    if (value == 0xFFFFFFFFu) {
        std::printf("[DEBUG] HALTING CPU: vector#4 empty @0x%06X while VBR=0x%06X\n", v, vbr);
        halted = true;
        return;
    }
    pushExceptionFrame(pc, composeCcr(), static_cast<uint8_t>(exr));
    std::printf("[EXC] Illegal instruction -> vec#4 handler at PC=0x%06X (VBR=0x%06X)\n", value & 0xFFFFFF, vbr);
    pc = value & 0xFFFFFF;
    illegalInstructionEntered = true;
}

// Changes only pc and pushes no frame. Vector 7 is read at VBR + 28; an empty entry leaves pc
// where it was.
void H8S2350Emulator::jumpToVector(uint8_t vector) {
    if (verbose) std::printf("[EXC] Exception vector=%u VBR=0x%X\n", vector, vbr);
    const uint32_t address = (vbr & 0xFFFFFF) + 4u * vector;
    const uint32_t value = readVector(*this, address);
    if (value != 0xFFFFFFFFu) {
        pc = value & 0xFFFFFF;
        if (verbose) std::printf("[EXC] vector=%u -> 0x%X (VBR=0x%X)\n", vector, pc, vbr);
    } else if (verbose) {
        std::printf("[EXC] Invalid vector at 0x%X\n", address);
    }
}

// Moves VBR to the candidate page, only while VBR is still 0 and a page has been seen. True means
// VBR was changed.
bool H8S2350Emulator::assistVectorBase() {
    if (vbr != 0 || !vecPageCandidateSeen) return false;
    const uint32_t page = vecPageCandidate;
    uint32_t vec4 = readLong(page + 16);
    if (vec4 == 0xFFFFFFFFu) {
        // Without the fallback, an empty vector 4 leaves VBR alone. With it, the vector is written
        // before VBR moves, so the new base already has an entry for illegal instructions.
        if (!vector4RomFallback) return false;
        writeLong(page + 16, 0x002108);
        vec4 = 0x002108;
        std::printf("[ASSIST] dev-patch: vec4 0x%06X set to 0x%06X (ROM fallback)\n", (page + 16) & 0xFFFFFF, vec4);
    }
    vbr = page & 0xFFFFFF;
    std::printf("[ASSIST] VBR -> 0x%06X (vec4=0x%06X)\n", vbr, vec4 & 0xFFFFFF);
    return true;
}

// Return-address taint and the byte-write watch of the stack forensics. pushPC24 marks the
// three bytes of a return address it pushes; popPC24 checks that what it pops was pushed
// that way; the watch reports byte writes that land on or near a marked return address,
// writes made by the instruction at 0x000894, and, under the SP trace, stores near SP.
#include <cstdio>
#include <cstdlib>

#include "core/h8s/diag/forensics_state.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

// Stores the return address with its low byte at the lowest address, then records the three
// addresses as an active taint for popPC24 to look up. With SP=0xF80010 and 0x123456 pushed, 0x12
// goes to 0xF8000F, 0x34 to 0xF8000E and 0x56 to 0xF8000D, which becomes the new SP.
void H8S2350Emulator::pushPC24(uint32_t returnAddress) {
    const uint64_t time = m_cycles;
    if ((returnAddress & 0xFFFFFF) == 0)
        std::printf("[STACK-CORRUPTION] PUSHPC24 pushing 0x000000 at PC=0x%06X SP=0x%06X\n", pc, sp & 0xFFFFFF);
    const uint32_t s = sp & 0xFFFFFF;
    // Each address is masked on its own, so a push near address zero wraps within 24 bits:
    // SP=0x000001 gives 0x000000, 0xFFFFFF and 0xFFFFFE.
    const uint32_t a1 = (s - 1) & 0xFFFFFF, a2 = (s - 2) & 0xFFFFFF, a3 = (s - 3) & 0xFFFFFF;
    writeByte(a1, static_cast<uint8_t>(returnAddress >> 16));
    writeByte(a2, static_cast<uint8_t>(returnAddress >> 8));
    writeByte(a3, static_cast<uint8_t>(returnAddress));
    // The taint is added only after the three stores, so the byte watch cannot take this push for
    // an overwrite of the address it is pushing.
    ReturnAddressTaint t;
    // Lowest address first: popPC24 compares address[0] with the SP it pops from, and the index
    // printed by the byte watch counts from the low byte.
    t.address[0] = a3;
    t.address[1] = a2;
    t.address[2] = a1;
    t.returnAddress = returnAddress;
    t.pushingPc = pc;
    t.time = time;
    t.active = true;
    returnTaints.push_back(t);
    setSP24(a3);
    std::printf("[STACK-TAINT] PUSHPC24 0x%06X -> tainted addresses: 0x%06X,0x%06X,0x%06X (PC=0x%06X)\n",
                returnAddress & 0xFFFFFF, a3, a2, a1, pc);
}

// Reads the three bytes back in pushPC24's order and checks where they came from, not what they
// hold. The check only prints: the value is returned and SP moves up by three whether or not a
// taint was found.
uint32_t H8S2350Emulator::popPC24() {
    const uint32_t s = sp & 0xFFFFFF;
    const uint32_t s1 = (s + 1) & 0xFFFFFF, s2 = (s + 2) & 0xFFFFFF;
    const uint8_t b0 = fetchByte(s), b1 = fetchByte(s1), b2 = fetchByte(s2);
    const uint32_t ra = (static_cast<uint32_t>(b2) << 16) | (static_cast<uint32_t>(b1) << 8) | b0;
    const ReturnAddressTaint* found = nullptr;
    for (const ReturnAddressTaint& t : returnTaints) {
        // Here one shared address is enough to accept the pop, while the loop below clears a taint
        // only when all three addresses line up with SP. The first active match in push order is
        // the one reported.
        if (t.active && (t.address[0] == s || t.address[1] == s || t.address[2] == s)) {
            found = &t;
            break;
        }
    }
    if (found) {
        std::printf("[STACK-TAINT] POPPC24 0x%06X <- valid return address (pushed by PC=0x%06X)\n", ra,
                    found->pushingPc);
        for (ReturnAddressTaint& t : returnTaints) {
            if (t.active && t.address[0] == s && t.address[1] == s1 && t.address[2] == s2) {
                t.active = false;
                break;
            }
        }
    } else {
        std::printf("[STACK-CORRUPTION] **RETURN ADDRESS CORRUPTION DETECTED!**\n");
        std::printf("    Addresses: 0x%06X,0x%06X,0x%06X were NOT tainted as return address\n", s, s1, s2);
        std::printf("    Values read: 0x%02X 0x%02X 0x%02X -> PC=0x%06X\n", b0, b1, b2, ra);
        std::printf("    **STACK WAS OVERWRITTEN BY UNKNOWN SOURCE!**\n");
    }
    setSP24((s + 3) & 0xFFFFFF);
    return ra;
}

void H8S2350Emulator::stackForensicsByteWatch(uint32_t address, uint8_t value) {
    const uint32_t a = address;
    const uint32_t p = instructionStartPC;

    if (p == kStackWatchPc) {
        // verbose is off while the dump reads memory through fetchByte and gets its old value back
        // afterwards, so the caller's setting survives.
        const bool savedVerbose = verbose;
        verbose = false;
        std::printf("[WATCHPOINT-HIT] **PC=0x000894 EXECUTION - THE STACK CORRUPTION CULPRIT!**\n");
        std::printf("    Writing: addr=0x%06X value=0x%02X\n", a, value);
        std::printf("    ROM bytes at 0x%06X: ", 0x894u);
        for (uint32_t i = 0; i < 8; ++i) std::printf("%02X ", fetchByte(0x894 + i));
        std::printf("\n");
        std::printf("    First word: 0x%02X%02X ", fetchByte(0x894), fetchByte(0x895));
        std::printf("    Stack bytes @SP..SP+2: %02X %02X %02X\n", fetchByte(sp), fetchByte((sp + 1) & 0xFFFFFF),
                    fetchByte((sp + 2) & 0xFFFFFF));
        std::printf("    Registers: ER0=0x%08X ER1=0x%08X ER2=0x%08X ER3=0x%08X\n", er[0], er[1], er[2], er[3]);
        std::printf("    Registers: ER4=0x%08X ER5=0x%08X ER6=0x%08X ER7=0x%08X\n", er[4], er[5], er[6], er[7]);
        std::printf("    SP=0x%06X CCR=0x%04X EXR=0x%04X\n", sp, ccr, exr);
        verbose = savedVerbose;
    }

    // An exact hit is looked for first, and the distance test below runs only without one, so a
    // write gives either an overwrite report or a hazard report. hitIndex 0 is the low byte of the
    // return address and 2 the high byte.
    const ReturnAddressTaint* hit = nullptr;
    int hitIndex = 0;
    for (const ReturnAddressTaint& t : returnTaints) {
        if (!t.active) continue;
        for (int i = 0; i < 3; ++i) {
            if (t.address[i] == a) {
                hit = &t;
                hitIndex = i;
                break;
            }
        }
        if (hit) break;
    }
    if (hit) {
        std::printf("[RA-OVERWRITE] **RETURN ADDRESS BYTE OVERWRITE DETECTED!**\n");
        std::printf("    Address:     0x%06X being overwritten with 0x%02X by PC=0x%06X\n", a, value, p);
        std::printf("    Original RA: 0x%06X (pushed by PC=0x%06X at cycle %llu)\n", hit->returnAddress & 0xFFFFFF,
                    hit->pushingPc, static_cast<unsigned long long>(hit->time));
        std::printf("    RA bytes @0x%06X,0x%06X,0x%06X (3-byte return address)\n", hit->address[0], hit->address[1],
                    hit->address[2]);
        std::printf("    **DEFINITIVE STACK CORRUPTION SOURCE IDENTIFIED!**\n");
        std::printf("    Overwriting RA byte %d at address 0x%06X\n", hitIndex, a);
    } else {
        for (const ReturnAddressTaint& t : returnTaints) {
            if (!t.active) continue;
            bool near = false;
            for (uint32_t ta : t.address) {
                // The difference is taken in signed 64 bits so that a write below the taint gives
                // a small negative number instead of a huge unsigned one. For a return address at
                // 0xF8000D to 0xF8000F, writes from 0xF7FFFD to 0xF8001F count as near.
                const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(ta);
                if (d >= -16 && d <= 16) near = true;
            }
            if (near) {
                std::printf("[STACK-HAZARD] Write near return address! addr=0x%06X value=0x%02X PC=0x%06X\n", a, value,
                            pc);
                break;
            }
        }
    }

    if (debugTrace) {
        const uint32_t s = er[7] & 0xFFFFFF;
        // The SP is 24 bits wide, so stackPhys converts it before it is compared with the store
        // address. SP=0xF81000 becomes 0xFFF81000, and stores from 0xFFF80FE0 to 0xFFF81020 are
        // near it.
        const uint32_t f = stackPhys(s);
        const bool nearSp = static_cast<int64_t>(a) >= static_cast<int64_t>(f) - 32 &&
                            static_cast<int64_t>(a) <= static_cast<int64_t>(f) + 32;
        const bool inStackPage = a >= 0xFFF80000u && a <= 0xFFF81FFFu;
        if (nearSp || inStackPage) {
            std::printf("[STORE-GUARD] Stack page write: addr=0x%06X value=0x%02X by PC=0x%06X\n", a, value, p);
            std::printf("    SP=0x%06X offset=%d inStackPage=%s nearSP=%s\n", s, static_cast<int>(a - s),
                        inStackPage ? "YES" : "NO", nearSp ? "YES" : "NO");
            if (p > 0x80F) {
                const uint8_t op = fetchByte(p);
                std::printf("    Opcode at PC: 0x%02X (might be store instruction)\n", op);
                // Only the first opcode byte is examined, so the text is a hint. The exact values
                // are tried before the high-nibble test, which takes in 0x70 to 0x7F.
                if (op == 0x68)
                    std::printf("    -> MOV.B Rs, @ERn\n");
                else if (op == 0x69)
                    std::printf("    -> MOV.W Rs, @ERn or STC\n");
                else if (op == 0x6E)
                    std::printf("    -> MOV.B Rs, @(disp16, ERn)\n");
                else if (op == 0x5A)
                    std::printf("    -> PUSH instruction\n");
                else if ((op >> 4) == 7)
                    std::printf("    -> Possible extended store\n");
                else
                    std::printf("    -> Unknown store source\n");
            }
        }
    }
}

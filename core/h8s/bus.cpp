// The six bus operations and the flash bus cycle: the board address map.
//
//   0x000000-0x0FFFFF   flash chip (reads from the array in read-array mode, writes are
//                       command cycles)
//   0x100000-0x17FFFF   cpu_ram
//   0x200000-0x3FFFFF   board LED latch on even byte writes; reads see `external`
//   0x400000-0x7FFFFF   `external` (0x400000-0x47FFFF is the DRAM that can hold code)
//   0xF80000-0xF81FFF   onchip_ram (all 8 KB), also at the 32-bit alias 0xFFF80000
//   0xFFF400-0xFFFBFF   onchip_ram bytes 0-2047
//   0xFF0000-0xFFFFFF   on-chip I/O registers (outside the on-chip RAM)
//   everything else     `external`, indexed by the address
// Addresses of 16 MB and above pass through the advanced-mode translation.
#include <cstdio>

#include "core/h8s/diag/bus_diagnostics.h"
#include "core/h8s/exec_common.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

namespace {

// Serves byte, word and long accesses from flash, RAM, the I/O registers or the host hooks. Byte
// accesses try a short path for plain memory and otherwise run the full decode, where the watches,
// the hooks and the advanced-mode translation sit. Word and long accesses are made even and
// entered in the access record, then split into bytes under accessDepthGuard unless a hook, plain
// RAM or a flash word cycle takes them whole. Flash writes end in flashBusCycle, or go straight
// into the image while directAccessGuard is raised. Long writes into the RAM vector window can
// also move VBR.
constexpr uint32_t kFlashEnd = 0x100000;

bool inRange(uint32_t a, uint32_t first, uint32_t last) { return a >= first && a <= last; }

// Bits 24 and up are masked off, so 0x00FF0012 and 0xFFFF0012 both count as the I/O page.
bool isIoPage(uint32_t address) { return ((address >> 8) & 0xFFFF) == 0xFF00; }

// An offset past the end of the store yields the caller's fill value instead of indexing the
// vector.
uint8_t storeRead(const std::vector<uint8_t>& store, uint32_t offset, uint8_t beyond) {
    return offset < store.size() ? store[offset] : beyond;
}

}  // namespace

// ---------------------------------------------------------------------------- reads

uint8_t H8S2350Emulator::readByteBeyondRam(uint32_t address) {
    // The short path calls no watch and no hook, so it may run only when neither is on. Flash in a
    // mode other than ReadArray also falls through, because the chip and not the array must then
    // answer.
    if (!busWatchesOn && !read8Hook) {
        if (address < kFlashEnd && address < flashChip.image.size() && flashChip.mode == FlashMode::ReadArray)
            return flashChip.image[address];
        // Unsigned subtraction turns the range test into one compare: an address below the base
        // wraps to a huge offset and fails it.
        const uint32_t internalOffset = address - kInternalRamBase;
        if (internalOffset < kInternalRamWindow) return storeRead(onchip_ram, internalOffset, 0xFF);
        const uint32_t onchipOffset = address - kOnchipRamBase;
        if (onchipOffset < kOnchipRamWindow) return storeRead(onchip_ram, onchipOffset, 0xFF);
    }
    return readByteFull(address);
}

uint8_t H8S2350Emulator::readByteFull(uint32_t address) {
    if (bus_diag::fifoWatched(address)) bus_diag::fifoWatchRead(*this, address);
    if (bus_diag::settings().pcmRead && inRange(address, 0x040000, 0x09FFFF)) bus_diag::pcmRead(*this, address);

    // A hook that returns false declines the access; its value is dropped and the normal decode
    // goes on.
    if (read8Hook) {
        uint8_t v = 0;
        if (read8Hook(address, v)) return v;
    }

    if (address < kFlashEnd) {
        if (address >= flashChip.image.size()) return 0xFF;
        if (flashChip.mode != FlashMode::ReadArray) return flashChip.read(address);
        return flashChip.image[address];
    }

    // This window lies inside 0xFF0000-0xFFFFFF, so it must be tested before the I/O range further
    // down, which would otherwise claim it.
    if (inRange(address, 0xFFF400, 0xFFFBFF)) return storeRead(onchip_ram, address - 0xFFF400, 0xFF);
    if (isIoPage(address)) return readIoRegister(address);
    // Bytes past the end of the store read 0x00 here. The second test of this range, near the end,
    // is reached only by translated addresses and gives 0xFF instead.
    if (inRange(address, 0x400000, 0x7FFFFF)) return storeRead(external, address, 0x00);

    // With area 1 at 0x10000000, address 0x10000100 becomes 0x100 and is read from flash. An
    // address that no area holds, such as 0xFFF80000, comes back unchanged and can still match the
    // 32-bit on-chip RAM alias below.
    if (address >= 0x1000000 && advancedMode) {
        const uint32_t translated = translateAddress(address);
        if (verbose && translated != address) std::printf("Advanced Mode: 0x%x -> 0x%x\n", address, translated);
        address = translated;
        if (address <= 0xFFFFF) {
            if (address >= flashChip.image.size()) return 0xFF;
            return flashChip.read(address);
        }
    }

    if (inRange(address, 0x100000, 0x17FFFF)) return storeRead(cpu_ram, address - 0x100000, 0xFF);
    if (inRange(address, 0xF80000, 0xF81FFF)) return storeRead(onchip_ram, address - 0xF80000, 0xFF);
    if (inRange(address, 0xFFF80000, 0xFFF81FFF)) return storeRead(onchip_ram, address - 0xFFF80000, 0xFF);
    if (inRange(address, 0xFF0000, 0xFFFFFF)) return readIoRegister(address);
    if (inRange(address, 0x400000, 0x7FFFFF)) return storeRead(external, address, 0xFF);
    if (address >= 0x1000000) return 0xFF;
    return storeRead(external, address, 0xFF);
}

uint16_t H8S2350Emulator::readWord(uint32_t address) {
    const uint32_t even = address & ~1u;
    // Recorded before the hook, so a hooked access is still in the record, and before the guard is
    // raised, because nothing is recorded inside the guard. The two byte fetches therefore do not
    // count again.
    if (recordingAccesses()) recordBusAccess(BusAccessKind::WordRead, even);
    if (read16Hook) return read16Hook(even);
    BusGuardScope depth(accessDepthGuard);
    const uint16_t hi = fetchByte(even);
    const uint16_t lo = fetchByte(even + 1);
    return static_cast<uint16_t>((hi << 8) | lo);
}

uint32_t H8S2350Emulator::readLong(uint32_t address) {
    const uint32_t even = address & ~1u;
    if (recordingAccesses()) {
        // A long is recorded as two word accesses: one at 0x100002 gives 0x100002 and 0x100004.
        recordBusAccess(BusAccessKind::WordRead, even);
        recordBusAccess(BusAccessKind::WordRead, even + 2);
    }
    if (read32Hook) return read32Hook(even);
    // Reads RAM directly only without a byte hook, since the hook has to see the four bytes one by
    // one. The lowest address holds the top byte: 12 34 56 78 reads as 0x12345678.
    if (!read8Hook && plainRamSpan(even, 4)) {
        const uint8_t* cell = &cpu_ram[even - kCpuRamBase];
        return (static_cast<uint32_t>(cell[0]) << 24) | (static_cast<uint32_t>(cell[1]) << 16) |
               (static_cast<uint32_t>(cell[2]) << 8) | cell[3];
    }
    BusGuardScope depth(accessDepthGuard);
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v = (v << 8) | fetchByte(even + i);
    return v;
}

// ---------------------------------------------------------------------------- writes

void H8S2350Emulator::writeByteBeyondRam(uint32_t address, uint8_t value) {
    // The stores below bypass the watches and write8Hook, so either one sends the write to
    // writeByteFull.
    if (!busWatchesOn && !write8Hook) {
        const uint32_t internalOffset = address - kInternalRamBase;
        if (internalOffset < kInternalRamWindow) {
            // This window has neither the text detector nor the forensic watch.
            lastWrite = BusWriteRecord{address, value, 1, true};
            onchip_ram[internalOffset] = value;
            return;
        }
        const uint32_t onchipOffset = address - kOnchipRamBase;
        if (onchipOffset < kOnchipRamWindow) {
            plainStoreByte(onchip_ram, onchipOffset, address, value);
            return;
        }
    }
    writeByteFull(address, value);
}

void H8S2350Emulator::writeByteFull(uint32_t address, uint8_t value) {
    if (bus_diag::settings().panelTrace) bus_diag::panelTraceByte(*this, address, value);

    // Board LED window: even addresses latch the LED data lines, odd ones do nothing.
    const uint32_t a24 = address & 0xFFFFFF;
    // Tested on the low 24 bits and left early: a write here reaches neither write8Hook nor
    // lastWrite.
    if (inRange(a24, 0x200000, 0x3FFFFF)) {
        if ((address & 1) == 0) {
            // Must run before the latch changes, while ledDataLatch still holds the outgoing
            // value.
            accumulateLedDuty();
            ledDataLatch = value;
        }
        return;
    }

    if (bus_diag::fifoWatched(address)) bus_diag::fifoWatchWrite(*this, address, value);
    if (bus_diag::settings().dramCensus && inRange(address, 0x400000, 0x40FFFF))
        bus_diag::dramCensusWrite(*this, address, value);
    if (stackStoreLogged(address)) logStackStore(address, 1, value);
    lastWrite = BusWriteRecord{address, value, 1, true};

    // 0x04 is bit 2, CST2, of TSTR. This stands ahead of the hook, so the tick is armed even when
    // write8Hook takes the write. The flag is only set here; a later write with the bit clear
    // leaves it set.
    if (address == 0xFFFFC0 && (value & 0x04)) {
        tpu2Armed = true;
        static bool announced = false;
        if (!announced) {
            announced = true;
            std::printf("[TPU2] CST2 set (TSTR=0x%02X) - channel-2 timer started, TGI2A tick armed\n", value);
        }
    }

    // The hook replaces the store alone: the watches, lastWrite and the timer arming above have
    // already happened.
    if (write8Hook) {
        write8Hook(address, value);
        return;
    }

    const uint32_t page = (address >> 8) & 0xFFFF;
    if (page == 0xFF00 || page == 0xFFFF) {
        if (bus_diag::settings().ioAll && inRange(address, 0xFF0000, 0xFFFFFF))
            std::printf("[H8S-I/O-ALL] write addr=0x%06X val=0x%02X\n", address, value);
        writeIoRegister(address, value);
        return;
    }

    // Has to come before the 0xFF0000-0xFFFFFF test below, which would send these bytes to the I/O
    // registers. The highest index is 0x7FF, well inside the 8 KB store.
    if (inRange(address, 0xFFF400, 0xFFFBFF)) {
        if (address == 0xFFF615 && bus_diag::settings().ramWatch615)
            std::printf("[WATCH-0xFFF615] WRITE: PC=0x%06X addr=0x%06X val=0x%02X (ram[%u])\n", instructionStartPC,
                        address, value, address - 0xFFF400);
        onchip_ram[address - 0xFFF400] = value;
        return;
    }

    // Both calls get the address as the program wrote it, before translation.
    noteTextByte(address, value);
    if (stackWatchDue()) stackForensicsByteWatch(address, value);

    if (advancedMode && address >= 0x1000000) address = translateAddress(address);

    if (address < kFlashEnd) {
        if (address >= flashChip.image.size()) return;
        // With the guard raised the byte lands in the array without a command cycle. The decode
        // cache is dropped by hand here because flashBusCycle, which otherwise does it, is
        // skipped.
        if (directAccessGuard > 0) {
            flashChip.image[address] = value;
            invalidateDecodeCache();
        } else {
            flashBusCycle(address, value, 1);
        }
        return;
    }
    if (inRange(address, 0xF80000, 0xF81FFF)) {
        if (address - 0xF80000 < onchip_ram.size()) onchip_ram[address - 0xF80000] = value;
        return;
    }
    if (inRange(address, 0xFFF80000, 0xFFF81FFF)) {
        if (address - 0xFFF80000 < onchip_ram.size()) onchip_ram[address - 0xFFF80000] = value;
        return;
    }
    if (inRange(address, 0x100000, 0x17FFFF)) {
        if (address - 0x100000 < cpu_ram.size()) cpu_ram[address - 0x100000] = value;
        return;
    }
    if (inRange(address, 0xFF0000, 0xFFFFFF)) {
        if (bus_diag::settings().ioAll) std::printf("[H8S-I/O-ALL] write addr=0x%06X val=0x%02X\n", address, value);
        writeIoRegister(address, value);
        return;
    }
    // What translation did not bring below 16 MB, and no alias above matched, is dropped silently.
    if (address >= 0x1000000) return;
    if (address < external.size()) {
        // DRAM can hold code, so instructions already decoded from this page must be forgotten or
        // stale ones could run.
        if (DecodeCacheState::inCodeRegion(address)) invalidateCodePage(address);
        external[address] = value;
    }
}

void H8S2350Emulator::reportTextRun(uint32_t address) const {
    std::printf("[ASCII] printable text written to 0x%06X\n", address);
}

namespace {

// Reports a word or long written within 32 bytes of SP (stack forensics with the SP trace on).
void stackMonitor(const H8S2350Emulator& m, const char* what, uint32_t address, uint32_t value, int digits) {
    // Signed 64-bit arithmetic keeps writes below SP negative: address 0xFFFAFC with SP 0xFFFB00
    // gives -4.
    const int64_t offset = static_cast<int64_t>(address & 0xFFFFFF) - static_cast<int64_t>(m.sp);
    if (offset < -32 || offset > 32) return;
    if (digits == 4)
        std::printf(
            "[STACK-MONITOR] %s write to stack area: addr=0x%06X value=0x%04X PC=0x%06X (SP=0x%06X, "
            "offset=%d)\n",
            what, address, value, m.instructionStartPC, m.sp, static_cast<int>(offset));
    else
        std::printf(
            "[STACK-MONITOR] %s write to stack area: addr=0x%06X value=0x%08X PC=0x%06X (SP=0x%06X, "
            "offset=%d)\n",
            what, address, value, m.instructionStartPC, m.sp, static_cast<int>(offset));
}

}  // namespace

void H8S2350Emulator::writeWord(uint32_t address, uint16_t value) {
    const uint32_t even = address & ~1u;
    if (recordingAccesses()) recordBusAccess(BusAccessKind::WordWrite, even);
    if (bus_diag::settings().panelTrace) bus_diag::panelTraceWord(*this, even, value);
    BusGuardScope depth(accessDepthGuard);
    if (stackStoreLogged(even)) logStackStore(even, 2, value);
    lastWrite = BusWriteRecord{even, value, 2, true};

    if (write16Hook) {
        write16Hook(even, value);
        return;
    }
    // Everything but a plain flash write is split, high byte first. A flash word must stay whole,
    // since two byte stores would reach the chip as two command cycles, each with 0xFF in the
    // other lane.
    if (write8Hook || directAccessGuard > 0 || (address & 0xFFFFFE) > 0xFFFFF) {
        if (stackForensicsOn && debugTrace) stackMonitor(*this, "WORD", even, value, 4);
        writeByte(even, static_cast<uint8_t>(value >> 8));
        writeByte(even + 1, static_cast<uint8_t>(value));
        return;
    }
    // The flash path does not pass through writeByteFull, so the watch is called here for both
    // bytes.
    if (bus_diag::fifoWatched(even)) bus_diag::fifoWatchWrite(*this, even, static_cast<uint8_t>(value >> 8));
    if (bus_diag::fifoWatched(even + 1)) bus_diag::fifoWatchWrite(*this, even + 1, static_cast<uint8_t>(value));
    flashBusCycle(address & 0xFFFFFE, value, 2);
}

void H8S2350Emulator::writeLong(uint32_t address, uint32_t value) {
    const uint32_t even = address & ~1u;
    if (recordingAccesses()) {
        recordBusAccess(BusAccessKind::WordWrite, even);
        recordBusAccess(BusAccessKind::WordWrite, even + 2);
    }
    BusGuardScope depth(accessDepthGuard);
    if (stackStoreLogged(even)) logStackStore(even, 4, value);
    lastWrite = BusWriteRecord{even, value, 4, true};
    if (stackForensicsOn && debugTrace) {
        stackMonitor(*this, "LONG", even, value, 8);
        if (value == 0) std::printf("[STACK-ALERT] **ZERO LONG WRITE DETECTED** - potential corruption source!\n");
    }

    if (write32Hook) {
        write32Hook(even, value);
        return;
    }
    if (write8Hook || write16Hook || directAccessGuard > 0 || (address & 0xFFFFFE) > 0xFFFFF) {
        if (even > 0xFFF7FFFFu) {
            std::printf("[RAM] Write to upper 512KB: addr=0x%06X val=0x%06X\n", even, value);
            if (!vecPageCandidateSeen) {
                vecPageCandidateSeen = true;
                // Rounds down to a 2 KB boundary: 0xFFF81810 gives 0xFFF81800. Only the first such
                // write sets the candidate.
                vecPageCandidate = even & ~0x7FFu;
                std::printf("[VEC-PAGE] Candidate vecpage detected: 0x%06X\n", vecPageCandidate);
            }
        }
        trackVectorWrite(even, value);
        // Runs before the value is stored, so the assist sees the vectors as earlier writes left
        // them. The vector written now first counts at the next long write in this window.
        if (inRange(even, 0xFFF81800, 0xFFF818FE)) vectorWriteAssistStep(even, value);
        if (h8s_exec::storePlainRam<4>(*this, even, value)) return;  // inside the guard: nothing is recorded
        for (uint32_t i = 0; i < 4; ++i) writeByte(even + i, static_cast<uint8_t>(value >> (24 - 8 * i)));
        return;
    }
    // Only flash addresses get here: the long becomes two word cycles, high half first. The raised
    // guard keeps writeWord from recording them again.
    writeWord(even, static_cast<uint16_t>(value >> 16));
    writeWord(even + 2, static_cast<uint16_t>(value));
}

// ---------------------------------------------------------------------------- vector assist

void H8S2350Emulator::vectorWriteAssistStep(uint32_t address, uint32_t value) {
    std::printf("[DEBUG] Vector write: addr=0x%06X val=0x%06X, assist=%d vbr=0x%06X\n", address, value,
                vectorWriteAssist ? 1 : 0, vbr);
    static bool dumped = false;
    if (!dumped) {
        dumped = true;
        const uint32_t page = address & ~0xFFu;
        std::printf("[VEC-DUMP] First vector write detected, page=0x%06X\n", page);
        std::printf("[VEC-DUMP] Dumping first 16 vectors (0x40 bytes):\n");
        for (int i = 0; i < 16; ++i) {
            const uint32_t at = page + 4u * static_cast<uint32_t>(i);
            const uint32_t v = readLong(at);
            std::printf("  vec[%d] @ 0x%06X = 0x%06X %s\n", i, at, v, v == 0xFFFFFFFFu ? "(EMPTY)" : "");
        }
    }
    // Acts only while VBR is still 0, so a base set by the program or by an earlier pass is left
    // alone.
    if (!vectorWriteAssist || vbr != 0) return;
    // Each vector takes 4 bytes, so vectors 0, 4 and 8 lie at offsets 0x00, 0x10 and 0x20. All
    // ones counts as empty.
    const uint32_t v0 = readLong(0xFFF81800);
    uint32_t v4 = readLong(0xFFF81810);
    const uint32_t v8 = readLong(0xFFF81820);
    if (v0 != 0x000810 || v8 == 0xFFFFFFFFu) return;
    if (v4 == 0xFFFFFFFFu && vector4RomFallback) {
        uint32_t rom = 0;
        // Vector 4 is taken from the image itself, high byte first, so neither the flash mode nor
        // a read hook affects it. Bytes past the end of the image count as 0xFF.
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t at = 0x10 + i;
            rom = (rom << 8) | (at < flashChip.image.size() ? flashChip.image[at] : 0xFF);
        }
        // Stored byte by byte: a long write here would run this assist again.
        for (uint32_t i = 0; i < 4; ++i) writeByte(0xFFF81810 + i, static_cast<uint8_t>(rom >> (24 - 8 * i)));
        std::printf("[ASSIST] dev-patch: vec4 0x%06X -> 0x%06X (ROM fallback)\n", v4, rom);
        v4 = rom;
    }
    vbr = 0xFFF81800u;
    std::printf("[ASSIST] VBR -> 0x%06X (RAM vectors ready: vec0=0x%06X vec4=0x%06X vec8=0x%06X)\n", vbr, v0, v4, v8);
}

// ---------------------------------------------------------------------------- flash cycles

void H8S2350Emulator::flashBusCycle(uint32_t address, uint16_t value, int kind) {
    // A command cycle can change what flash returns, so no decoded instruction may outlive it.
    invalidateDecodeCache();
    uint16_t word = value;
    // Kind 1 is a byte store. An even address puts the byte in the high lane and an odd one in the
    // low lane: 0x12 becomes 0x12FF or 0xFF12.
    if (kind == 1) {
        word = (address & 1) ? static_cast<uint16_t>(0xFF00 | (value & 0xFF))
                             : static_cast<uint16_t>(((value & 0xFF) << 8) | 0xFF);
        static bool firstByteStore = true;
        if (firstByteStore) {
            firstByteStore = false;
            std::printf(
                "[FLASH-BYTE-CYCLE] first BYTE store into flash at 0x%06X = 0x%02X, PC=0x%06X - lane policy "
                "(other lane 0xFF) is unsettled, see flashBusCycle()\n",
                address, value & 0xFF, instructionStartPC);
        }
    }
    if (bus_diag::settings().flashWatch)
        bus_diag::flashWatchCycle(*this, address, kind == 1 ? (value & 0xFF) : value, kind);
    // The chip is addressed in words: byte address 0x0FFFFE becomes word 0x7FFFF, the last one the
    // mask allows.
    flashChip.commandCycle((address >> 1) & 0x7FFFF, word, instructionStartPC);
}

// The flash chip's command state machine, reads in each mode, and its image file (the
// flash-state files are in flash_state.cpp).
#include "core/board/flash_chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/board/bounded_read.h"
#include "core/board/file_replace.h"
#include "core/h8s/diag/capped_report.h"

namespace mcu {

namespace {

// Process-wide: every flash report of every chip shares one cap.
CappedReport g_flashReports(FlashChip::kReportCap);

// Called just for the two modes that ignore ordinary cycles, so whatever is not Autoselect is
// named as a failed program; ReadArray must not be passed in.
const char* modeName(FlashMode m) { return m == FlashMode::Autoselect ? "autoselect" : "program-failed"; }

}  // namespace

FlashChip::FlashChip() : image(kSize, 0xFF) {}

// The call itself counts an event, so a caller asks once per event and keeps the answer if it
// needs it twice.
bool FlashChip::reportCapped() {
    return g_flashReports.admit([](uint64_t cap) {
        std::printf(
            "[FLASH] REPORT CAP REACHED after %u events - FURTHER FLASH EVENTS ARE NOT SHOWN AND THIS IS NOT "
            "AN ABSENCE.\n",
            static_cast<unsigned>(cap));
    });
}

uint32_t FlashChip::reportCount() { return static_cast<uint32_t>(g_flashReports.count()); }

// ---------------------------------------------------------------------------- command cycles

void FlashChip::commandCycle(uint32_t w, uint16_t d, uint32_t pc) {
    // 19 bits address the 512K words of the chip. The unlock addresses are compared on the low 11
    // bits alone, so word 0x12555 also matches 0x555. Commands are recognised by the low data
    // byte, while the full 16 bits are kept for programming.
    w &= 0x7FFFF;
    const uint32_t lo = w & 0x7FF;
    const uint8_t c = static_cast<uint8_t>(d);

    // These modes are tested before everything else, so no command can start until 0xF0 arrives,
    // at whatever address. The reset leaves unlockBypass as it is: after a failed program in
    // bypass the chip is back in bypass, not in the ordinary command set.
    if (mode == FlashMode::Autoselect || mode == FlashMode::ProgramFailed) {
        // Taken before the branch so that one cycle counts as one report whether it resets or is
        // ignored.
        const bool show = reportCapped();
        if (c == 0xF0) {
            if (show) std::printf("[FLASH-RESET] %s -> read array (PC=0x%06X)\n", modeName(mode), pc);
            mode = FlashMode::ReadArray;
            step = 0;
            pendingCommand = 0;
        } else if (show) {
            std::printf(
                "[FLASH-IGNORED] word 0x%05X = 0x%04X while in %s - only reset (F0) leaves it (p.17) "
                "(PC=0x%06X)\n",
                w, d, modeName(mode), pc);
        }
        return;
    }

    // In bypass a command takes two cycles and needs no unlock: 0xA0 then the data at the address
    // to program, or 0x90 then 0x00 to leave. The address of the first cycle is not looked at.
    if (unlockBypass) {
        if (step == 0) {
            if (c == 0x90 || c == 0xA0) {
                pendingCommand = c;
                step = 1;
            } else {
                badSequence(w, d, pc);
            }
            return;
        }
        if (pendingCommand == 0xA0) {
            programWord(w, d, pc);
        } else if (pendingCommand == 0x90 && c == 0x00) {
            unlockBypass = 0;
            if (reportCapped()) std::printf("[FLASH-BYPASS] exit (PC=0x%06X)\n", pc);
        }
        // Cleared after programWord, which may have set ProgramFailed: the mode persists, while
        // the two-cycle command is over either way.
        step = 0;
        pendingCommand = 0;
        return;
    }

    // Sector-erase time-out: each further 0x30 queues (and erases) one more sector; any
    // other cycle closes the window and is then taken as a new first cycle.
    if (eraseWindowOpen) {
        if (c == 0x30) {
            eraseSector(w, pc);
            return;
        }
        // No return here: step is 0 since the erase, so the cycle goes on below and can be the
        // first unlock of a new command.
        eraseWindowOpen = false;
    }

    // The data cycle has to be taken before the reset test below. Data such as 0x12F0 has 0xF0 as
    // its low byte and would otherwise abandon the program command instead of being written.
    if (step == 3 && pendingCommand == 0xA0) {
        step = 0;
        pendingCommand = 0;
        programWord(w, d, pc);
        return;
    }
    if (c == 0xF0) {
        mode = FlashMode::ReadArray;
        step = 0;
        pendingCommand = 0;
        return;
    }

    // step is the number of cycles accepted so far. A sector erase runs AA, 55, 80, AA, 55, 30
    // through steps 0 to 5. A cycle that does not fit drops the whole sequence and is not tried
    // again as a first cycle: after AA, AA the chip is at step 0, and a following 55 is refused
    // too.
    switch (step) {
        case 0:
            if (lo == 0x555 && c == 0xAA) {
                step = 1;
            } else if (c == 0xB0 || c == 0x30) {
                if (reportCapped())
                    std::printf(
                        "[FLASH-IGNORED] erase %s with no erase in progress (instant-erase approximation) "
                        "(PC=0x%06X)\n",
                        c == 0xB0 ? "suspend" : "resume", pc);
            } else {
                badSequence(w, d, pc);
            }
            return;
        case 1:
            if (lo == 0x2AA && c == 0x55)
                step = 2;
            else
                badSequence(w, d, pc);
            return;
        case 2:
            if (lo == 0x555 && c == 0x90) {
                mode = FlashMode::Autoselect;
                step = 0;
                if (reportCapped()) std::printf("[FLASH-AUTOSELECT] enter (PC=0x%06X)\n", pc);
            } else if (lo == 0x555 && (c == 0xA0 || c == 0x80)) {
                pendingCommand = c;
                step = 3;
            } else if (lo == 0x555 && c == 0x20) {
                unlockBypass = 1;
                step = 0;
                if (reportCapped()) std::printf("[FLASH-BYPASS] enter (PC=0x%06X)\n", pc);
            } else {
                badSequence(w, d, pc);
            }
            return;
        case 3:
            // Step 3 with 0xA0 pending was handled above, so what remains here is the second
            // unlock of an erase.
            if (pendingCommand == 0x80 && lo == 0x555 && c == 0xAA)
                step = 4;
            else
                badSequence(w, d, pc);
            return;
        case 4:
            if (lo == 0x2AA && c == 0x55)
                step = 5;
            else
                badSequence(w, d, pc);
            return;
        case 5:
            // The address of this cycle selects the sector, so it is not compared with 0x555 as
            // the chip erase is.
            if (c == 0x30) {
                eraseSector(w, pc);
                mode = FlashMode::ReadArray;
                step = 0;
                pendingCommand = 0;
                eraseWindowOpen = true;
            } else if (lo == 0x555 && c == 0x10) {
                std::fill(image.begin(), image.end(), uint8_t{0xFF});
                ++generation;
                // All sectors count as written, even those that were already blank.
                writtenSectors = kSectorMaskAll;
                mode = FlashMode::ReadArray;
                step = 0;
                pendingCommand = 0;
                if (reportCapped()) std::printf("[FLASH-ERASE] CHIP erased (PC=0x%06X)\n", pc);
            } else {
                badSequence(w, d, pc);
            }
            return;
        default: badSequence(w, d, pc); return;
    }
}

// Drops the command in progress but not unlockBypass, so a wrong cycle in bypass leaves the chip
// in bypass.
void FlashChip::badSequence(uint32_t w, uint16_t d, uint32_t pc) {
    if (reportCapped())
        std::printf(
            "[FLASH-BAD-SEQ] cycle %d: word 0x%05X = 0x%04X is not in Table 1 - device back to read array "
            "(PC=0x%06X)\n",
            static_cast<int>(step), w, d, pc);
    mode = FlashMode::ReadArray;
    step = 0;
    pendingCommand = 0;
}

// Programming can turn a 1 into a 0 but not back, hence the AND with the old word. Writing 0x12F0
// over 0xFF0F stores 0x1200, and because bits 4 to 7 were asked to go from 0 to 1 the chip also
// enters ProgramFailed.
void FlashChip::programWord(uint32_t w, uint16_t d, uint32_t pc) {
    const uint32_t o = (w & 0x7FFFF) * 2;
    if (o + 1 >= image.size()) return;
    const uint16_t old = static_cast<uint16_t>((image[o] << 8) | image[o + 1]);
    const uint16_t now = old & d;
    image[o] = static_cast<uint8_t>(now >> 8);
    image[o + 1] = static_cast<uint8_t>(now);
    // Programming a word with what it already holds leaves the change counter and the sector mask
    // alone.
    if (now != old) {
        ++generation;
        writtenSectors |= 1u << sectorOf(o);
    }
    if (d & ~old) {
        mode = FlashMode::ProgramFailed;
        // Kept for read, which derives the DQ7 status bit from it.
        failedData = d;
        if (reportCapped())
            std::printf(
                "[FLASH-PROGRAM-FAIL] 0x%06X: 0x%04X over 0x%04X asks for a 0->1 - DQ5=1 until reset "
                "(PC=0x%06X)\n",
                o, d, old, pc);
    } else if (reportCapped()) {
        std::printf("[FLASH-PROGRAM] 0x%06X: 0x%04X -> 0x%04X (PC=0x%06X)\n", o, old, now, pc);
    }
}

// Any word address inside the sector will do: word 0x08000 is byte 0x10000, which erases SA4,
// 0x10000-0x1FFFF. Unlike programWord, this marks the sector and bumps generation even when
// nothing changes.
void FlashChip::eraseSector(uint32_t w, uint32_t pc) {
    const uint32_t o = (w & 0x7FFFF) * 2;
    const uint32_t n = sectorOf(o);
    uint32_t first = 0, last = 0;
    sectorRange(n, first, last);
    if (last < image.size()) std::fill(image.begin() + first, image.begin() + last + 1, uint8_t{0xFF});
    ++generation;
    writtenSectors |= 1u << n;
    if (reportCapped()) std::printf("[FLASH-ERASE] sector SA%u 0x%05X-0x%05X erased (PC=0x%06X)\n", n, first, last, pc);
}

// ---------------------------------------------------------------------------- reads

uint8_t FlashChip::read(uint32_t a) {
    // A read can change the chip's state: in ProgramFailed each odd-address read flips toggle.
    // Code that wants the array contents without this uses readWord.
    a %= kSize;
    switch (mode) {
        case FlashMode::ReadArray: return a < image.size() ? image[a] : 0xFF;
        case FlashMode::Autoselect: {
            uint16_t word = 0;
            // The word address modulo 4 picks the code, high byte at the even address: byte 2
            // reads 0x22 and byte 3 reads 0x5B of the device code.
            switch ((a >> 1) & 3) {
                case 0: word = kManufacturerCode; break;
                case 1: word = kDeviceCode; break;
                case 2: word = 0x0000; break;
                default:
                    if (reportCapped())
                        std::printf("[FLASH-AUTOSELECT] A1:A0 = 11 is not in Table 4 - read as 0x0000\n");
                    word = 0x0000;
                    break;
            }
            return (a & 1) ? static_cast<uint8_t>(word) : static_cast<uint8_t>(word >> 8);
        }
        case FlashMode::ProgramFailed: {
            const uint8_t array = a < image.size() ? image[a] : 0xFF;
            // Status sits in the low byte of the word, at odd addresses; even addresses still show
            // the array.
            if ((a & 1) == 0) return array;
            // Bits 0 to 4 come from the array. With an array byte of 0x00 and failed data 0x12F0,
            // DQ7 stays 0 and successive reads alternate between 0x60 and 0x20.
            uint8_t status = array & 0x1F;
            if (!(failedData & 0x80)) status |= 0x80;  // DQ7: complement of the data's bit 7
            status |= 0x20;                            // DQ5: exceeded
            if (toggle == 0) status |= 0x40;           // DQ6 toggles on every status read
            toggle ^= 1;
            return status;
        }
    }
    return 0xFF;
}

uint16_t FlashChip::readWord(uint32_t w) const {
    // Computed in 64 bits because doubling a large w would wrap in 32 bits: 0x80000000 would
    // become offset 0. The address is not reduced modulo the chip size as in read.
    const uint64_t o = uint64_t{w} * 2;
    if (o + 1 >= image.size()) return 0xFFFF;
    return static_cast<uint16_t>((image[o] << 8) | image[o + 1]);
}

// ---------------------------------------------------------------------------- sectors

bool FlashChip::sectorRange(uint32_t sector, uint32_t& first, uint32_t& last) {
    // Both bounds are inclusive byte offsets. Four small boot sectors fill the first 64 KB and 64
    // KB sectors follow, so sector 4 starts at 0x10000 and sector 18 ends at 0xFFFFF. For a sector
    // out of range first and last are left untouched.
    static constexpr uint32_t kBoot[4][2] = {
        {0x00000, 0x03FFF}, {0x04000, 0x05FFF}, {0x06000, 0x07FFF}, {0x08000, 0x0FFFF}};
    if (sector >= kSectorCount) return false;
    if (sector < 4) {
        first = kBoot[sector][0];
        last = kBoot[sector][1];
    } else {
        first = (sector - 3) << 16;
        last = first + 0xFFFF;
    }
    return true;
}

// The inverse of sectorRange; its limits must change together with kBoot. Offset 0x2ABCD gives 2 +
// 3 = sector 5.
uint32_t FlashChip::sectorOf(uint32_t offset) {
    offset %= kSize;
    if (offset < 0x4000) return 0;
    if (offset < 0x6000) return 1;
    if (offset < 0x8000) return 2;
    if (offset < 0x10000) return 3;
    return (offset >> 16) + 3;
}

// Fills the sector directly, outside the command set: generation and writtenSectors do not change,
// as they would with eraseSector.
bool FlashChip::blankSector(uint32_t sector) {
    uint32_t first = 0, last = 0;
    if (!sectorRange(sector, first, last)) return false;
    if (last < image.size()) std::fill(image.begin() + first, image.begin() + last + 1, uint8_t{0xFF});
    return true;
}

bool FlashChip::blankAll() {
    std::fill(image.begin(), image.end(), uint8_t{0xFF});
    return true;
}

// source is a whole flash image indexed by the chip's own offsets, not the chosen sectors packed
// together, so it must hold at least kSize bytes. Mask bits beyond SA18 are dropped, and 0 means
// that nothing was copied.
uint32_t FlashChip::restoreSectors(uint32_t mask, const uint8_t* source, size_t length) {
    mask &= kSectorMaskAll;
    if (mask == 0 || !source || length < kSize || image.size() < kSize) return 0;
    for (uint32_t n = 0; n < kSectorCount; ++n) {
        if (!(mask & (1u << n))) continue;
        uint32_t first = 0, last = 0;
        sectorRange(n, first, last);
        std::memcpy(image.data() + first, source + first, last - first + 1);
    }
    // Replaces the earlier value rather than adding to it: the field describes the last restore
    // that copied something.
    restoredSectors = mask;
    return mask;
}

// ---------------------------------------------------------------------------- files

bool FlashChip::loadImage(const std::string& path) {
    // Read into a separate buffer, so that image is replaced only once status and size have both
    // been checked.
    std::vector<uint8_t> bytes;
    const ReadResult r = readRegularFile(path, kSize, bytes);
    if (r.status == ReadStatus::Ok && bytes.size() != kSize) {
        std::printf("[FLASH] cannot load %s: %zu bytes, expected %u - the flash keeps its image\n", path.c_str(),
                    bytes.size(), kSize);
        return false;
    }
    if (r.status != ReadStatus::Ok) {
        std::printf("[FLASH] cannot load %s: %s - the flash keeps its image\n", path.c_str(), r.problem.c_str());
        return false;
    }
    image = std::move(bytes);
    // A command begun on the old contents must not carry on into the new image. The change counter
    // and the sector masks are not reset here.
    mode = FlashMode::ReadArray;
    step = 0;
    pendingCommand = 0;
    unlockBypass = 0;
    eraseWindowOpen = false;
    return true;
}

bool FlashChip::saveImage(const std::string& path, std::string* error) const {
    return writeFileReplacing(path, image.data(), image.size(), error);
}

bool FlashChip::replaceImageFile(const std::string& path, std::string& backup) const {
    backup.clear();
    // A negative size means there is nothing that could be examined, so no backup is tried and
    // saveImage decides whether the path can be written. An empty backup after success therefore
    // means no old file was kept.
    if (fileSize(path) >= 0 && !keepBackup(path, backup)) return false;
    return saveImage(path);
}

}  // namespace mcu

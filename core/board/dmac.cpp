// The DMA controller as the board uses it: a channel in short-address mode, activated by
// SCI0's transmit-data-empty condition (transfer factor 0100), copies bytes or words from
// memory (MAR) to an I/O address (IOAR, normally TDR0). Channels 0A, 0B, 1A and 1B step
// once per 64-cycle pace of the "dmac" tick stage; channel 0B also steps at once on every
// SCI0 transmit trigger. Any other configuration is reported and left armed, not run.
// With VQ4K_DTEWATCH the firmware's arming and the reasons an armed channel does not move
// are printed as "[DTE]" lines.
#include <cstdio>

#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace {

// DMACR bits: word instead of byte units, MAR counting down instead of up, and transfer from IOAR
// to MAR, which is not run here.
constexpr uint8_t kDtsz = 0x80, kDtid = 0x40, kDtdir = 0x10;

// The variable is read once, at the first call; unset, empty or "0" means off.
bool dteWatchOn() {
    static const bool on = [] {
        const EnvSwitch s("VQ4K_DTEWATCH");
        return s.nonEmpty() && !s.equals("0");
    }();
    return on;
}

bool dmaLogAll() {
    static const bool on = EnvSwitch("VQ4K_DMALOG").equals("1");
    return on;
}

// Indexed by address minus 0xFF00, in the same order as dmacControl.
const char* const kControlNames[8] = {"DMAWER",  "DMATCR",  "DMACR0A", "DMACR0B",
                                      "DMACR1A", "DMACR1B", "DMABCRH", "DMABCRL"};

// Process-wide notices.
int g_chanWriteNotices = 0;
int g_controlWriteNotices = 0;
int g_completeLines = 0;
bool g_unmodelledShown = false;
bool g_etcrZeroShown = false;

}  // namespace

// Outside the two register ranges it returns false and leaves value as it was.
bool H8S2350Emulator::dmacReadRegister(uint32_t a16, uint8_t& value) {
    if (a16 >= 0xFEE0 && a16 <= 0xFEFF) {
        value = dmacChannelBytes[a16 - 0xFEE0];
        return true;
    }
    if (a16 >= 0xFF00 && a16 <= 0xFF07) {
        value = dmacControl[a16 - 0xFF00];
        return true;
    }
    return false;
}

bool H8S2350Emulator::dmacWriteRegister(uint32_t a16, uint8_t value) {
    if (a16 >= 0xFEE0 && a16 <= 0xFEFF) {
        dmacChannelBytes[a16 - 0xFEE0] = value;
        if (g_chanWriteNotices < 64) {
            ++g_chanWriteNotices;
            std::printf("[DMAC-CHAN-WRITE] 0x%04X = 0x%02X at PC=0x%06X\n", a16, value, instructionStartPC);
        }
        return true;
    }
    if (a16 < 0xFF00 || a16 > 0xFF07) return false;
    const uint32_t n = a16 - 0xFF00;
    const uint8_t old = dmacControl[n];
    dmacControl[n] = value;
    if (g_controlWriteNotices < 48) {
        ++g_controlWriteNotices;
        std::printf("[DMAC-WRITE] %-8s (0x%04X) = 0x%02X at PC=0x%06X\n", kControlNames[n], a16, value,
                    instructionStartPC);
    }
    if (n == 7) {
        // Only a DTE bit going from 0 to 1 allows a new refusal line: 0x10 to 0x30 does (0x20 is
        // new), rewriting 0x30 does not.
        if (value & ~old & 0xF0) dteRefusalReported = false;  // a channel newly armed
        if (dteWatchOn() && ((old ^ value) & 0xF0))
            std::printf(
                "[DTE] cyc=%llu FW WRITE DMABCRL 0x%02X -> 0x%02X  DTE0A %d->%d  DTE0B %d->%d  PC=0x%06X  "
                "(dmacStep calls that found DTE armed but the pace unelapsed, so far: %llu)\n",
                static_cast<unsigned long long>(m_cycles), old, value, (old >> 4) & 1, (value >> 4) & 1, (old >> 5) & 1,
                (value >> 5) & 1, instructionStartPC, static_cast<unsigned long long>(dmacArmedWaits));
    }
    return true;
}

void H8S2350Emulator::dmacChannelSteps() {
    for (int channel = 0; channel < 2; ++channel)
        for (int sub = 0; sub < 2; ++sub) dmacChannelStep(channel, sub);
}

// Moves at most one byte or word and returns true only if it did. Each refusal leaves the DTE bit
// and the channel registers alone, so the next step tests the conditions afresh and the channel
// can start later without being armed again.
bool H8S2350Emulator::dmacChannelStep(int channel, int subChannel) {
    // The index 0 to 3 for 0A, 0B, 1A, 1B selects everything the channel uses. For 1A it is 2:
    // DMACR at dmacControl[4], DTE bit 0x40, register bytes 16 to 23, interrupt enable bit 2 and
    // vector 74.
    const int c = 2 * channel + subChannel;
    const char name = subChannel ? 'B' : 'A';
    uint8_t& bcrl = dmacControl[7];
    const uint8_t bcrh = dmacControl[6];
    const uint8_t dmacr = dmacControl[2 + c];
    const uint8_t dteBit = static_cast<uint8_t>(1u << (4 + c));
    if (!(bcrl & dteBit)) return false;

    // DMABCRH holds FAE in bits 6 and 7 and SAE in bits 4 and 5, one bit each for channels 0 and
    // 1.
    const bool fae = (bcrh >> (6 + channel)) & 1;
    const bool sae = (bcrh >> (4 + channel)) & 1;
    if (fae || sae || (dmacr & kDtdir) || (dmacr & 0x0F) != 0x04) {
        if (!g_unmodelledShown) {
            g_unmodelledShown = true;
            std::printf(
                "[DMAC-UNMODELLED] ch%d%c armed with DMACR=0x%02X DMABCRH=0x%02X (FAE=%d SAE=%d DTDIR=%d "
                "DTF=0x%X). Only short/dual address, MAR->IOAR, DTF=0100 (SCI0 transmit) is modelled - see the "
                "block comment. NOT transferring; the DTE bit stays set.\n",
                channel, name, dmacr, bcrh, fae ? 1 : 0, sae ? 1 : 0, (dmacr & kDtdir) ? 1 : 0, dmacr & 0x0F);
        }
        return false;
    }
    // A unit normally waits until the transmit register is empty, so that it does not overwrite a
    // byte still waiting there; sci0FabMode() lifts this wait.
    if (!(sci0.ssr & sci_bits::kTdre) && !sci0FabMode()) {
        // The flag is shared by all four channels and by both refusals below, so one line is
        // printed until a DMABCRL write newly arms a channel.
        if (dteWatchOn() && !dteRefusalReported) {
            dteRefusalReported = true;
            std::printf(
                "[DTE] cyc=%llu REFUSED ch%d%c: DTE is ARMED but SSR0.TDRE is CLEAR (SSR0=0x%02X SCR0=0x%02X "
                "tx_active=%d busy=%llu) - either a character is mid-flight, or nothing will ever set TDRE "
                "again\n",
                static_cast<unsigned long long>(m_cycles), channel, name, sci0.ssr, sci0.scr, sci0InFlight ? 1 : 0,
                static_cast<unsigned long long>(sci0CyclesLeft));
        }
        return false;
    }
    if (!(sci0.scr & sci_bits::kTe)) {
        if (dteWatchOn() && !dteRefusalReported) {
            dteRefusalReported = true;
            std::printf(
                "[DTE] cyc=%llu REFUSED ch%d%c: DTE is ARMED but SCR0.TE is CLEAR (SCR0=0x%02X) - no transmit "
                "event to activate on\n",
                static_cast<unsigned long long>(m_cycles), channel, name, sci0.scr);
        }
        return false;
    }

    // Eight bytes per channel: MAR in 0-3, IOAR in 4-5, ETCR in 6-7, high byte first. Channel 0B
    // therefore starts at 0xFEE8.
    uint8_t* regs = &dmacChannelBytes[8 * c];
    const uint16_t etcr = static_cast<uint16_t>(regs[6] << 8 | regs[7]);
    if (etcr == 0) {
        if (!g_etcrZeroShown) {
            g_etcrZeroShown = true;
            std::printf(
                "[DMAC-ETCR-ZERO] ch%d%c armed with ETCR=0 - nothing is transferred (a count of 0 is not read "
                "as 65536); the DTE bit stays set\n",
                channel, name);
        }
        return false;
    }

    uint32_t mar = static_cast<uint32_t>(regs[0]) << 24 | static_cast<uint32_t>(regs[1]) << 16 |
                   static_cast<uint32_t>(regs[2]) << 8 | regs[3];
    const uint32_t source = mar & 0xFFFFFF;
    // IOAR gives the low 16 bits of an address in the top 64 KB: 0xFF7B becomes 0xFFFF7B.
    const uint32_t destination = 0xFF0000u + (static_cast<uint32_t>(regs[4]) << 8 | regs[5]);
    const bool word = (dmacr & kDtsz) != 0;
    // Set around the whole access, source reads included, and whatever address IOAR holds; it must
    // be cleared again before the step ends.
    dmacWritingTdr0 = true;
    if (word) {
        // Both source bytes are read, the higher address first, before either is written; the
        // writes then go in ascending order.
        const uint8_t second = readByte((source + 1) & 0xFFFFFF);
        const uint8_t first = readByte(source);
        writeByte(destination, first);
        writeByte((destination + 1) & 0xFFFFFF, second);
    } else {
        writeByte(destination, readByte(source));
    }
    dmacWritingTdr0 = false;

    const uint32_t size = word ? 2 : 1;
    // MAR steps as a full 32-bit value, while only its low 24 bits address memory: after
    // 0x00FFFFFF comes 0x01000000, which reads from address 0.
    mar = (dmacr & kDtid) ? mar - size : mar + size;
    regs[0] = static_cast<uint8_t>(mar >> 24);
    regs[1] = static_cast<uint8_t>(mar >> 16);
    regs[2] = static_cast<uint8_t>(mar >> 8);
    regs[3] = static_cast<uint8_t>(mar);
    // Cannot wrap, because a count of 0 was turned away above.
    const uint16_t left = static_cast<uint16_t>(etcr - 1);
    regs[6] = static_cast<uint8_t>(left >> 8);
    regs[7] = static_cast<uint8_t>(left);

    // This was the last unit. MAR and the zero count are already stored and DTE is cleared before
    // the interrupt is raised, so its handler finds the channel finished.
    if (etcr == 1) {
        bcrl &= static_cast<uint8_t>(~dteBit);
        // The low four bits of DMABCRL enable the end interrupt, one bit per channel.
        const bool dend = (bcrl >> c) & 1;
        // The counter also runs while every line is shown; without that switch the sixteenth line
        // is the last and says so.
        if (dmaLogAll() || g_completeLines < 16) {
            ++g_completeLines;
            std::printf(
                "[DMAC] ch%d%c transfer COMPLETE: %u bytes -> 0x%06X, MAR now 0x%06X, DTE cleared%s%s\n", channel, name,
                size, destination, mar & 0xFFFFFF, dend ? ", DEND interrupt raised" : "",
                (!dmaLogAll() && g_completeLines == 16) ? "  (further lines suppressed, VQ4K_DMALOG=1 shows all)" : "");
        }
        // Vectors 72 to 75 belong to 0A, 0B, 1A and 1B.
        if (dend) {
            irqRaise(72 + static_cast<uint32_t>(c));
            irqRequestService();
        }
    }
    return true;
}

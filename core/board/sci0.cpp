// SCI0, the DSP link: clocked-synchronous serial channel wired to the DSP's serial host
// interface in SPI mode. The MCU is the master; each byte shifted out is exchanged with the
// DSP link at the end of its character, one byte coming back for each byte sent. Port F
// bit 1 is the SHI slave select, port 3 bit 5 the DSP's reset line, port 4 bit 7 reads the
// DSP's host request. The DMAC can feed TDR0 (channel 0B on the transmit-data-empty event).
#include <cstdio>

#include "core/board/dsp_link.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace {

using namespace sci_bits;

// Vector numbers of SCI0's receive-data-full and transmit-data-empty interrupts. injectSciRx uses
// 81 as a plain number, so the two must stay equal.
constexpr uint32_t kRxi0 = 81;
constexpr uint32_t kTxi0 = 82;

// The receive gate is on unless the switch's value begins with '0'. When off, sci0ExchangeByte
// passes each byte on without looking at the DSP's receive FIFO.
bool rxGateOn() {
    static const bool on = !EnvSwitch("VQ4K_RXGATE").startsWith('0');
    return on;
}

bool sciLogAll() {
    static const bool on = EnvSwitch("VQ4K_SCILOG").equals("1");
    return on;
}

bool port4LogOn() {
    static const bool on = EnvSwitch("VQ4K_P4LOG").equals("1");
    return on;
}

uint64_t spiTraceBudget() {
    static const uint64_t n = EnvSwitch("VQ4K_SPITRACE").number(0);
    return n;
}

// Process-wide counts of the receive gate.
uint64_t g_rxGateHolds = 0;
// Counts bytes let through a closed gate after their holds ran out. These totals serve the log;
// the hold count that steers the gate is the machine's own rxGateHolds.
uint64_t g_rxGateValves = 0;
uint64_t g_spiTraced = 0;

// Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
// Applying it twice gives the input back, so one function serves both directions of the link.
uint8_t reverseBits8(uint8_t v) {
    v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
    v = static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
    return v;
}

// DMABCRH / DMABCRL bits of channel 0B and its transfer factor.
constexpr uint8_t kDte0b = 0x20;  // DMABCRL bit 5
constexpr uint8_t kDta0b = 0x02;  // DMABCRH bit 1
// Compared with the low four bits of channel 0B's control byte: the channel reacts to SCI0's
// transmit-data-empty event only with this factor.
constexpr uint8_t kDtfSci0Txi = 0x04;

}  // namespace

// In this mode SSR0 reads as ready in both directions, RDR0 yields generated bytes and
// sci0TransmitTrigger leaves the DMAC out, so firmware polling the status does not wait for the
// DSP.
bool H8S2350Emulator::sci0FabMode() {
    static const bool on = EnvSwitch("VQ4K_SCI0").equals("fab");
    return on;
}

// Length of one character in MCU clock cycles, worked out from the registers as they stand;
// sci0TransferStep takes it when a character starts, so a later BRR or SMR write does not stretch
// one already running.
uint64_t H8S2350Emulator::sci0CharacterCycles() const {
    const uint64_t n = sci0.brr;
    const uint64_t scale = uint64_t{1} << (2 * (sci0.smr & 3));  // 4^CKS
    // Clocked-synchronous characters are eight bits without start or stop: BRR 0 and CKS 0 give 4
    // * 8 = 32 cycles.
    if (sci0.smr & kSmrSync) return (4 * n + 4) * scale * 8;
    // The 9 covers the start bit, seven data bits and one stop bit; the eighth data bit, parity
    // and a second stop bit add one each. Eight data bits without parity and with one stop bit
    // make 10, so BRR 0 and CKS 0 give 320 cycles.
    const uint64_t bits =
        9 + ((sci0.smr & kSmrChr) ? 0 : 1) + ((sci0.smr & kSmrPe) ? 1 : 0) + ((sci0.smr & kSmrStop) ? 1 : 0);
    return 32 * (n + 1) * scale * bits;
}

// ---------------------------------------------------------------------------- registers

bool H8S2350Emulator::sciReadRegister(uint32_t a16, uint8_t& value) {
    // Covers the registers of both channels. Any other address returns false and leaves value
    // untouched.
    switch (a16) {
        case 0xFF78: value = sci0.smr; return true;
        case 0xFF79: value = sci0.brr; return true;
        case 0xFF7A: value = sci0.scr; return true;
        case 0xFF7B: value = sci0.tdr; return true;
        // The normal read goes through readSsr instead of the plain field, because a later write
        // may clear only flags that the CPU has read as 1.
        case 0xFF7C: value = sci0FabMode() ? uint8_t{kTdre | kRdrf | kTend} : sci0.readSsr(); return true;
        case 0xFF7D:
            if (sci0FabMode()) {
                // A linear congruential step in wrapping unsigned arithmetic; each read advances
                // the state, so two reads of RDR0 in a row differ.
                fabRandomState = fabRandomState * 1103515245u + 12345u;
                value = static_cast<uint8_t>(fabRandomState);
            } else {
                value = sci0.rdr;
            }
            return true;
        // Bits 7-4 and 1 read as 1 whatever was written; the write path sets the same bits in the
        // stored value.
        case 0xFF7E: value = sci0.scmr | 0xF2; return true;
        case 0xFF80: value = sci1.smr; return true;
        case 0xFF81: value = sci1.brr; return true;
        case 0xFF82: value = sci1.scr; return true;
        case 0xFF83: value = 0xFF; return true;  // TDR1 reads as all ones
        case 0xFF84: value = sci1.readSsr(); return true;
        case 0xFF85: value = sci1.rdr; return true;
        case 0xFF86: value = sci1.scmr; return true;
        default: return false;
    }
}

bool H8S2350Emulator::sciWriteRegister(uint32_t a16, uint8_t value) {
    // SCI1 and the register block above it have their own handler, so the switch below sees SCI0
    // and lower addresses.
    if (a16 >= 0xFF80) return sci1WriteRegister(a16, value);
    switch (a16) {
        case 0xFF78: sci0.smr = value; return true;
        case 0xFF79: sci0.brr = value; return true;
        case 0xFF7A: sci0WriteScr(value); return true;
        case 0xFF7B: sci0WriteTdr(value); return true;
        case 0xFF7C: sci0WriteSsr(value); return true;
        case 0xFF7D: return true;  // RDR0 is read-only
        case 0xFF7E:
            sci0.scmr = value | 0xF2;
            if (!sci0ScmrShown) {
                sci0ScmrShown = true;
                std::printf("[SCI0-DSP] SCMR0=0x%02X (SDIR=%u -> %s first, SINV=%u, SMIF=%u) PC=0x%06X\n", sci0.scmr,
                            (value >> 3) & 1u, (value & kSdir) ? "MSB" : "LSB", (value >> 2) & 1u, value & 1u,
                            instructionStartPC);
            }
            return true;
        default: return false;
    }
}

// Besides storing the enables, this withdraws interrupts that are no longer enabled, stops the
// transmitter when TE is 0 and starts the transmit request when TE rises. The old value is kept
// because the last of these needs the edge.
void H8S2350Emulator::sci0WriteScr(uint8_t value) {
    const uint8_t old = sci0.scr;
    sci0.scr = value;
    sci0LastScr = value;
    // A request raised earlier would otherwise stay pending and be served after the firmware had
    // disabled it.
    if (!(value & kTie)) irqClear(kTxi0);
    if (!(value & kRie)) irqClear(kRxi0);
    if (!(value & kTe)) {
        // Reported when the clear cost a byte: one still shifting, or one waiting in TDR0 with
        // TDRE at 0.
        if ((old & kTe) && (sci0InFlight || !(sci0.ssr & kTdre)) && sci0TeClearNotices < 24) {
            ++sci0TeClearNotices;
            std::printf(
                "[SCI0-DSP] TE cleared at PC=0x%06X with %s: TSR busy %llu of %llu phi cycles left, TDRE=%u "
                "(delay byte @FFF4BF=0x%02X)\n",
                instructionStartPC, sci0InFlight ? "a character in flight" : "TDR unsent",
                static_cast<unsigned long long>(sci0InFlight ? sci0CyclesLeft : 0),
                static_cast<unsigned long long>(sci0CharacterCycles()), (sci0.ssr & kTdre) ? 1u : 0u,
                onchip_ram[0xFFF4BF - 0xFFF400]);
        }
        // With TE off the transmitter reads as empty. Setting TDRE also drops a byte waiting in
        // TDR0, because sci0TransferStep loads it only while TDRE is 0.
        sci0.setSsrFlags(kTdre | kTend);
        sci0InFlight = false;  // the byte in the shift register is abandoned
        sci0CyclesLeft = 0;
    }
    // The mask covers TIE, RIE, TE and RE; a write that changes only the lower bits is not logged.
    if (((old ^ value) & 0xF0) != 0 && (sciLogAll() || sci0ScrNotices < 16)) {
        ++sci0ScrNotices;
        std::printf(
            "[SCI0-DSP] SCR0=0x%02X (TIE=%d RIE=%d TE=%d RE=%d) PC=0x%06X%s\n", value, (value >> 7) & 1,
            (value >> 6) & 1, (value >> 5) & 1, (value >> 4) & 1, instructionStartPC,
            (!sciLogAll() && sci0ScrNotices == 16) ? "  (further SCR0 lines suppressed, VQ4K_SCILOG=1 shows all)" : "");
    }
    // TDRE is already 1 here, so no later change of the flag would ask for the first byte. The
    // rise of TE stands in for that event and wakes the interrupt handler or the DMAC.
    if ((value & kTe) && !(old & kTe) && (sci0.ssr & kTdre)) sci0TransmitTrigger();
}

// A CPU write just stores the byte: transmission waits until the firmware clears TDRE through SSR0
// and the next sci0TransferStep sees it. A DMAC write clears TDRE itself, since no SSR write
// follows it.
void H8S2350Emulator::sci0WriteTdr(uint8_t value) {
    sci0.tdr = value;
    sci0LastTdr = value;
    if (dmacWritingTdr0) {
        // The DMAC's write is the transmit request itself.
        sci0.ssr &= static_cast<uint8_t>(~(kTdre | kTend));
        // The empty register that the request announced has been filled, so the pending request is
        // withdrawn.
        irqClear(kTxi0);
    }
    if (!sci0TimingShown) {
        sci0TimingShown = true;
        const bool sync = (sci0.smr & kSmrSync) != 0;
        const uint64_t cycles = sci0CharacterCycles();
        const uint64_t bits = sync ? 8 : 10;
        std::printf(
            "[SCI0-TX-TIMING] SMR=0x%02X (%s) BRR=0x%02X CKS=%u -> %llu phi cycles per character, %u bit/s at "
            "phi=%u\n",
            sci0.smr, sync ? "CLOCKED SYNCHRONOUS, 8 fixed bits" : "asynchronous", sci0.brr, sci0.smr & 3u,
            static_cast<unsigned long long>(cycles), static_cast<unsigned>(cycles ? bits * mcuClockHz / cycles : 0),
            mcuClockHz);
    }
}

// Only flags that takeSsrClears grants are cleared; a 1 written to a flag does not set it.
// Clearing TDRE is how the CPU hands over the byte it put in TDR0.
void H8S2350Emulator::sci0WriteSsr(uint8_t value) {
    const uint8_t old = sci0.ssr;
    uint8_t ssr = static_cast<uint8_t>(old & ~sci0.takeSsrClears(value));
    // TDRE going from 1 to 0 means a new byte is waiting, so the transmitter is no longer at its
    // end and TEND falls too.
    if ((old & kTdre) && !(ssr & kTdre)) ssr &= static_cast<uint8_t>(~kTend);
    sci0.ssr = ssr;
    // While TE is 0 the transmitter holds TDRE at 1, so a clear has no lasting effect. This must
    // precede the interrupt tests below, which look at the final flags.
    if (!(sci0.scr & kTe)) sci0.setSsrFlags(kTdre);
    if (!(sci0.ssr & kTdre)) irqClear(kTxi0);
    if (!(sci0.ssr & kRdrf)) irqClear(kRxi0);
}

// ---------------------------------------------------------------------------- transfer

void H8S2350Emulator::sci0TransmitTrigger() {
    const bool fab = sci0FabMode();
    const uint8_t bcrh = dmacControl[6], bcrl = dmacControl[7];
    // Channel 0B reacts when its transfer is enabled and its factor is SCI0's transmit event.
    const bool channel0bArmed = !fab && (bcrl & kDte0b) && (dmacControl[3] & 0x0F) == kDtfSci0Txi;
    // With DTA set the DMAC's transfer acknowledges the event, so the CPU gets no TXI for it. With
    // DTA clear both happen: the interrupt if TIE is set, and the transfer.
    const bool dmacTakes = channel0bArmed && (bcrh & kDta0b);
    if ((sci0.scr & kTie) && !dmacTakes) {
        irqRaise(kTxi0);
        irqRequestService();
    }
    // The transfer can write TDR0 and clear TDRE again, so callers must have set TDRE and stored
    // the shift state before they call this method.
    if (channel0bArmed) dmacChannelStep(0, 1);
}

// Advances the link by a cycles. One call ends at most one character and starts at most one;
// cycles left over after the end are not credited to the next character.
void H8S2350Emulator::sci0TransferStep(uint32_t a) {
    if (sci0InFlight) {
        if (a < sci0CyclesLeft) {
            sci0CyclesLeft -= a;
            return;
        }
        // The in-flight state is cleared before the exchange because sci0ExchangeByte sets it
        // again when the gate holds the byte. Clearing it afterwards would lose the hold.
        sci0CyclesLeft = 0;
        sci0InFlight = false;
        sci0ExchangeByte();
        if (sci0.ssr & kTdre) sci0.setSsrFlags(kTend);
        // The held byte is still in the shift register, so loading TDR0 now would overwrite it
        // before the DSP had it.
        if (sci0InFlight) return;  // held by the receive gate
    }
    // Runs in the same call that ended a character, so a byte already waiting follows without an
    // idle tick.
    if ((sci0.scr & kTe) && !(sci0.ssr & kTdre)) {
        sci0ShiftRegister = sci0.tdr;
        sci0InFlight = true;
        sci0CyclesLeft = sci0CharacterCycles();
        sci0.ssr &= static_cast<uint8_t>(~kTend);
        // TDR0 is free as soon as its byte has moved to the shift register. The flag must rise
        // before the trigger below, because a DMAC write made there clears it again for the next
        // byte.
        sci0.setSsrFlags(kTdre);
        sci0TransmitTrigger();
    }
}

void H8S2350Emulator::sci0ExchangeByte() {
    const bool selected = (portFile[29] & 0x02) == 0;  // PFDR bit 1, active low
    const bool msbFirst = (sci0.scmr & kSdir) != 0;
    // The DSP link takes bytes most significant bit first. In LSB-first mode 0x01 goes out as
    // 0x80, and the reply is turned back the same way.
    const uint8_t out = msbFirst ? sci0ShiftRegister : reverseBits8(sci0ShiftRegister);
    // Brings the DSP up to the MCU's time before its state is read or a byte is exchanged;
    // otherwise the FIFO state tested below could be an old one.
    if (dsp) dsp->sync();

    if (dsp && rxGateOn()) {
        const mcu::DspHostRequest request = dsp->hostRequest();
        // The gate closes when the DSP works in request mode and its receive FIFO is full, so a
        // byte sent now would find no room.
        const bool closed = request.requestMode && request.receiveFifoFull;
        if (closed) {
            // Eight holds of 256 cycles delay a byte by 2,048 cycles at most; then it goes through
            // although the FIFO is still full, so a stalled DSP cannot stop the link for good.
            if (rxGateHolds >= 8) {
                ++g_rxGateValves;
                if (g_rxGateValves <= 8)
                    std::printf("[RXGATE] safety valve #%llu at MCU cycle %llu\n",
                                static_cast<unsigned long long>(g_rxGateValves),
                                static_cast<unsigned long long>(m_cycles));
                // Stays at the limit, so further bytes pass without new holds until an open gate
                // sets the count back to 0.
                rxGateHolds = 8;
            } else {
                ++g_rxGateHolds;
                if (g_rxGateHolds <= 8 || g_rxGateHolds % 10000 == 0)
                    std::printf("[RXGATE] hold #%llu at MCU cycle %llu\n",
                                static_cast<unsigned long long>(g_rxGateHolds),
                                static_cast<unsigned long long>(m_cycles));
                ++rxGateHolds;
                // The hold looks like a short extra character: after 256 cycles sci0TransferStep
                // comes back and tests the gate again with the same shift register. Returning
                // before spiTransfer keeps the byte from being sent twice.
                sci0InFlight = true;
                sci0CyclesLeft = 256;
                return;
            }
        } else {
            rxGateHolds = 0;
        }
    }

    // Without a DSP the line reads all ones. With one, the transfer is made even when the chip is
    // not selected, and the link is told so.
    const uint8_t line = dsp ? dsp->spiTransfer(out, selected) : 0xFF;
    const uint8_t in = msbFirst ? line : reverseBits8(line);
    if (g_spiTraced < spiTraceBudget()) {
        ++g_spiTraced;
        std::printf("[SPI] #%llu SS=%u MOSI=%02X MISO=%02X PC=0x%06X\n", static_cast<unsigned long long>(m_cycles),
                    selected ? 1u : 0u, out, line, instructionStartPC);
    }
    // With RE at 0 the reply is dropped, though the DSP has already received its byte.
    if (sci0.scr & kRe) {
        if (sci0.ssr & kRdrf) {
            sci0.setSsrFlags(kOrer);  // overrun: the byte is lost
        } else {
            sci0.rdr = in;
            sci0.setSsrFlags(kRdrf);
        }
    }
}

// ---------------------------------------------------------------------------- port lines

void H8S2350Emulator::dspLinePortWritten(uint32_t a16) {
    // Port F data carries the slave select; a write to any other address passed in concerns the
    // reset line.
    if (a16 == 0xFF6E) {
        if (!dsp) return;
        dsp->sync();
        dsp->setSlaveSelect((portFile[29] & 0x02) == 0);
        return;
    }
    updateDspResetLine();
}

void H8S2350Emulator::updateDspResetLine() {
    // The line is high only if port 3 bit 5 is an output, its data bit is 1 and open-drain mode is
    // off. Making the pin an input therefore resets the DSP just as writing 0 does.
    const bool high = (ddr[2] & 0x20) && (portFile[5] & 0x20) && !(p3odr & 0x20);
    // Several registers lead here and most writes leave the level alone, so the DSP is told about
    // real edges and not restarted by repeats.
    if (high == dspResetLineHigh) return;
    dspResetLineHigh = high;
    if (!high && portResetNotices < 16) {
        ++portResetNotices;
        std::printf("[PORTRESET] low by H8 PC=%06X (pc=%06X) SP=%06X stack:", instructionStartPC, pc, getSP24());
        const uint32_t sp24 = getSP24();
        for (uint32_t i = 0; i < 8; ++i) std::printf(" %08X", readLong(sp24 + 4 * i));
        std::printf(" reply@FFF7F4=%08X t=%.6f\n", readLong(0xFFF7F4), static_cast<double>(m_cycles) / mcuClockHz);
    }
    if (dsp) {
        // The DSP first runs up to this moment in its old state, so the reset takes effect at the
        // right MCU time.
        dsp->sync();
        dsp->setReset(high);
    }
}

// Bit 7 low (0x7F) tells the firmware that the DSP is in request mode and has room for a byte.
// With a full FIFO, outside request mode or without a DSP the port reads 0xFF, which means not
// ready.
uint8_t H8S2350Emulator::readPort4() {
    uint8_t v = 0xFF;
    if (dsp) {
        dsp->sync();
        const mcu::DspHostRequest request = dsp->hostRequest();
        if (request.requestMode && !request.receiveFifoFull) v = 0x7F;
    }
    if (port4LogOn() && port4Notices < 16) {
        ++port4Notices;
        std::printf("[P4-READ] PORT4=%02X at PC=0x%06X t=%.6f\n", v, instructionStartPC,
                    static_cast<double>(m_cycles) / mcuClockHz);
    }
    return v;
}

// Simplified stub models of the on-chip peripherals and their common tick. The stub tick runs
// only in the high-speed setting (cyclesPerStubStep above 1); each step adds the cycles to
// its stub's accumulator and acts once the accumulator reaches the threshold, setting it back
// to 0, so one call advances a stub by at most one unit. Stub interrupts go through the
// legacy trigger, which latches only vectors 0-7. Messages are verbose unless noted.
#include "core/h8s/h8s2350_emulator.h"

#include "core/board/mp_stub.h"

#include <cstdio>

using namespace mcu;

// ---------------------------------------------------------------------------- TPU

void H8S2350Emulator::initTpu() {
    for (uint8_t& b : stubTpuControl) b = 0;
    stubTpuEnable = 0;
    stubTpuTsr = 0;
    stubTpuTcnt = 0;
    for (uint16_t& g : stubTpuTgr) g = 0;
    stubTpuAcc = 0;
    if (verbose) std::printf("TPU (Timer Pulse Unit) initialized\n");
}

// Unlike initTpu, this keeps the channel enables and compare values, so enabled channels match
// again as the count climbs from 0.
void H8S2350Emulator::resetTpu() {
    stubTpuTsr = 0;
    stubTpuTcnt = 0;
    stubTpuAcc = 0;
    if (verbose) std::printf("TPU reset\n");
}

// TCNT is never cleared, so a matched channel fires again on every later step.
void H8S2350Emulator::tickTpu(uint32_t cycles) {
    stubTpuAcc += cycles;
    // The excess over the threshold is dropped: 90 accumulated cycles plus 25 give one count and
    // leave 0, not 15.
    if (stubTpuAcc < 100) return;
    stubTpuAcc = 0;
    ++stubTpuTcnt;
    // The comparison is "at or above", so an enabled channel whose compare value is 5 matches at
    // counts 5, 6, 7 and on until the 16-bit counter wraps.
    for (uint8_t c = 0; c < 6; ++c)
        if (stubTpuTcnt >= stubTpuTgr[c] && ((stubTpuEnable >> c) & 1)) raiseTpuInterrupt(c);
}

// Vectors 16 to 21 lie above the legacy latch's range, so the lasting trace of a match is the
// channel's bit in stubTpuTsr.
void H8S2350Emulator::raiseTpuInterrupt(uint8_t channel) {
    if (channel >= 6) return;
    stubTpuTsr = static_cast<uint16_t>(stubTpuTsr | (1u << channel));
    if (verbose) std::printf("TPU interrupt on channel %u\n", channel);
    triggerInterrupt(16u + channel);
}

// ---------------------------------------------------------------------------- PPG

void H8S2350Emulator::initPpg() {
    stubPpgControl = stubPpgPeriod = stubPpgCount = stubPpgStatus = 0;
    stubPpgAcc = 0;
    if (verbose) std::printf("PPG (Programmable Pulse Generator) initialized\n");
}

// Control and period survive, so a running PPG goes on and starts a full new period.
void H8S2350Emulator::resetPpg() {
    stubPpgCount = stubPpgStatus = 0;
    stubPpgAcc = 0;
    if (verbose) std::printf("PPG reset\n");
}

void H8S2350Emulator::tickPpg(uint32_t cycles) {
    stubPpgAcc += cycles;
    // Cycles pile up even while the PPG is stopped, so the first tick after bit 0 is set can count
    // at once.
    if (stubPpgAcc < 200 || !(stubPpgControl & 1)) return;
    stubPpgAcc = 0;
    // With a period of 3, the third count sets the status bit and restarts at 0. A period of 0
    // elapses on every count. The status bit then stays set until initPpg or resetPpg.
    if (++stubPpgCount >= stubPpgPeriod) {
        stubPpgStatus = static_cast<uint16_t>(stubPpgStatus | 1);
        stubPpgCount = 0;
    }
}

// ---------------------------------------------------------------------------- watchdog

void H8S2350Emulator::initWatchdog() {
    stubWdtControl = stubWdtStatus = stubWdtTcnt = 0;
    stubWdtAcc = 0;
    stubWdtTimedOut = false;
    if (verbose) std::printf("Watchdog Timer initialized\n");
}

// The control word is kept, so a watchdog that was running continues from 0.
void H8S2350Emulator::resetWatchdog() {
    stubWdtStatus = stubWdtTcnt = 0;
    stubWdtAcc = 0;
    stubWdtTimedOut = false;
    if (verbose) std::printf("Watchdog reset\n");
}

void H8S2350Emulator::tickWatchdog(uint32_t cycles) {
    if (!(stubWdtControl & 1)) return;  // a stopped watchdog does not accumulate
    stubWdtAcc += cycles;
    if (stubWdtAcc < 1000) return;
    stubWdtAcc = 0;
    // The test is for equality after the increment, so a timeout comes once per pass of the 16-bit
    // counter: 65,535 counts after a feed. The next count wraps to 0 without a second timeout. A
    // timeout sets flags and calls the legacy trigger; it does not reset the CPU.
    if (++stubWdtTcnt == 0xFFFF) {
        stubWdtStatus = static_cast<uint16_t>(stubWdtStatus | 1);
        stubWdtTimedOut = true;
        if (verbose) std::printf("Watchdog timeout!\n");
        triggerInterrupt(32);
    }
}

// Feeding restarts the count and drops the timeout flag, but leaves status bit 0 and the cycles
// already accumulated.
void H8S2350Emulator::feedWatchdog() {
    stubWdtTcnt = 0;
    stubWdtTimedOut = false;
    if (verbose) std::printf("Watchdog fed\n");
}

// ---------------------------------------------------------------------------- serial

namespace {
// Channels 0 and 1 resolve to the live SCI registers, so whatever the stub writes there is seen by
// their other users. Numbers above 2 give nullptr; the loops over 0 to 2 rely on that and
// dereference without a test.
SciRegisters* stubChannel(H8S2350Emulator& m, uint8_t channel) {
    switch (channel) {
        case 0: return &m.sci0;
        case 1: return &m.sci1;
        case 2: return &m.stubSci2;
        default: return nullptr;
    }
}
}  // namespace

// Channels 0 and 1 are overwritten with default registers, so calling this in mid-run discards the
// live serial state.
void H8S2350Emulator::initSci() {
    for (uint8_t c = 0; c < 3; ++c) {
        *stubChannel(*this, c) = SciRegisters{};
        stubSciAcc[c] = 0;
    }
    if (verbose) std::printf("[SCI] i19.txt H8S/2350: Initialized 2 channels (SCI0/SCI1)\n");
}

void H8S2350Emulator::resetSci() {
    for (uint8_t c = 0; c < 3; ++c) {
        SciRegisters& r = *stubChannel(*this, c);
        r.tdr = 0xFF;
        r.rdr = 0x00;
        // 0x84 is TDRE plus TEND: the transmitter reads as empty, so tickSci finds nothing to send
        // after a reset. SCR is not touched, so the enables survive.
        r.ssr = 0x84;
        r.ssrFlags.forget();
        stubSciAcc[c] = 0;
    }
    if (verbose) std::printf("SCI reset\n");
}

void H8S2350Emulator::tickSci(uint32_t cycles) {
    using namespace sci_bits;
    for (uint8_t c = 0; c < 3; ++c) {
        SciRegisters& r = *stubChannel(*this, c);
        stubSciAcc[c] += cycles;
        // Bit 0 of SCR gates both directions of a channel. The accumulator grows while the gate is
        // closed, and the loop continues so that one idle channel does not hold up the next.
        if (stubSciAcc[c] < 500 || !(r.scr & 0x01)) continue;
        stubSciAcc[c] = 0;
        // A clear TDRE means a byte is waiting in TDR. It goes out whole in one step, and setting
        // TDRE afterwards keeps it from being sent again on the next one.
        if (!(r.ssr & kTdre)) {
            if (verbose) std::printf("[SCI%u] transmit: 0x%x\n", c, r.tdr);
            // The byte is handed over before replies are polled below, so a reply that it makes
            // available can be received in the same pass.
            if (c == 1 && mpStub) mpStub->onSci1Byte(r.tdr);
            r.ssr = static_cast<uint8_t>(r.ssr | kTdre | kTend);
            if ((r.scr & kTie) && (r.scr & kTe)) triggerInterrupt(c == 0 ? 0x89 : 0x8A);
        }
        uint8_t byte = 0;
        // popReply comes last in the condition, so no reply is taken from the stub while the
        // receiver is disabled.
        if (c == 1 && mpStub && (r.scr & kRe) && mpStub->popReply(byte)) {
            // These two reports do not depend on verbose. The character is shown only for
            // printable ASCII, which keeps control codes out of the log.
            if (byte >= 0x20 && byte <= 0x7E)
                std::printf("[MP\xE2\x86\x92SCI1] RX 0x%x ('%c')\n", byte, byte);
            else
                std::printf("[MP\xE2\x86\x92SCI1] RX 0x%x\n", byte);
            if (!(r.ssr & kRdrf)) {  // with RDRF already set the byte is lost
                r.rdr = byte;
                r.ssr = static_cast<uint8_t>(r.ssr | kRdrf);
                if (r.scr & kRie) triggerInterrupt(0x8C);
            }
        }
    }
}

void H8S2350Emulator::sciSend(uint8_t channel, uint8_t byte) {
    SciRegisters* r = stubChannel(*this, channel);
    if (!r) return;
    r->tdr = byte;
    r->ssr = static_cast<uint8_t>(r->ssr | 0x01);
    if (verbose) std::printf("[SCI%u] send: 0x%x\n", channel, byte);
}

// Reading changes no flag, so repeated calls return the same byte until RDR changes. An unknown
// channel returns 0, which a caller can't tell from a received 0.
uint8_t H8S2350Emulator::sciReceive(uint8_t channel) {
    SciRegisters* r = stubChannel(*this, channel);
    if (!r) return 0;
    if (verbose) std::printf("[SCI%u] receive: 0x%x\n", channel, r->rdr);
    return r->rdr;
}

// ---------------------------------------------------------------------------- A/D

void H8S2350Emulator::initAdc() {
    stubAdcsr = stubAdcControl2 = 0;
    for (uint16_t& v : stubAddr) v = 0;
    stubAdcSpare = 0;
    stubAdcAcc = 0;
    stubAdcDone = false;
    stubAdcChannel = 0;
    if (verbose) std::printf("A/D Converter initialized (10-bit, 8 channels)\n");
}

// The channel values are cleared as well, so inputs given through setAdcInput must be supplied
// again after a reset.
void H8S2350Emulator::resetAdc() {
    stubAdcsr = 0;
    for (uint16_t& v : stubAddr) v = 0;
    stubAdcAcc = 0;
    stubAdcDone = false;
    stubAdcChannel = 0;
    if (verbose) std::printf("A/D Converter reset\n");
}

void H8S2350Emulator::tickAdc(uint32_t cycles) {
    stubAdcAcc += cycles;
    // Because the start bit stays set, a conversion completes again each time another 134 cycles
    // have built up. Nothing is sampled here: the result is whatever setAdcInput last stored.
    if (stubAdcAcc < 134 || !(stubAdcsr & 0x80)) return;
    stubAdcAcc = 0;
    stubAdcsr = static_cast<uint16_t>(stubAdcsr | 0x40);  // end; the start bit stays set
    stubAdcDone = true;
    if (verbose) std::printf("A/D conversion complete on channel %u\n", stubAdcChannel);
    if (stubAdcsr & 0x20) triggerInterrupt(48);
}

void H8S2350Emulator::startAdcConversion(uint8_t channel) {
    if (channel >= 8) return;
    stubAdcChannel = channel;
    stubAdcsr = static_cast<uint16_t>(stubAdcsr | 0x80);
    stubAdcDone = false;
    // Cycles gathered while idle are thrown away; otherwise the first tick could complete the
    // conversion at once.
    stubAdcAcc = 0;
    if (verbose) std::printf("A/D conversion started on channel %u\n", channel);
}

// The stored value is returned at any time, whether or not a conversion has finished.
uint16_t H8S2350Emulator::readAdcChannel(uint8_t channel) {
    if (channel >= 8) return 0;
    if (verbose) std::printf("A/D read channel %u: 0x%x\n", channel, stubAddr[channel]);
    return stubAddr[channel];
}

void H8S2350Emulator::setAdcInput(uint8_t channel, uint16_t value) {
    if (channel >= 8) return;
    // Only ten bits are kept, without saturation: 0x3FF stays as it is, while 0x400 becomes 0. The
    // message below shows the value before masking.
    stubAddr[channel] = static_cast<uint16_t>(value & 0x3FF);
    if (verbose) std::printf("A/D input set channel %u: 0x%x\n", channel, value);
}

// ---------------------------------------------------------------------------- D/A

void H8S2350Emulator::initDac() {
    stubDacControl = 0;
    stubDadr[0] = stubDadr[1] = 0;
    stubDacOutput[0] = stubDacOutput[1] = 0;
    stubDacAcc = 0;
    stubDacReady = false;
    if (verbose) std::printf("D/A Converter initialized (8-bit, 2 channels)\n");
}

void H8S2350Emulator::resetDac() {
    stubDacControl = 0;
    stubDadr[0] = stubDadr[1] = 0;
    stubDacOutput[0] = stubDacOutput[1] = 0;
    stubDacAcc = 0;
    stubDacReady = false;
    if (verbose) std::printf("D/A Converter reset\n");
}

// No control bit gates this stub; ready is set again each time 50 cycles have accumulated.
void H8S2350Emulator::tickDac(uint32_t cycles) {
    stubDacAcc += cycles;
    if (stubDacAcc < 50) return;
    stubDacAcc = 0;
    stubDacReady = true;
    if (verbose) std::printf("D/A output ready\n");
}

void H8S2350Emulator::writeDac(uint8_t channel, uint8_t value) {
    if (channel >= 2) return;
    // The output changes immediately. Only the ready flag is delayed, until at least 50 cycles
    // have accumulated since this write.
    stubDadr[channel] = stubDacOutput[channel] = value;
    stubDacReady = false;
    stubDacAcc = 0;
    if (verbose) std::printf("D/A write channel %u: 0x%x\n", channel, value);
}

uint8_t H8S2350Emulator::readDac(uint8_t channel) {
    if (channel >= 2) return 0;
    const uint8_t v = static_cast<uint8_t>(stubDadr[channel]);
    if (verbose) std::printf("D/A read channel %u: 0x%x\n", channel, v);
    return v;
}

// ---------------------------------------------------------------------------- DMA and DTC

namespace {
// Init passes true to clear the spare words too; reset passes false. Both clear the control word,
// so completion interrupts, and for the DTC the channel enables, must be set up again.
void clearTransferStub(PeripheralStubState::TransferStub& t, bool all) {
    t.control = 0;
    t.status = 0;
    if (all)
        for (uint32_t& s : t.spare) s = 0;
    for (int c = 0; c < 4; ++c) {
        t.source[c] = t.destination[c] = 0;
        t.count[c] = 0;
        t.active[c] = false;
    }
    t.acc = 0;
}
}  // namespace

// One transfer step of a DMA or DTC stub: one byte on every active channel with a count.
static void stepTransferStub(H8S2350Emulator& m, PeripheralStubState::TransferStub& t, const char* name,
                             uint32_t firstVector) {
    for (uint8_t c = 0; c < 4; ++c) {
        // Skipping a zero count also keeps the decrement below from wrapping to 65,535.
        if (!t.active[c] || t.count[c] == 0) continue;
        // Bytes move one at a time from low to high addresses. In plain memory, a destination one
        // above the source therefore repeats the first byte over the whole block.
        const uint8_t byte = m.fetchByte(t.source[c]);
        m.writeByte(t.destination[c], byte);
        ++t.source[c];
        ++t.destination[c];
        --t.count[c];
        if (m.verbose) std::printf("%s transfer channel %u: 0x%x\n", name, c, byte);
        // The channel is marked idle and complete before the trigger is called. Channel 2 uses
        // control bit 10 and its vector is firstVector + 2, which is 66 for the DMA and 82 for the
        // DTC.
        if (t.count[c] == 0) {
            t.active[c] = false;
            t.status = static_cast<uint16_t>(t.status | (1u << c));
            if (m.verbose) std::printf("%s transfer complete on channel %u\n", name, c);
            if ((t.control >> (8 + c)) & 1) m.triggerInterrupt(firstVector + c);
        }
    }
}

// Starting and stopping a channel of a DMA or DTC stub.
static void startTransferStub(const H8S2350Emulator& m, PeripheralStubState::TransferStub& t, const char* name,
                              uint8_t channel, uint32_t source, uint32_t destination, uint16_t count) {
    // Starting a busy channel replaces its transfer without completing the old one. A status bit
    // from an earlier completion stays set.
    if (channel >= 4) return;
    t.source[channel] = source;
    t.destination[channel] = destination;
    t.count[channel] = count;
    t.active[channel] = true;
    if (m.verbose)
        std::printf("%s transfer started on channel %u: 0x%x -> 0x%x (count: %u)\n", name, channel, source, destination,
                    count);
}

static void stopTransferStub(const H8S2350Emulator& m, PeripheralStubState::TransferStub& t, const char* name,
                             uint8_t channel) {
    if (channel >= 4) return;
    // Addresses and remaining count keep their values, and a stop neither sets the status bit nor
    // raises the completion interrupt.
    t.active[channel] = false;
    if (m.verbose) std::printf("%s transfer stopped on channel %u\n", name, channel);
}

void H8S2350Emulator::initDmac() {
    clearTransferStub(stubDma, true);
    if (verbose) std::printf("DMA Controller initialized (4 channels)\n");
}

void H8S2350Emulator::resetDmac() {
    clearTransferStub(stubDma, false);
    if (verbose) std::printf("DMA Controller reset\n");
}

// One call moves at most one byte per channel, however many cycles it brings, so a count of 16
// takes at least 16 calls.
void H8S2350Emulator::tickDmac(uint32_t cycles) {
    stubDma.acc += cycles;
    if (stubDma.acc < 10) return;
    stubDma.acc = 0;
    stepTransferStub(*this, stubDma, "DMA", 64);
}

void H8S2350Emulator::startDmaTransfer(uint8_t channel, uint32_t source, uint32_t destination, uint16_t count) {
    startTransferStub(*this, stubDma, "DMA", channel, source, destination, count);
}

void H8S2350Emulator::stopDmaTransfer(uint8_t channel) { stopTransferStub(*this, stubDma, "DMA", channel); }

// The range test comes first because it guards the array index.
bool H8S2350Emulator::isDmaActive(uint8_t channel) const { return channel < 4 && stubDma.active[channel]; }

// This only records the mode bit; stepTransferStub does not look at it and moves single bytes in
// both modes.
void H8S2350Emulator::setDmaChannelMode(uint8_t channel, bool fullAddress) {
    if (channel >= 4) return;
    if (fullAddress)
        stubDma.control = static_cast<uint16_t>(stubDma.control | (1u << channel));
    else
        stubDma.control = static_cast<uint16_t>(stubDma.control & ~(1u << channel));
    if (verbose) std::printf("DMA channel %u mode: %s\n", channel, fullAddress ? "Full address" : "Short address");
}

void H8S2350Emulator::initDtc() {
    clearTransferStub(stubDtc, true);
    if (verbose) std::printf("Data Transfer Controller initialized (4 channels)\n");
}

void H8S2350Emulator::resetDtc() {
    clearTransferStub(stubDtc, false);
    if (verbose) std::printf("Data Transfer Controller reset\n");
}

void H8S2350Emulator::tickDtc(uint32_t cycles) {
    stubDtc.acc += cycles;
    if (stubDtc.acc < 5) return;
    stubDtc.acc = 0;
    stepTransferStub(*this, stubDtc, "DTC", 80);
}

void H8S2350Emulator::startDtcTransfer(uint8_t channel, uint32_t source, uint32_t destination, uint16_t count) {
    startTransferStub(*this, stubDtc, "DTC", channel, source, destination, count);
}

void H8S2350Emulator::stopDtcTransfer(uint8_t channel) { stopTransferStub(*this, stubDtc, "DTC", channel); }

bool H8S2350Emulator::isDtcActive(uint8_t channel) const { return channel < 4 && stubDtc.active[channel]; }

// The lowest enabled idle channel takes the request; the vector appears only in the message. With
// channels 0 and 2 enabled and 0 busy, channel 2 is started. It moves one byte, from the addresses
// where its last transfer ended. If no enabled channel is idle, the request is dropped.
void H8S2350Emulator::activateDtc(uint8_t vector) {
    for (uint8_t c = 0; c < 4; ++c) {
        if (!((stubDtc.control >> c) & 1) || stubDtc.active[c]) continue;
        stubDtc.active[c] = true;
        stubDtc.count[c] = 1;
        if (verbose) std::printf("DTC activated by interrupt %u on channel %u\n", vector, c);
        return;
    }
}

// ---------------------------------------------------------------------------- tick, settings

void H8S2350Emulator::tickStubPeripherals() {
    // In high-speed mode n is 1000, which reaches every stub's threshold, so each running stub
    // advances one unit per call and their different periods no longer show.
    const uint32_t n = cyclesPerStubStep;
    if (n <= 1) return;
    tickLegacyTimer(n);
    tickTpu(n);
    tickPpg(n);
    tickWatchdog(n);
    tickSci(n);
    tickAdc(n);
    tickDac(n);
    tickDmac(n);
    tickDtc(n);
}

// The stub thresholds are counted in cycles, so this does not change their pace. The MHz figure is
// truncated: 19,660,800 Hz prints as 19.
void H8S2350Emulator::setClockFrequency(uint32_t hz) {
    mcuClockHz = hz;
    if (verbose) std::printf("Clock frequency set to: %u Hz (%u MHz)\n", hz, hz / 1000000);
}

void H8S2350Emulator::setHighSpeedMode(bool on) {
    highSpeedMode = on;
    // This value is what turns the stub tick on: with 1, tickStubPeripherals returns before
    // reaching any stub.
    cyclesPerStubStep = on ? 1000 : 1;
    if (verbose)
        std::printf(on ? "High Speed Mode ENABLED - 1000 cycles per step\n"
                       : "High Speed Mode DISABLED - Normal speed\n");
}

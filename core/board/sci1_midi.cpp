// SCI1, the instrument's MIDI port. Host threads append received bytes to the MIDI-in queue
// under its mutex; the MCU thread moves them to the receive line, which delivers one byte
// every ten bit times at 31,250 baud. Bytes the firmware writes to TDR1 leave at once
// through the MIDI-out callback; the character time only paces TDRE and TEND.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/board/dsp_link.h"
#include "core/board/timed_midi_text.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"
#include "core/shared/machine_status.h"

using namespace mcu;

namespace {

using namespace sci_bits;

// Vector numbers of SCI1's receive-error, receive-data-full and transmit-data-empty interrupts.
constexpr uint32_t kEri1 = 84;
constexpr uint32_t kRxi1 = 85;
constexpr uint32_t kTxi1 = 86;
constexpr uint32_t kMidiBaud = 31250;

// A log file named by a switch, opened once for appending; nullptr when unset or when it
// cannot be opened (the log is then off).
FILE* openLog(const char* name) {
    const EnvSwitch s(name);
    if (!s.nonEmpty()) return nullptr;
    FILE* f = std::fopen(s.value().c_str(), "a");
    if (!f) std::printf("[MIDI] cannot open %s for %s - log off\n", s.value().c_str(), name);
    return f;
}

FILE* midiInLog() {
    // Both host threads and the stepping thread call this; the initialisation of a local static is
    // thread-safe, so the file is opened once. It stays open until the process ends.
    static FILE* const f = openLog("VQ4K_MIDILOG");
    return f;
}

FILE* midiOutLog() {
    static FILE* const f = openLog("VQ4K_MIDIOUTLOG");
    return f;
}

bool kickStartOn() {
    static const bool on = EnvSwitch("VQ4K_KICKSTART").onUnlessZeroPrefix();
    return on;
}

// The [MIDI-IN] lines share one budget per process.
int g_midiInLines = 0;
// Separate from g_midiInLines, so overrun details can still appear after the 64 ordinary lines are
// used up.
int g_overrunDetails = 0;

// Host time from a monotonic clock, not machine time: checkKickStart measures real silence with
// it, so the result depends on how fast the machine runs.
uint64_t steadyNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// ---------------------------------------------------------------------------- host side

void H8S2350Emulator::appendMidiIn(const uint8_t* bytes, size_t count) {
    // An empty call must not set the pending flag or add a log chunk of length 0.
    if (!bytes || count == 0) return;
    {
        std::lock_guard<std::mutex> lock(midiInMutex);
        midiInQueue.insert(midiInQueue.end(), bytes, bytes + count);
        // The log line is written by the stepping thread when it takes the bytes, stamped with
        // the MCU time then: this thread must not read the cycle counter.
        if (midiInLog()) midiInLogChunks.push_back(count);
        // Set while the mutex is held, so the stepping thread cannot clear the flag between the
        // insert and this store. The release pairs with the acquire loads in sci1ReceiveStep,
        // which can then test for input on each tick without taking the mutex.
        midiInPending.store(true, std::memory_order_release);
    }
}

// The caller holds midiInMutex and must call this before it empties midiInQueue. The chunk lengths
// cut the queue back into the original calls: chunks of 3 and 2 over five bytes print two lines,
// both stamped with the time of taking.
void H8S2350Emulator::logMidiInTaken() {
    FILE* log = midiInLog();
    if (!log) return;
    size_t at = 0;
    for (const size_t count : midiInLogChunks) {
        std::fprintf(log, "t=%.4f", static_cast<double>(m_cycles) / mcuClockHz);
        for (size_t i = 0; i < count && at < midiInQueue.size(); ++i) std::fprintf(log, " %02X", midiInQueue[at++]);
        std::fprintf(log, "\n");
    }
    midiInLogChunks.clear();
    std::fflush(log);
}

void H8S2350Emulator::setMidiOutCallback(std::function<void(uint8_t)> callback) {
    // deliverMidiOut holds the same mutex during the call, so once this returns the old callback
    // is no longer running. A callback that calls this method itself would deadlock.
    std::lock_guard<std::mutex> lock(midiOutMutex);
    midiOutCallback = std::move(callback);
}

// ---------------------------------------------------------------------------- timing

uint64_t H8S2350Emulator::sci1CharacterCycles() const {
    // CKS selects a clock divider of 1, 4, 16 or 64, that is 4^CKS.
    const uint64_t scale = uint64_t{1} << (2 * (sci1.smr & 3));
    const uint64_t bits =
        9 + ((sci1.smr & kSmrChr) ? 0 : 1) + ((sci1.smr & kSmrPe) ? 1 : 0) + ((sci1.smr & kSmrStop) ? 1 : 0);
    // At 10 MHz, BRR 9 with CKS 0 and a ten-bit character gives 32 * 10 * 10 = 3,200 cycles, or
    // 320 microseconds, which is MIDI's 31,250 baud.
    return 32 * (uint64_t{sci1.brr} + 1) * scale * bits;
}

uint32_t H8S2350Emulator::sciBitRateValue() const { return kMidiBaud / (2u * sci1.brr + 2u); }

void H8S2350Emulator::sci1CallConfigHook() {
    // Called after the write to SMR, BRR, SCR or SCMR has been stored, so the hook sees the new
    // settings.
    if (sciConfigHook) sciConfigHook(1, (sci1.scr & kTe) != 0, (sci1.smr & kSmrSync) != 0, sciBitRateValue());
}

// ---------------------------------------------------------------------------- registers

bool H8S2350Emulator::sci1WriteRegister(uint32_t a16, uint8_t value) {
    // This range has its own register set and is reported as handled for every address, including
    // those legacySciWrite ignores.
    if (a16 >= 0xFF88) {
        legacySciWrite(a16, value);
        return true;
    }
    switch (a16) {
        case 0xFF80:
            sci1.smr = value;
            if (sci1SmrNotices < 12) {
                ++sci1SmrNotices;
                std::printf("[SCI1-SMR] = 0x%02X (CA=%d CHR=%d PE=%d STOP=%d CKS=%d) at PC=0x%06X\n", value,
                            (value >> 7) & 1, (value >> 6) & 1, (value >> 5) & 1, (value >> 3) & 1, value & 3,
                            instructionStartPC);
            }
            sci1CallConfigHook();
            return true;
        case 0xFF81: {
            sci1.brr = value;
            if (sci1BrrNotices < 12) {
                ++sci1BrrNotices;
                // The divider is 32 * 4^CKS and the factor BRR + 1: value 9 with CKS 0 prints
                // 10000000 / (32 * 10) = 31250 baud. It uses the SMR of this moment, so the line
                // is right only if SMR was written first.
                const unsigned divisor = 32u << (2 * (sci1.smr & 3));
                const unsigned factor = value + 1u;
                std::printf(
                    "[SCI1-BRR] = 0x%02X at PC=0x%06X | SMR=0x%02X CKS=%u -> baud = phi/%u/%u  (phi=10MHz -> "
                    "%u, phi=20MHz -> %u)\n",
                    value, instructionStartPC, sci1.smr, sci1.smr & 3u, divisor, factor, 10000000u / (divisor * factor),
                    20000000u / (divisor * factor));
            }
            sci1CallConfigHook();
            return true;
        }
        case 0xFF82:
            sci1.scr = value;
            sci1CallConfigHook();
            if (sci1ScrNotices < 16) {
                ++sci1ScrNotices;
                std::printf("[SCI1-SCR] = 0x%02X (TIE=%d RIE=%d TE=%d RE=%d) SSR=0x%02X at PC=0x%06X\n", value,
                            (value >> 7) & 1, (value >> 6) & 1, (value >> 5) & 1, (value >> 4) & 1, sci1.ssr,
                            instructionStartPC);
            }
            // TDRE is normally already 1 when the firmware enables the interrupt, so no later
            // change of the flag would raise it. Without this an interrupt-driven sender would not
            // get its first TXI.
            if ((value & kTie) && (value & kTe) && (sci1.ssr & kTdre)) {
                irqRaise(kTxi1);
                irqRequestService();
            }
            return true;
        // The write itself sends the byte, without waiting for TDRE to be cleared as SCI0 does for
        // CPU writes.
        case 0xFF83: sci1Transmit(value); return true;
        case 0xFF84: {
            const uint8_t old = sci1.ssr;
            sci1.ssr = static_cast<uint8_t>(old & ~sci1.takeSsrClears(value));
            // With TE at 0 the transmitter keeps TDRE at 1. The copy used by the test below is
            // taken after this, so a clear made then starts no character time.
            if (!(sci1.scr & kTe)) sci1.setSsrFlags(kTdre);
            const uint8_t ssr = sci1.ssr;
            // Clearing TDRE after a TDR1 write does not send anything: the write itself
            // sent the byte. When no character is in flight any more (the firmware cleared
            // TDRE late), the clear still paces a character time, so TDRE comes back.
            if ((old & kTdre) && !(ssr & kTdre) && (sci1.scr & kTe) && !sci1TxInFlight) {
                sci1.ssr &= static_cast<uint8_t>(~kTend);
                sci1TxInFlight = true;
                sci1TxCyclesLeft = sci1CharacterCycles();
            }
            // A request stays pending only while its flag is set. The error interrupt covers three
            // flags, so it is withdrawn when the last of them is gone.
            if (!(sci1.ssr & kTdre)) irqClear(kTxi1);
            if (!(sci1.ssr & kRdrf)) irqClear(kRxi1);
            if (!(sci1.ssr & (kOrer | kFer | kPer))) irqClear(kEri1);
            return true;
        }
        case 0xFF85: return true;  // RDR1 is read-only
        case 0xFF86:
            sci1.scmr = value;
            sci1CallConfigHook();
            return true;
        default: return false;
    }
}

void H8S2350Emulator::deliverMidiOut(uint8_t value) {
    // Held through the call, so the callback cannot be replaced while it runs. The callback
    // therefore delays the stepping thread for as long as it takes.
    std::lock_guard<std::mutex> lock(midiOutMutex);
    if (!midiOutCallback) return;
    if (dsp) dsp->sync();  // the host stamps the byte with the DSP's audio frame
    midiOutCallback(value);
}

// The byte reaches the hook and the callback before any timing starts. A write made while a
// character is in flight is delivered as well and restarts the character time.
void H8S2350Emulator::sci1Transmit(uint8_t value) {
    sci1.tdr = value;
    if (sciByteHook) sciByteHook(1, value);
    deliverMidiOut(value);
    // 0xFE is MIDI active sensing, a repeated keep-alive that would fill the log; it is still sent
    // and timed like any other byte.
    if (value != 0xFE) {
        if (FILE* log = midiOutLog()) {
            // A status byte starts a new log line and data bytes follow on it, so each line holds
            // one message. The t value is the CPU's clock and p the peripherals' own, which lags
            // while cycles are batched.
            if (value & 0x80)
                std::fprintf(log, "\nt=%.4f p=%.4f", static_cast<double>(m_cycles) / mcuClockHz,
                             static_cast<double>(m_tickedCycles) / mcuClockHz);
            std::fprintf(log, " %02X", value);
            std::fflush(log);
        }
    }
    // Both flags stay down for one character time and come back in sci1TransmitStep; this is what
    // keeps the firmware at MIDI speed although the byte has already left.
    sci1.ssr &= static_cast<uint8_t>(~(kTdre | kTend));
    // Each transmitted byte restarts the silence that checkKickStart waits for.
    lastSci1TxNs = steadyNs();
    sci1TxInFlight = true;
    sci1TxCyclesLeft = sci1CharacterCycles();
    if (!sci1TimingShown) {
        sci1TimingShown = true;
        const int bits = 1 + smrDataBits(sci1.smr) + ((sci1.smr & kSmrPe) ? 1 : 0) + smrStopBits(sci1.smr);
        std::printf(
            "[SCI1-TX-TIMING] SMR=0x%02X BRR=0x%02X -> %d bits/char, %llu phi cycles per character (clock %u "
            "Hz)\n",
            sci1.smr, sci1.brr, bits, static_cast<unsigned long long>(sci1TxCyclesLeft), mcuClockHz);
    }
}

// These registers live in legacySci, apart from sci1: a write here changes no SCI1 timing and
// raises no interrupt. Bytes written to its TDR go to sciByteHook but not to the MIDI-out
// callback.
void H8S2350Emulator::legacySciWrite(uint32_t a16, uint8_t value) {
    SciRegisters& r = legacySci;
    switch (a16) {
        case 0xFF88:
            r.smr = value;
            std::printf("[SCI1] SMR=0x%02X\n", value);
            break;
        case 0xFF89:
            r.brr = value;
            std::printf("[SCI1] BRR=0x%02X\n", value);
            break;
        case 0xFF8A:
            r.scr = value;
            std::printf("[SCI1] SCR=0x%02X (TE=%d RE=%d TIE=%d RIE=%d TEIE=%d)\n", value, (value >> 5) & 1,
                        (value >> 4) & 1, (value >> 7) & 1, (value >> 6) & 1, (value >> 2) & 1);
            break;
        case 0xFF8B:
            r.tdr = value;
            std::printf("[SCI1] TDR=0x%02X '%c'\n", value, (value >= 0x20 && value <= 0x7E) ? value : '.');
            r.ssr &= static_cast<uint8_t>(~(kTdre | kTend));
            if (sciByteHook) sciByteHook(1, value);
            // The flags are back before the method returns, since this path has no character time
            // to wait for.
            r.ssr |= kTdre | kTend;
            break;
        case 0xFF8C:
            if (!(value & (kOrer | kFer | kPer))) r.ssr &= static_cast<uint8_t>(~(kOrer | kFer | kPer));
            // TDRE, RDRF and TEND keep their state; the other five bits (mask 0x3B) take the
            // written value.
            r.ssr = static_cast<uint8_t>((r.ssr & (kTdre | kRdrf | kTend)) | (value & 0x3B));
            break;
        case 0xFF8D: r.rdr = value; break;
        default: break;
    }
}

// ---------------------------------------------------------------------------- tick stages

void H8S2350Emulator::sci1TransmitStep(uint32_t a) {
    if (!sci1TxInFlight) return;
    // A count that just reaches zero ends the character: with 100 cycles left, 99 leaves 1 and 100
    // finishes it.
    if (a < sci1TxCyclesLeft) {
        sci1TxCyclesLeft -= a;
        return;
    }
    sci1TxCyclesLeft = 0;
    sci1TxInFlight = false;
    // TDRE and TEND rise together because there is no second byte waiting behind the shift
    // register: each TDR1 write was sent at once.
    sci1.setSsrFlags(kTdre | kTend);
    if ((sci1.scr & kTie) && (sci1.scr & kTe)) {
        irqRaise(kTxi1);
        irqRequestService();
    }
}

void H8S2350Emulator::updateMidiInScheduleDue() {
    // Keeps the next entry's time in one field so the idle test in sci1ReceiveStep is a single
    // comparison; UINT64_MAX stands for nothing left. It must be refreshed whenever the index
    // moves or the list grows.
    midiInScheduleDue =
        midiInScheduleNext < midiInSchedule.size() ? midiInSchedule[midiInScheduleNext].cycle : UINT64_MAX;
}

void H8S2350Emulator::parseMidiInSchedule() {
    // Set before anything can return, so an unset switch is also looked at just once.
    midiInScheduleParsed = true;
    const EnvSwitch s("VQ4K_MIDIIN");
    if (!s.nonEmpty()) return;
    for (const TimedMidiEntry& e : parseTimedMidiText(s.value())) {
        // Entries without a time are left out; bytes end at the first that is not a pair.
        if (e.status == TimedMidiEntry::Status::NoColon || e.status == TimedMidiEntry::Status::BadTime) continue;
        // The time must fit the 64-bit cycle counter (infinity and huge values do not).
        const double cycles = e.seconds * mcuClockHz;
        // Written as a negated comparison so that a NaN, which compares false with everything, is
        // skipped as well. A usable time of 1.5 s at 10 MHz becomes cycle 15,000,000.
        if (!(cycles < 18446744073709551616.0)) {  // 2^64
            std::printf("[MIDI-IN] VQ4K_MIDIIN entry '%s': time %s s is out of range - skipped\n", e.text.c_str(),
                        e.secondsText.c_str());
            continue;
        }
        ScheduledMidiIn item;
        item.cycle = static_cast<uint64_t>(cycles);
        item.bytes = e.bytes;
        // The list keeps the order of the text and is not sorted: an entry with an earlier time
        // placed behind a later one waits until that one is due.
        midiInSchedule.push_back(std::move(item));
    }
    updateMidiInScheduleDue();
    std::printf("[MIDI-IN] %zu scheduled messages from VQ4K_MIDIIN\n", midiInSchedule.size());
}

void H8S2350Emulator::sci1ReceiveStep(uint32_t a) {
    // Nothing scheduled due, nothing received and the line idle: nothing to do (the common tick).
    if (midiInScheduleParsed && m_cycles < midiInScheduleDue && !rxLineBusy && rxLineQueue.empty() &&
        !midiInPending.load(std::memory_order_acquire))
        return;
    if (!midiInScheduleParsed) parseMidiInSchedule();
    // Takes every leading entry that is due, so a long tick that passes several times queues all
    // their bytes in order.
    while (midiInScheduleNext < midiInSchedule.size() && m_cycles >= midiInSchedule[midiInScheduleNext].cycle) {
        const auto& bytes = midiInSchedule[midiInScheduleNext].bytes;
        rxLineQueue.insert(rxLineQueue.end(), bytes.begin(), bytes.end());
        ++midiInScheduleNext;
    }
    updateMidiInScheduleDue();
    if (midiInPending.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(midiInMutex);
        // Cleared under the mutex together with the queue, so a byte appended afterwards sets it
        // again. Relaxed order is enough, since the mutex already orders this against the host
        // threads.
        midiInPending.store(false, std::memory_order_relaxed);
        // Must come before the queue is cleared, because the log lines are cut from its contents.
        logMidiInTaken();
        // The bytes join the end of the line queue, so scheduled bytes that fell due in this tick
        // go first.
        rxLineQueue.insert(rxLineQueue.end(), midiInQueue.begin(), midiInQueue.end());
        midiInQueue.clear();
    }
    if (!rxLineBusy) {
        if (rxLineQueue.empty()) return;
        rxLineByte = rxLineQueue.front();
        rxLineQueue.pop_front();
        rxLineBusy = true;
        // Ten bit times at the MIDI rate: 10,000,000 * 10 / 31,250 = 3,200 cycles. The rate is
        // that of the sending device, so BRR and SMR play no part.
        rxLineCyclesLeft = uint64_t{mcuClockHz} * 10 / kMidiBaud;
        // A byte that starts in this tick counts the tick's cycles, but only those after the
        // last instruction that the batching took in place of a tick of its own (see
        // tickInstructionCycles): the byte starts where that tick would have ended.
        const uint64_t sinceTickPoint = m_tickedCycles - batchTickPoint;
        // If the tick covers 500 cycles and the last batched instruction ended 200 cycles before
        // its end, the new byte is credited with 200. Crediting all 500 would deliver it 300
        // cycles early.
        if (sinceTickPoint < a) a = static_cast<uint32_t>(sinceTickPoint);
    }
    if (a < rxLineCyclesLeft) {
        rxLineCyclesLeft -= a;
        return;
    }
    // One call delivers at most one byte. The next queued byte starts in a later tick, which
    // sciHorizon asks for by refusing to batch.
    rxLineCyclesLeft = 0;
    rxLineBusy = false;
    const uint8_t b = rxLineByte;
    auto line = [&](const char* what) {
        if (g_midiInLines >= 64) return;
        ++g_midiInLines;
        std::printf("[MIDI-IN] 0x%02X %s (SSR1=0x%02X SCR1=0x%02X) at cyc=%llu\n", b, what, sci1.ssr, sci1.scr,
                    static_cast<unsigned long long>(m_cycles));
    };
    // The byte has used its time on the line but the receiver is off, so it is dropped without
    // touching RDR1 or the flags.
    if (!(sci1.scr & kRe)) {
        line("LOST - RE = 0");
        return;
    }
    // The firmware has not taken the previous byte. RDR1 keeps that one and the new byte is lost,
    // as in SCI0's exchange.
    if (sci1.ssr & kRdrf) {
        sci1.setSsrFlags(kOrer);
        line("OVERRUN - RDRF still 1");
        if (g_overrunDetails < 16) {
            ++g_overrunDetails;
            std::printf(
                "[MIDI-IN] overrun detail: RDRF set %llu cycles ago, RXI1 pending=%d level=%u, PC=0x%06X "
                "CCR=%02X EXR=%02X insn=%llu; levels: TGI2A(44)=%u SCI0(80)=%u DMAC(72)=%u\n",
                static_cast<unsigned long long>(m_tickedCycles - rdrf1SetCycle), irqPending(kRxi1) ? 1 : 0,
                iprLevelOf(kRxi1), pc, composeCcr(), exr & 0xFF, static_cast<unsigned long long>(instructionCount),
                iprLevelOf(44), iprLevelOf(80), iprLevelOf(72));
        }
        // RIE enables the error interrupt as well as the receive one; with RIE at 0 the firmware
        // has to find ORER by polling.
        if (sci1.scr & kRie) {
            irqRaise(kEri1);
            irqRequestService();
        }
        return;
    }
    sci1.rdr = b;
    sci1.setSsrFlags(kRdrf);
    // Lets a later overrun report how long the firmware left the byte unread.
    rdrf1SetCycle = m_tickedCycles;
    line("received");
    if (sci1.scr & kRie) {
        irqRaise(kRxi1);
        irqRequestService();
    }
}

// ---------------------------------------------------------------------------- batching

bool H8S2350Emulator::sciHorizon(uint64_t& horizon, int& reason, uint32_t owed) const {
    // The method lowers horizon to the cycles until the first serial event and returns true when a
    // tick is needed at once. The comparison is strict, so on a tie the reason found first stays.
    // The reason numbers are those of HorizonReason.
    auto tighten = [&](uint64_t limit, int why) {
        if (limit < horizon) {
            horizon = limit;
            reason = why;
        }
    };
    if (rxLineBusy) {
        // owed is time that has passed but is not yet taken off the counters: 3,200 left with 200
        // owed allows 3,000 more. It must not exceed a running counter, or the unsigned difference
        // wraps to a huge horizon.
        tighten(rxLineCyclesLeft - owed, 1);
    } else if (!rxLineQueue.empty()) {
        // A byte is waiting and the line is idle. Its arrival is counted from the tick that starts
        // it, so batching now would deliver it late.
        reason = 11;
        return true;
    }
    if (sci1TxInFlight) tighten(sci1TxCyclesLeft - owed, 2);
    if (sci0InFlight) {
        tighten(sci0CyclesLeft - owed, 3);
    } else if ((sci0.scr & kTe) && !(sci0.ssr & kTdre)) {
        // The shift register is idle and TDR0 is full, so the next tick must load it; the
        // character's end is not known before that.
        reason = 13;
        return true;
    }
    return false;
}

// Takes deferred cycles off the running counters without handling any event. The caller must keep
// a within the smallest of them: a larger value would wrap the unsigned counter and the event
// would not come.
void H8S2350Emulator::sciCount(uint32_t a) {
    if (rxLineBusy) rxLineCyclesLeft -= a;
    if (sci1TxInFlight) sci1TxCyclesLeft -= a;
    if (sci0InFlight) sci0CyclesLeft -= a;
}

// ---------------------------------------------------------------------------- diagnostics

// The step loop's entry to the MIDI kick-start check (VQ4K_KICKSTART).
void H8S2350Emulator::kickStartCheck() { checkKickStart(); }

void H8S2350Emulator::checkKickStart() {
    if (!kickStartOn()) {
        if (!kickStartOffNoticeShown) {
            kickStartOffNoticeShown = true;
            std::printf("[KICK-START] off (VQ4K_KICKSTART not set) - no handshake byte is fed\n");
        }
        // The notice is shown once, but the check is made on each call and leaves here while the
        // switch is off.
        return;
    }
    if (kickStartDone) return;
    const uint64_t now = steadyNs();
    // The silence is measured in host time since the last byte sent through SCI1, so a firmware
    // that keeps transmitting puts the injection off.
    if (now - lastSci1TxNs <= kickStartThresholdNs) return;
    std::printf("[KICK-START] no SCI transmit for 250 ms - injecting handshake byte 0xAA into RDR1\n");
    // The byte goes straight into RDR1, past the receive line and its character time, and raises
    // RXI1 as a received byte would.
    sci1.rdr = 0xAA;
    sci1.setSsrFlags(kRdrf);
    if (sci1.scr & kRie) {
        irqRaise(kRxi1);
        irqRequestService();
        std::printf("[KICK-START] Generated RXI1 interrupt for handshake\n");
    }
    // Makes the injection happen once per machine; later silences are ignored.
    kickStartDone = true;
    std::printf("[KICK-START] Handshake injection complete - firmware should exit LCD polling loop\n");
}

void H8S2350Emulator::injectSciRx(int channel, uint8_t byte) {
    if (channel != 0 && channel != 1) return;
    SciRegisters& r = channel == 0 ? sci0 : sci1;
    // An overrun sets ORER, but the injected byte still replaces the one in RDR, whereas
    // sci1ReceiveStep keeps the old byte. No error interrupt is raised here.
    if (r.ssr & kRdrf) {
        r.setSsrFlags(kOrer);
        std::printf("[SCI%d] RX inject: 0x%02X - OVERRUN detected (RDRF was already set)\n", channel, byte);
    }
    r.setSsrFlags(kRdrf);
    r.rdr = byte;
    const bool irq = (r.scr & kRie) != 0;
    std::printf("[SCI%d] RX inject 0x%02X (RDRF=0\u21921, RIE=%d \u2192 %s)\n", channel, byte, irq ? 1 : 0,
                irq ? "IRQ" : "POLL");
    if (irq) {
        // The number 81 is SCI0's receive vector, kRxi0 in sci0.cpp, which is local to that file.
        const uint32_t vector = channel == 0 ? 81 : kRxi1;
        irqRaise(vector);
        irqRequestService();
        std::printf("\u2192 if (raise) irq vec=0x%02X\n", vector);
    }
}

bool H8S2350Emulator::midiSmokeGateReady(int channel) {
    if (channel != 0 && channel != 1) return false;
    // All status tests below use this one copy, so they do not mix values from different moments.
    const MachineStatusFields st = copyMachineStatus();
    const bool boot = st.lcdFunctionSet && st.lcdDisplayOn && st.lcdCleared && st.lcdEntryMode && st.lcdDdramSet;
    const uint8_t scr = channel == 0 ? sci0.scr : sci1.scr;
    // Comparing with the full mask requires RE and RIE together: a receiver that is on but polled
    // does not pass. A source of 0 or any missing LCD start-up step also keeps the gate shut.
    if (st.midiSource == 0 || !boot || (scr & (kRe | kRie)) != (kRe | kRie)) return false;
    const char* source = st.midiSource == 1   ? "SCI0"
                         : st.midiSource == 2 ? "SCI1"
                         : st.midiSource == 4 ? "HPI"
                                              : "Other";
    std::printf("[MIDI] i17.txt Smoke gate READY: src=%s, boot=all, SCI%d RE/RIE=1\n", source, channel);
    return true;
}

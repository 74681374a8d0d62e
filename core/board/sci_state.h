// Machine-object state of the SCI0 (DSP link) and SCI1 (MIDI) channels, MIDI-in queue and mutexes, SCI hooks.
// The model adds its members between the markers below.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/board/read_then_clear_flags.h"

namespace mcu {

// One entry of the VQ4K_MIDIIN schedule: bytes put on the receive line from a CPU cycle on.
struct ScheduledMidiIn {
    uint64_t cycle = 0;
    std::vector<uint8_t> bytes;
};

// The registers of one serial channel (each the low byte of its 16-bit slot).
struct SciRegisters {
    // The reset values; other sets give their own values in register order.
    constexpr SciRegisters(uint8_t smr_ = 0x00, uint8_t brr_ = 0xFF, uint8_t scr_ = 0x00, uint8_t tdr_ = 0xFF,
                           uint8_t ssr_ = 0x84, uint8_t rdr_ = 0x00, uint8_t scmr_ = 0xF2)
        : smr(smr_), brr(brr_), scr(scr_), tdr(tdr_), ssr(ssr_), rdr(rdr_), scmr(scmr_) {}

    uint8_t smr;
    uint8_t brr;
    uint8_t scr;
    uint8_t tdr;
    uint8_t ssr;
    uint8_t rdr;
    uint8_t scmr;
    // SSR's flags follow the read-then-clear rule (read_then_clear_flags.h).
    ReadThenClearFlags ssrFlags;

    static constexpr uint8_t kClearableFlags = 0xF8;  // TDRE, RDRF, ORER, FER, PER

    // SSR as the CPU reads it.
    uint8_t readSsr() {
        ssrFlags.noteRead(ssr, kClearableFlags);
        return ssr;
    }
    // Flags the hardware sets.
    void setSsrFlags(uint8_t bits) { ssrFlags.set(ssr, bits); }
    // The flags a CPU write of `value` clears.
    uint8_t takeSsrClears(uint8_t value) { return ssrFlags.takeClears(ssr, value, kClearableFlags); }
};

namespace sci_bits {
inline constexpr uint8_t kTie = 0x80, kRie = 0x40, kTe = 0x20, kRe = 0x10;  // SCR
inline constexpr uint8_t kTdre = 0x80, kRdrf = 0x40, kOrer = 0x20, kFer = 0x10, kPer = 0x08,
                         kTend = 0x04;                                                     // SSR
inline constexpr uint8_t kSmrSync = 0x80, kSmrChr = 0x40, kSmrPe = 0x20, kSmrStop = 0x08;  // SMR
inline constexpr uint8_t kSdir = 0x08;                                                     // SCMR
}  // namespace sci_bits

struct SciState {
    // ---- SCI0 (DSP link) and SCI1 (MIDI) channels, MIDI-in queue and mutexes, SCI hooks ----
    // SCI0: clocked synchronous to the DSP's serial host interface.
    SciRegisters sci0;
    uint8_t sci0ShiftRegister = 0;  // the byte being shifted, loaded from TDR0
    bool sci0InFlight = false;
    uint64_t sci0CyclesLeft = 0;
    int32_t rxGateHolds = 0;        // receive-gate holds of the current byte (0..8)
    uint8_t sci0LastScr = 0x00;     // last value written to SCR0
    uint8_t sci0LastTdr = 0xFF;     // last value written to TDR0
    bool dmacWritingTdr0 = false;   // set while a DMAC transfer writes TDR0
    bool dspResetLineHigh = false;  // last level of the DSP reset line
    uint32_t fabRandomState = 0;
    uint32_t sci0TeClearNotices = 0, sci0ScrNotices = 0;
    bool sci0TimingShown = false, sci0ScmrShown = false;
    uint32_t port4Notices = 0, portResetNotices = 0;

    // SCI1: MIDI.
    SciRegisters sci1;
    std::mutex midiInMutex;                  // guards midiInQueue
    std::vector<uint8_t> midiInQueue;        // filled by host threads
    std::vector<size_t> midiInLogChunks;     // with VQ4K_MIDILOG: the length of each push in midiInQueue
    std::atomic<bool> midiInPending{false};  // bytes wait in midiInQueue
    std::deque<uint8_t> rxLineQueue;         // bytes waiting for the receive line (MCU thread)
    bool rxLineBusy = false;
    uint8_t rxLineByte = 0;
    uint64_t rxLineCyclesLeft = 0;
    uint64_t rdrf1SetCycle = 0;  // cycle at which RDRF1 was last set
    std::vector<ScheduledMidiIn> midiInSchedule;
    uint64_t midiInScheduleNext = 0;
    // Cycle of the next scheduled message (none: the largest value), for the per-instruction test.
    uint64_t midiInScheduleDue = UINT64_MAX;
    bool midiInScheduleParsed = false;

    bool sci1TxInFlight = false;
    uint64_t sci1TxCyclesLeft = 0;
    uint64_t lastSci1TxNs = 0;  // host steady clock of the last TDR1 write
    std::mutex midiOutMutex;    // held while midiOutCallback runs
    std::function<void(uint8_t)> midiOutCallback;
    uint64_t kickStartThresholdNs = 250000000;
    bool kickStartDone = false;
    bool kickStartOffNoticeShown = false;
    bool sci1TimingShown = false;
    uint32_t sci1SmrNotices = 0, sci1BrrNotices = 0, sci1ScrNotices = 0;

    // The legacy SCI register set at 0xFF88-0xFF8D (writes only).
    SciRegisters legacySci{0x00, 0xFF, 0x00, 0xFF, 0x80, 0x00, 0xF2};

    // Hooks installed by the runner: configuration (channel, TE, clocked synchronous, baud
    // value) and every transmitted byte (channel, byte).
    std::function<void(int, bool, bool, uint32_t)> sciConfigHook;
    std::function<void(int, uint8_t)> sciByteHook;
    // ---- end ----
};

}  // namespace mcu

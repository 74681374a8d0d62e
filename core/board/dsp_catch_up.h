// The lazy catch-up of a DSP link: MCU cycles are held back while they stay inside the
// DSP's current 48 kHz sample period, and handed over together once a batch would cross the
// next sample boundary (or at once while the link does not allow lazy catch-up).
//
// A DSP link keeps one of these and runs the DSP for the cycles its `submit` callback gets;
// the sample phase is counted in MCU-clock units (phase + cycles x 48,000, modulo the clock).
#pragma once

#include <cstdint>

#include "core/board/dsp_link.h"

namespace mcu {

class DspCatchUp {
public:
    static constexpr uint64_t kSampleRate = 48000;

    // Holds the cycles back or hands the held-back ones and then these to submit(cycles, clock).
    template <class Submit>
    void advance(uint32_t cycles, uint32_t clockHz, Submit&& submit) {
        m_clock = clockHz;
        if (m_lazy && (uint64_t{m_pending} + cycles) * kSampleRate + m_phase < clockHz) {
            m_pending += cycles;
            return;
        }
        if (m_pending != 0) {
            const uint32_t held = m_pending;
            m_pending = 0;
            submit(held, clockHz);
        }
        submit(cycles, clockHz);
    }
    // Hands every held-back cycle to submit (sync before an exchange).
    template <class Submit>
    void flush(Submit&& submit) {
        if (m_pending != 0 && m_clock != 0) submit(m_pending, m_clock);
        m_pending = 0;
    }
    // The sample phase after `cycles` more MCU cycles at `clockHz`.
    void passed(uint32_t cycles, uint32_t clockHz) {
        if (clockHz != 0) m_phase = (m_phase + uint64_t{cycles} * kSampleRate) % clockHz;
    }
    DspCatchUpLimit limit() const {
        if (!m_lazy) return {false, 0};
        const uint64_t phase = m_phase + uint64_t{m_pending} * kSampleRate;
        const uint64_t clock = m_clock;
        return {true, phase < clock ? (clock - phase + kSampleRate - 1) / kSampleRate : 0};
    }

    // Places the sample boundaries (a diagnostic start phase, or the DSP side's phase).
    void setSamplePhase(uint64_t phase) { m_phase = phase; }
    void allowLazy(bool allowed) { m_lazy = allowed; }
    bool lazyAllowed() const { return m_lazy; }
    uint32_t pendingCycles() const { return m_pending; }
    uint64_t samplePhase() const { return m_phase; }
    uint32_t clock() const { return m_clock; }

private:
    bool m_lazy = false;
    uint32_t m_pending = 0;  // MCU cycles not yet handed to the DSP
    uint64_t m_phase = 0;    // phase within the 48 kHz sample period, in MCU-clock units
    uint32_t m_clock = 0;    // the MCU clock of the latest batch
};

}  // namespace mcu

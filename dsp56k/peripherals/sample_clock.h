#pragma once

// Paces the serial audio ports: turns the core clock (EXTAL and PCTL) into
// counter ticks per audio slot with an exact fractional remainder, and runs the
// attached ports' slot handlers at each slot boundary.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp56k/core/peripheral_interface.h"
#include "dsp56k/peripherals/instruction_rate.h"

namespace dsp56k {
class DSP;
class Esxi;

class SampleClock {
public:
    static constexpr uint32_t DefaultCyclesPerSample = 2133;
    static constexpr uint32_t DefaultExtal = 12000000;
    static constexpr uint32_t NoEvent = 0xffffffff;
    static constexpr size_t MaxPorts = 2;

    struct Port {
        Esxi* port = nullptr;
        int32_t txDivider = 0;
        int32_t txCount = 0;
        int32_t rxDivider = 0;
        int32_t rxCount = 0;
    };

    explicit SampleClock(IPeripherals& owner);

    // Distance to the next slot boundary in instruction-counter units; runs the slot that is
    // due.
    uint32_t exec() {
        if (!m_running) return NoEvent;
        const uint64_t t = now();
        if (t < m_lastTick) m_lastTick = t;
        const uint64_t elapsed = t - m_lastTick;
        const uint64_t next = m_fracAdd + m_fracAcc;
        const bool longSlot = next >= m_fracDiv;
        const uint64_t step = m_cyclesPerSample + (longSlot ? 1 : 0);
        if (elapsed < step) return toTimeBase(step - elapsed);
        return execSlot(elapsed, longSlot ? next - m_fracDiv : next, step);
    }

    void updateCyclesPerSample();

    void setPCTL(uint32_t pctl);
    void setExtal(uint32_t extal);
    void setSampleRate(uint32_t rate);
    void setFixedCyclesPerSample(uint32_t cps);
    bool setSpeedPercent(uint32_t percent);

    // Attaches a port (dividers 0). Attaching a port that is listed with a
    // non-zero divider resets both its dividers to 0. Returns false when the
    // list is full.
    bool attach(Esxi* port);
    bool setCounters(const Esxi* port, int32_t txCount, int32_t rxCount);

    void setCounterSource(uint32_t source);
    void useInstructionCounter() { setCounterSource(0); }
    void useCycleCounter() { setCounterSource(1); }

    // Restarts the slot phase at the current counter and asks for an exec.
    void resync();

    uint32_t toTimeBase(uint64_t distance) {
        if (m_counterSource == 0 || !m_owner->dsp) return static_cast<uint32_t>(distance);
        if (m_ratioDsp != m_owner->dsp) bindRatioCounters();
        return m_rate.toInstructions(distance, *m_ratioInstructions, *m_ratioCycles);
    }
    uint64_t idleCycles() const;

    uint32_t getPCTL() const { return m_pctl; }
    uint32_t getExtal() const { return m_extal; }
    uint64_t getCoreClock() const { return m_coreClock; }
    uint32_t getSampleRate() const { return m_sampleRate; }
    uint32_t getSpeedPercent() const { return m_speedPercent; }
    uint32_t getFixedCyclesPerSample() const { return m_fixedCyclesPerSample; }
    uint32_t getCyclesPerSample() const { return m_cyclesPerSample; }
    uint64_t getFracAdd() const { return m_fracAdd; }
    uint64_t getFracDiv() const { return m_fracDiv; }
    uint64_t getFracAcc() const { return m_fracAcc; }
    uint64_t getLastTick() const { return m_lastTick; }
    uint32_t getCounterSource() const { return m_counterSource; }
    uint32_t getRatio() const { return m_rate.ratio(); }
    bool isRunning() const { return m_running != 0; }
    void setRunning(bool running) { m_running = running ? 1 : 0; }
    size_t getPortCount() const { return m_portCount; }
    const Port& getPort(size_t i) const { return m_ports[i]; }

private:
    uint64_t now() const { return m_counter ? *m_counter : 0; }
    // The slot boundary at elapsed ticks since the last one: the ports' slots, and the
    // distance to the next boundary.
    uint32_t execSlot(uint64_t elapsed, uint64_t fracAcc, uint64_t step);
    void bindRatioCounters();
    void requestExec();
    Port* findPort(const Esxi* port);

    const uint64_t* m_counter = nullptr;
    // the counters of the owner's DSP that the ratio follows
    const DSP* m_ratioDsp = nullptr;
    const uint64_t* m_ratioInstructions = nullptr;
    const uint64_t* m_ratioCycles = nullptr;
    uint64_t m_lastTick = 0;
    uint32_t m_cyclesPerSample = DefaultCyclesPerSample;
    uint64_t m_fracAdd = 0;
    uint64_t m_fracDiv = 1;
    uint64_t m_fracAcc = 0;
    uint32_t m_counterSource = 0;
    InstructionRate m_rate{0x8000};
    IPeripherals* m_owner;
    uint32_t m_fixedCyclesPerSample = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_pctl = 0;
    uint32_t m_extal = DefaultExtal;
    uint64_t m_coreClock = 0;
    uint32_t m_speedPercent = 100;
    uint8_t m_running = 1;
    std::array<Port, MaxPorts> m_ports{};
    size_t m_portCount = 0;
};
}  // namespace dsp56k

#include "dsp56k/peripherals/sample_clock.h"

#include <cstdlib>
#include <sstream>

#include "dsp56k/peripherals/audio.h"
#include "dsp56k/peripherals/core_access.h"

namespace dsp56k {
namespace {
bool fractionSwitchedOff() {
    // Read at every update on purpose: the switch may change while running.
    const char* v = std::getenv("VQ4K_ESAIFRAC");
    return v && v[0] == 'o' && v[1] == 'f';
}
}  // namespace

SampleClock::SampleClock(IPeripherals& owner) : m_owner(&owner) {}

void SampleClock::requestExec() {
    if (m_owner->dsp) m_owner->scheduleExec(0);
}

void SampleClock::updateCyclesPerSample() {
    m_fracAdd = 0;
    m_fracDiv = 1;
    m_fracAcc = 0;

    uint64_t cps;

    if (m_fixedCyclesPerSample != 0) {
        cps = static_cast<uint32_t>(m_fixedCyclesPerSample * m_speedPercent / 100);
    } else {
        if (m_pctl == 0) return;

        const uint64_t mf = (m_pctl & 0xfff) + 1;
        const uint64_t df = uint64_t(1) << ((m_pctl >> 12) & 7);
        const uint64_t pd = ((m_pctl >> 20) & 0xf) + 1;
        m_coreClock = mf * m_extal / (df * pd);

        if (m_sampleRate != 0) {
            const uint64_t scaled = m_coreClock * m_speedPercent / 100;
            m_fracDiv = uint64_t(2) * m_sampleRate;
            m_fracAdd = scaled % m_fracDiv;
            if (fractionSwitchedOff()) m_fracAdd = 0;
            m_fracAcc = 0;
            cps = scaled / m_fracDiv;
        } else {
            cps = static_cast<uint32_t>(static_cast<uint32_t>(mf * 128 / pd) * m_speedPercent / 100);
        }

        std::ostringstream ss;
        ss << "Clock speed changed to: " << (static_cast<double>(m_coreClock) * 1e-8 * m_speedPercent)
           << " Mhz, EXTAL=" << m_extal << " Hz, PCTL=" << hex6(m_pctl) << ", mf=" << hex6(static_cast<uint32_t>(mf))
           << ", pd=" << hex6(static_cast<uint32_t>(pd)) << ", df=" << hex6(static_cast<uint32_t>(df)) << std::dec
           << " => cycles per sample=" << cps << ", predefined samplerate=" << m_sampleRate;
        peripheralLog("updateCyclesPerSample", 263, ss.str());
    }

    // A core clock below twice the sample rate would give zero ticks per slot
    // and make every exec a slot boundary; one tick is the shortest slot.
    if (cps == 0) {
        cps = 1;
        m_fracAdd = 0;
    }

    m_cyclesPerSample = static_cast<uint32_t>(cps);
    m_lastTick = now();
    requestExec();
}

void SampleClock::setPCTL(uint32_t pctl) {
    if (pctl == m_pctl) return;
    m_pctl = pctl;
    updateCyclesPerSample();
}

void SampleClock::setExtal(uint32_t extal) {
    if (extal == m_extal) return;
    m_extal = extal;
    updateCyclesPerSample();
}

void SampleClock::setSampleRate(uint32_t rate) {
    if (rate == m_sampleRate) return;
    m_sampleRate = rate;
    updateCyclesPerSample();
}

void SampleClock::setFixedCyclesPerSample(uint32_t cps) {
    if (cps == m_fixedCyclesPerSample) return;
    m_fixedCyclesPerSample = cps;
    updateCyclesPerSample();
}

bool SampleClock::setSpeedPercent(uint32_t percent) {
    if (percent == m_speedPercent) return true;
    if (percent == 0) return false;
    m_speedPercent = percent;
    updateCyclesPerSample();
    return true;
}

SampleClock::Port* SampleClock::findPort(const Esxi* port) {
    for (size_t i = 0; i < m_portCount; ++i) {
        if (m_ports[i].port == port) return &m_ports[i];
    }
    return nullptr;
}

bool SampleClock::attach(Esxi* port) {
    if (Port* p = findPort(port)) {
        if (p->txDivider != 0 || p->rxDivider != 0) {
            p->txDivider = 0;
            p->rxDivider = 0;
        }
    } else {
        if (m_portCount >= MaxPorts) return false;
        m_ports[m_portCount++] = Port{port, 0, 0, 0, 0};
    }
    requestExec();
    return true;
}

bool SampleClock::setCounters(const Esxi* port, int32_t txCount, int32_t rxCount) {
    Port* p = findPort(port);
    if (!p) return false;
    p->txCount = txCount;
    p->rxCount = rxCount;
    return true;
}

void SampleClock::setCounterSource(uint32_t source) {
    m_counterSource = source ? 1 : 0;
    DSP* dsp = m_owner->dsp;
    if (!dsp) {
        m_counter = nullptr;
        return;
    }
    m_counter = m_counterSource ? &dspCycles(*dsp) : &dspInstructions(*dsp);
}

void SampleClock::bindRatioCounters() {
    DSP& dsp = *m_owner->dsp;
    m_ratioDsp = &dsp;
    m_ratioInstructions = &dspInstructions(dsp);
    m_ratioCycles = &dspCycles(dsp);
}

void SampleClock::resync() {
    m_lastTick = now();
    requestExec();
}

uint32_t SampleClock::execSlot(uint64_t elapsed, uint64_t fracAcc, uint64_t step) {
    m_lastTick += step;
    m_fracAcc = fracAcc;

    std::array<Esxi*, MaxPorts> dueTx{};
    std::array<Esxi*, MaxPorts> dueRx{};
    size_t txN = 0;
    size_t rxN = 0;

    for (size_t i = 0; i < m_portCount; ++i) {
        Port& p = m_ports[i];
        if (p.port->getTxEnable()) {
            if (++p.txCount > p.txDivider) {
                p.txCount = 0;
                dueTx[txN++] = p.port;
            }
        }
        if (p.port->getRxEnable()) {
            if (++p.rxCount > p.rxDivider) {
                p.rxCount = 0;
                dueRx[rxN++] = p.port;
            }
        }
    }

    for (size_t i = 0; i < txN; ++i) dueTx[i]->execTX();
    for (size_t i = 0; i < rxN; ++i) dueRx[i]->execRX();

    const uint64_t twoSlots = uint64_t(2) * m_cyclesPerSample;
    if (elapsed >= twoSlots) return 0;
    return toTimeBase(twoSlots - elapsed);
}

uint64_t SampleClock::idleCycles() const {
    const uint64_t t = now();
    const uint64_t elapsed = t - m_lastTick;
    if (elapsed + 1 >= m_cyclesPerSample) return 0;
    if (!m_owner->dsp) return 0;
    const uint64_t ictr = dspInstructions(*m_owner->dsp);
    const uint64_t nextExec = m_owner->nextExec;
    if (nextExec <= ictr || static_cast<uint32_t>(nextExec) == static_cast<uint32_t>(ictr)) return 0;
    const uint64_t a = nextExec - ictr - 1;
    const uint64_t b = m_lastTick + m_cyclesPerSample - t - 1;
    return a < b ? a : b;
}
}  // namespace dsp56k

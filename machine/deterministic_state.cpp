/*
 * Keeps a random engine, a step count and a clock origin together so that a run can be captured
 * and resumed. A snapshot holds no engine state: restoring rebuilds the engine from the seed and
 * the count.
 */
#include "machine/deterministic_state.h"

#include <limits>

#include "machine/steady_time.h"

namespace {

// a - b x 1,000,000, saturated to the 64-bit range (a restored time may come from a file).
int64_t originBefore(int64_t now, int64_t ms) {
    int64_t ns = 0;
    if (__builtin_mul_overflow(ms, int64_t{1000000}, &ns))
        ns = ms < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    int64_t origin = 0;
    // Subtraction overflows only when the signs differ, so a negative ns means the result was too
    // large.
    if (__builtin_sub_overflow(now, ns, &origin))
        origin = ns < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return origin;
}

}  // namespace

DeterministicState::DeterministicState() { seed(Settings{}); }

void DeterministicState::seed(const Settings& settings) {
    m_settings = settings;
    m_timeOrigin = steadyNowNs();
    m_seedUsed = settings.seedFixed ? settings.seed : static_cast<uint64_t>(m_timeOrigin);
    m_engine.seed(m_seedUsed);
    m_drawCount = 0;
    m_seeded = true;
}

int64_t DeterministicState::nowMs() const {
    // The step is widened to 64 bits before multiplying; step 5 after 200 advances gives 1000 ms.
    if (m_settings.deterministicClock)
        return static_cast<int64_t>(uint64_t{m_settings.deterministicStepMs} * m_drawCount);
    int64_t elapsed = 0;
    if (__builtin_sub_overflow(steadyNowNs(), m_timeOrigin, &elapsed)) elapsed = std::numeric_limits<int64_t>::max();
    return elapsed / 1000000;
}

DeterministicState::Snapshot DeterministicState::snapshot() const {
    Snapshot s;
    s.seedUsed = m_seedUsed;
    s.drawCount = m_drawCount;
    s.timeMs = nowMs();
    s.settings = m_settings;
    return s;
}

void DeterministicState::restore(const Snapshot& s) {
    m_settings = s.settings;
    m_seedUsed = s.seedUsed;
    m_drawCount = s.drawCount;
    m_engine.seed(m_seedUsed);
    m_engine.discard(m_drawCount);
    // Back-dates the origin: at 10 s on the steady clock, a snapshot time of 2000 ms puts it at 8
    // s, so nowMs() resumes at 2000.
    m_timeOrigin = originBefore(steadyNowNs(), s.timeMs);
    m_seeded = true;
}

#pragma once

// Interrupts for the differential runs of the recompiler against the interpreter, raised where
// a program runs rather than between two runs:
//  - InterruptSchedule: the exec of a recording peripheral set of the scheduling kind queues a
//    vector at seeded instruction counts (gaps of 1 to a few hundred instructions), so that over
//    many programs an interrupt falls at every instruction boundary of compiled blocks and host
//    loops, between a flag-setting instruction and the branch that reads it among them;
//  - InterruptLog: every interrupt a DSP takes (DSP::interruptObserver), with the place, the
//    counters and the SR pushed, for comparing the two engines' lists.

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dsp56k/core/dsp.h"

namespace dsp56k::test {
class InterruptSchedule {
public:
    // maxGap: the largest distance between two interrupts, in instructions
    InterruptSchedule(uint64_t seed, uint32_t vector, uint32_t maxGap)
        : m_rng(seed * 0x9E3779B97F4A7C15ull + 17), m_vector(vector), m_maxGap(maxGap ? maxGap : 1) {
        m_at = gap();
    }

    // The exec of the peripheral set: the distance to its next turn. An interrupt is queued only
    // where none waits or runs, so that they never pile up behind a mask or nest.
    uint32_t operator()(DSP& d) {
        if (d.instructions >= m_at) {
            if (d.getInterruptState() == 0 && d.pendingInterruptCount() == 0) d.queueInterrupt(m_vector);
            m_at = d.instructions + gap();
        }
        return static_cast<uint32_t>(m_at - d.instructions);
    }

private:
    uint64_t gap() { return 1 + m_rng() % m_maxGap; }

    std::mt19937_64 m_rng;
    uint32_t m_vector;
    uint32_t m_maxGap;
    uint64_t m_at = 0;
};

class InterruptLog {
public:
    void attach(DSP& d) {
        d.interruptObserver = [this](const DSP::InterruptTaken& t) { m_taken.push_back(t); };
    }
    const std::vector<DSP::InterruptTaken>& taken() const { return m_taken; }

    // The first difference of the recompiler's list from the interpreter's, "" when they agree.
    // The lists only grow, so the entries found equal at the last comparison of the same two
    // lists are not compared again (the harnesses compare them after every dispatch).
    static std::string differences(const InterruptLog& ref, const InterruptLog& rec) {
        const auto& a = ref.m_taken;
        const auto& b = rec.m_taken;
        std::stringstream s;
        const size_t common = std::min(a.size(), b.size());
        size_t i = rec.m_agreedRef == &ref ? std::min(rec.m_agreed, common) : 0;
        for (; i < common; ++i) {
            if (same(a[i], b[i])) continue;
            s << "  interrupt " << i << " (vector $" << std::hex << a[i].vector << "): interpreter " << text(a[i])
              << ", recompiler " << text(b[i]) << "\n";
            return s.str();
        }
        rec.m_agreedRef = &ref;
        rec.m_agreed = common;
        if (a.size() != b.size())
            s << "  interrupts taken: interpreter " << a.size() << ", recompiler " << b.size() << " (the next one "
              << text(a.size() > b.size() ? a[b.size()] : b[a.size()]) << ")\n";
        return s.str();
    }

private:
    static bool same(const DSP::InterruptTaken& x, const DSP::InterruptTaken& y) {
        return x.vector == y.vector && x.pc == y.pc && x.sr == y.sr && x.cycles == y.cycles &&
               x.instructions == y.instructions && x.isLong == y.isLong && x.pushedPc == y.pushedPc &&
               x.pushedSr == y.pushedSr;
    }
    static std::string text(const DSP::InterruptTaken& t) {
        std::stringstream s;
        s << std::hex << "at P:$" << t.pc << " SR $" << t.sr << std::dec << " (instruction " << t.instructions
          << ", cycle " << t.cycles << ")";
        if (t.isLong) s << std::hex << ", pushed PC $" << t.pushedPc << " SR $" << t.pushedSr << std::dec;
        return s.str();
    }

    std::vector<DSP::InterruptTaken> m_taken;
    // how many entries agreed with m_agreedRef's at the last comparison
    mutable const InterruptLog* m_agreedRef = nullptr;
    mutable size_t m_agreed = 0;
};
}  // namespace dsp56k::test

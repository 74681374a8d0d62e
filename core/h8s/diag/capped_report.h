// Capped reports: a diagnostic that could print without end prints a fixed number of lines
// and then, once, a line saying that the cap was reached, that further events are not shown
// and that this is not an absence. Where the cap can be changed, the line names the switch
// and says that 0 means unlimited.
#pragma once

#include <cstdint>

namespace mcu {

class CappedReport {
public:
    enum class Verdict {
        Show,         // print the event
        ShowCapLine,  // the cap was just passed: print the cap line instead of the event
        Drop,         // the cap line was printed before: print nothing
    };

    // cap 0 = unlimited.
    explicit constexpr CappedReport(uint64_t cap) : m_cap(cap) {}

    // Counts one event and says what to print for it.
    Verdict admit() {
        ++m_count;
        if (m_cap == 0 || m_count <= m_cap) return Verdict::Show;
        return m_count == m_cap + 1 ? Verdict::ShowCapLine : Verdict::Drop;
    }
    // Same as admit() == Show, printing the cap line through capLine(cap) when it is due.
    template <class CapLine>
    bool admit(CapLine&& capLine) {
        const Verdict v = admit();
        if (v == Verdict::ShowCapLine) capLine(m_cap);
        return v == Verdict::Show;
    }

    uint64_t cap() const { return m_cap; }
    uint64_t count() const { return m_count; }
    void setCap(uint64_t cap) { m_cap = cap; }

private:
    uint64_t m_cap;
    uint64_t m_count = 0;
};

}  // namespace mcu

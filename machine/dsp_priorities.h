// The interrupt priorities of the DSP56362's sources as IPR-C and IPR-P set them: the level of
// every vector address from its field of the two registers and its order among equal levels
// (Table D-2), kept as a table that is rebuilt when either register changes. The DSP asks it
// for every waiting request at each selection, so a lookup reads the two register words where
// the peripheral set keeps them and compares them with the pair the table was built for.
#pragma once

#include <array>
#include <cstdint>

#include "dsp56k/core/dsp.h"

class DspPriorityTable {
public:
    using Priority = dsp56k::DSP::InterruptPriority;

    // The priority of one vector address for the given IPR-C and IPR-P (level -1: the source
    // never interrupts; order breaks ties, smaller first; order 255: no source there).
    static Priority sourcePriority(uint32_t vector, uint32_t iprc, uint32_t iprp);

    // The words that hold IPR-C and IPR-P (the peripheral set's storage of $FFFFFF, $FFFFFE).
    void bind(const uint32_t* iprc, const uint32_t* iprp) {
        m_iprc = iprc;
        m_iprp = iprp;
        m_valid = false;
    }

    // As sourcePriority with the registers' present words; a reserved vector is reported once
    // (with order 0).
    Priority lookup(uint32_t vector) {
        if (vector < 0x10) return {3, static_cast<int32_t>(vector / 2)};
        if (vector >= 0x100) return sourcePriority(vector, 0, 0);
        if (!m_valid || *m_iprc != m_builtIprc || *m_iprp != m_builtIprp) rebuild();
        const Entry e = m_entries[vector];
        if (e.reserved) return reservedRequest(vector);
        return {e.level, e.order};
    }

private:
    struct Entry {
        int32_t level;
        int32_t order;
        bool reserved;
    };

    void rebuild();
    Priority reservedRequest(uint32_t vector);

    const uint32_t* m_iprc = nullptr;
    const uint32_t* m_iprp = nullptr;
    uint32_t m_builtIprc = 0, m_builtIprp = 0;
    bool m_valid = false;
    std::array<Entry, 256> m_entries{};
    std::array<uint64_t, 4> m_reservedReported{};
};

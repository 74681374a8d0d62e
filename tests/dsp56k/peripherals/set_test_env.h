#pragma once

// A DSP with a real peripheral set on its X side (and nothing on its Y side),
// for the tests of the units that live in the sets. The tests play the DSP
// program's part: they advance the instruction counter one instruction at a
// time, run the set's exec hook whenever it is due and record at which
// instruction count each interrupt request was queued.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/core/peripheral_interface.h"

namespace dsp56k::test {
struct Request {
    uint64_t at;
    uint32_t vector;
    bool operator==(const Request& o) const { return at == o.at && vector == o.vector; }
};

inline std::ostream& operator<<(std::ostream& s, const Request& r) {
    return s << "{" << r.at << ", $" << std::hex << r.vector << std::dec << "}";
}

template <typename Set>
struct SetDsp {
    SetDsp() : memory(validator, 0x10000), dsp(std::make_unique<DSP>(memory, &x, &y)) {}

    DefaultMemoryValidator validator;
    Memory memory;
    Set x;
    PeripheralsNop y;
    std::unique_ptr<DSP> dsp;

    uint64_t& instructions() { return dsp->instructions; }
    uint32_t read(uint32_t address, Instruction inst = Nop) { return x.read(address, inst); }
    void write(uint32_t address, uint32_t value) { x.write(address, value); }

    // Moves every queued request into the log, stamped with the current count.
    void collect() {
        while (dsp->pendingInterrupts.size()) requests.push_back({dsp->instructions, dsp->pendingInterrupts.pop()});
    }

    // n instructions; the set's exec runs whenever its next event is due (the
    // counters jump from one due point to the next, which is what stepping one
    // instruction at a time would see). Cycles follow instructions one to one.
    void run(uint64_t n) {
        const uint64_t target = dsp->instructions + n;
        while (true) {
            const uint64_t at = std::max(dsp->instructions + 1, x.nextExec);
            if (at > target) break;
            dsp->instructions = dsp->cycles = at;
            DSP::execPeripheralsX<Set>(dsp.get());
            if (collecting) collect();
        }
        dsp->instructions = dsp->cycles = target;
    }

    // Runs exec now, whatever nextExec says.
    uint32_t execNow() {
        const uint32_t d = x.exec();
        x.nextExec = dsp->instructions + d;
        collect();
        return d;
    }

    std::vector<Request> take() {
        collect();
        return std::exchange(requests, {});
    }

    std::vector<uint32_t> takeVectors() {
        std::vector<uint32_t> v;
        for (const Request& r : take()) v.push_back(r.vector);
        return v;
    }

    std::vector<Request> requests;
    // false: requests stay in the DSP's pending ring
    bool collecting = true;
};
}  // namespace dsp56k::test

#pragma once

// Test bench of the interpreter: a DSP with a small flat memory, recording peripheral sets on
// both sides, and a loader for the a56 load files ("P 0040 56F400" lines).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/core/peripheral_interface.h"
#include "tests/dsp56k/lod_file.h"

namespace dsp56k::test {
// A peripheral set that answers reads from preset values and records every access in order. Of
// the scheduling kind it has an exec as well, which a test's schedule fills (it returns the
// instructions to its next turn): the DSP runs it whenever its instruction counter reaches
// nextExec, as it runs a chip's peripheral set.
class RecordingPeripherals final : public IPeripherals {
public:
    struct Access {
        char kind;  // 'R' or 'W'
        uint32_t address;
        uint32_t value;  // the word read or written
        int32_t inst;    // the reading instruction, -1 for writes
        bool operator==(const Access& o) const {
            return kind == o.kind && address == o.address && value == o.value && inst == o.inst;
        }
    };

    static constexpr uint32_t KindScheduling = 0x5C;

    explicit RecordingPeripherals(uint32_t kind = KindNop) : IPeripherals(kind) {
        if (kind == KindScheduling)
            DSP::registerExecPeripherals(KindScheduling, KindNop, &DSP::execPeripheralsX<RecordingPeripherals>);
    }

    uint32_t exec() { return schedule ? schedule(*dsp) : 16384; }
    std::function<uint32_t(DSP&)> schedule;

    uint32_t read(uint32_t address, Instruction inst) override {
        const auto it = values.find(address);
        const uint32_t v = it == values.end() ? 0 : it->second;
        log.push_back({'R', address, v, static_cast<int32_t>(inst)});
        return v;
    }
    uint32_t* getRegisterPointer(uint32_t, Instruction) override { return nullptr; }
    void write(uint32_t address, uint32_t value) override {
        log.push_back({'W', address, value, -1});
        values[address] = value;
    }
    void reset() override {}
    void setSymbols(Disassembler&) override {}
    void terminate() override {}

    std::map<uint32_t, uint32_t> values;
    std::vector<Access> log;
};

inline std::ostream& operator<<(std::ostream& os, const RecordingPeripherals::Access& a) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%c $%06X $%06X inst %d", a.kind, a.address, a.value, a.inst);
    return os << buf;
}

struct Bench {
    static constexpr uint32_t Words = 0x10000;

    DefaultMemoryValidator validator;
    Memory mem{validator, Words};
    RecordingPeripherals px, py;
    DSP dsp{mem, &px, &py};
    TWord programEnd = 0;

    // xKind: the kind of the X side (RecordingPeripherals::KindScheduling for a schedule)
    explicit Bench(uint32_t xKind = IPeripherals::KindNop) : px(xKind) {
        installInterpreter(dsp);
        // the peripheral sets were reset by the DSP's hardware reset; start with empty logs
        px.log.clear();
        py.log.clear();
        dsp.setSR(0xC00300);
    }

    // Loads an a56 load file; programEnd becomes one past the last P word.
    bool loadLod(const std::string& path) { return loadLodFile(mem, path, &programEnd); }

    bool loadFixture(const char* name) { return loadLod(dspFixturePath(name)); }

    // Places words in P from an address (through the DSP, so that cached slots follow), for
    // forms the assembler does not know.
    void program(TWord at, std::initializer_list<TWord> words) {
        for (TWord w : words) dsp.writePMemory(at++, w);
        if (at > programEnd) programEnd = at;
    }

    void step() { dsp.interpretOne(); }

    // Steps until PC reaches 'stop' (programEnd by default); false after maxSteps.
    bool runTo(TWord stop = 0, uint32_t maxSteps = 10000) {
        if (!stop) stop = programEnd;
        for (uint32_t i = 0; i < maxSteps; ++i) {
            if (dsp.regs.pc == stop) return true;
            step();
        }
        return dsp.regs.pc == stop;
    }

    TWord x(TWord a) const { return mem.get(MemArea_X, a); }
    TWord y(TWord a) const { return mem.get(MemArea_Y, a); }
    TWord p(TWord a) const { return mem.get(MemArea_P, a); }
    TWord sr() { return dsp.getSR(); }
    TWord x0() const { return loword(dsp.regs.x); }
    TWord x1() const { return hiword(dsp.regs.x); }
    TWord y0() const { return loword(dsp.regs.y); }
    TWord y1() const { return hiword(dsp.regs.y); }
};

// The accumulator form of A2:A1:A0.
constexpr int64_t acc(uint32_t a2, uint32_t a1, uint32_t a0) { return makeAcc(a2, a1, a0); }
}  // namespace dsp56k::test

#pragma once

#include <cstdint>

#include "dsp56k/core/instruction.h"

namespace dsp56k {
class DSP;
class Disassembler;

// The peripheral space of one data-memory side of the DSP (X:$FFFF80-$FFFFFF or
// Y:$FFFF80-$FFFFFF). The core routes peripheral-range accesses of moves to the set of
// that side and runs the set's exec (not virtual: every set has its own, and the DSP picks
// a hook per pair of concrete sets) whenever its instruction counter reaches nextExec.
class IPeripherals {
public:
    enum Kind : uint32_t {
        KindNop = 0,
        Kind56303 = 1,
        Kind56362 = 2,
        Kind56367 = 3,
    };

    explicit IPeripherals(uint32_t kind) : kind(kind) {}
    virtual ~IPeripherals() = default;

    IPeripherals(const IPeripherals&) = delete;
    IPeripherals& operator=(const IPeripherals&) = delete;

    // Binds the DSP; a concrete set may bind its units here as well.
    virtual void setDSP(DSP* dsp) { this->dsp = dsp; }
    // A full 24-bit address in $FFFF80-$FFFFFF; the Instruction is the reading
    // instruction's table row (NOP for DMA and other internal readers).
    virtual uint32_t read(uint32_t address, Instruction inst) = 0;
    // Storage of a register whose reads have no side effects, or null (then use read).
    virtual uint32_t* getRegisterPointer(uint32_t address, Instruction inst) = 0;
    virtual void write(uint32_t address, uint32_t value) = 0;
    virtual void reset() = 0;
    virtual void setSymbols(Disassembler& disassembler) = 0;
    // Releases threads that may block in the audio or host rings.
    virtual void terminate() = 0;

    // Asks for exec no later than delay instructions from now (0: at the next check).
    void scheduleExec(uint64_t delay);

    DSP* getDSP() const { return dsp; }

    DSP* dsp = nullptr;
    // Value of the DSP's instruction counter at which exec must run next.
    uint64_t nextExec = 0;
    const uint32_t kind;
};

// The side that has nothing: reads give 0, no register has storage, writes are ignored.
// Its kind is KindNop unless another is given (a stand-in for a set of that kind).
class PeripheralsNop final : public IPeripherals {
public:
    explicit PeripheralsNop(uint32_t kind = KindNop) : IPeripherals(kind) {}

    uint32_t read(uint32_t, Instruction) override { return 0; }
    uint32_t* getRegisterPointer(uint32_t, Instruction) override { return nullptr; }
    void write(uint32_t, uint32_t) override {}
    void reset() override {}
    void setSymbols(Disassembler&) override {}
    void terminate() override {}
};
}  // namespace dsp56k

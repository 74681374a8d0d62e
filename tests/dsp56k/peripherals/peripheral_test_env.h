#pragma once

// A small peripheral set and DSP for the unit tests of the audio-path peripherals:
// it owns the units the way the DSP56362 set does (DMA, sample clock, ESAI, SHI,
// port C), dispatches their registers, and runs their exec in the set's order. The
// tests play the DSP program's part: they advance the counters, run exec when it
// is due and answer the interrupts the units queue.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp56k/peripherals/core_access.h"
#include "dsp56k/peripherals/dma.h"
#include "dsp56k/peripherals/esai.h"
#include "dsp56k/peripherals/gpio_port_c.h"
#include "dsp56k/peripherals/peripherals_storage.h"
#include "dsp56k/peripherals/sample_clock.h"
#include "dsp56k/peripherals/shi.h"
#include "tests/dsp56k/core/log_capture.h"

namespace dsp56k::test {
class TestPeripherals final : public PeripheralsStorage {
public:
    TestPeripherals()
        : PeripheralsStorage(PeripheralsKind56362), dma(*this), clock(*this), esai(*this, 1, &dma), shi(*this) {
        esai.setSampleClock(&clock);
        dma.setRequestLines(esai.getStatusPointer(), nullptr, nullptr);
        clock.attach(&esai);
    }

    void setDSP(DSP* d) override {
        IPeripherals::setDSP(d);
        clock.useInstructionCounter();
        esai.setDSP(d);
    }

    uint32_t read(uint32_t addr, Instruction) override {
        if (Shi::isRegister(addr)) return shi.read(addr);
        if (uint32_t value; esai.readRegister(addr, value)) return value;
        switch (addr) {
            case Esai::M_PDRC: return portC.readData();
            case Esai::M_PRRC: return portC.getPRRC();
            case Esai::M_PCRC: return portC.getPCRC();
            case 0xfffffd: return clock.getPCTL();
            default: break;
        }
        if (Dma::isRegister(addr)) return dma.readRegister(addr);
        return getStorage(addr);
    }

    uint32_t* getRegisterPointer(uint32_t addr, Instruction) override {
        if (addr == Esai::M_SAISR) return esai.getStatusPointer();
        return dma.getRegisterPointer(addr);
    }

    void write(uint32_t addr, uint32_t value) override {
        ++writes;
        if (Shi::isRegister(addr)) return shi.write(addr, value);
        if (esai.writeRegister(addr, value)) return;
        switch (addr) {
            case Esai::M_PDRC: return portC.writeData(value);
            case Esai::M_PRRC: return portC.setDirection(value);
            case Esai::M_PCRC: return portC.setControl(value);
            case 0xfffffd: return clock.setPCTL(value);
            default: break;
        }
        if (Dma::isRegister(addr) && dma.writeRegister(addr, value)) return;
        store(addr, value);
        storageWrites.emplace_back(addr, value);
    }

    void reset() override {
        esai.reset();
        shi.reset();
    }

    void setSymbols(Disassembler& d) override {
        shi.setSymbols(d);
        esai.setSymbols(d, 1);
    }

    void terminate() override { esai.terminate(); }

    uint32_t exec() {
        uint32_t next = clock.exec();
        next = std::min(next, dma.exec());
        return std::min<uint32_t>(next, 16384);
    }

    Dma dma;
    SampleClock clock;
    Esai esai;
    Shi shi;
    EsaiPortC portC;
    uint64_t writes = 0;
    std::vector<std::pair<uint32_t, uint32_t>> storageWrites;
};

struct TestDsp {
    explicit TestDsp(uint32_t words = 0x10000)
        : memory(validator, words), dsp((registerHook(), std::make_unique<DSP>(memory, &x, &y))) {}

    static bool registerHook() {
        DSP::registerExecPeripherals(IPeripherals::Kind56362, IPeripherals::KindNop,
                                     &DSP::execPeripheralsX<TestPeripherals>);
        return true;
    }

    DefaultMemoryValidator validator;
    Memory memory;
    TestPeripherals x;
    PeripheralsNop y;
    std::unique_ptr<DSP> dsp;

    uint64_t& instructions() { return dspInstructions(*dsp); }
    uint64_t& cycles() { return dspCycles(*dsp); }

    // Advances the DSP by n instructions of the given cycle count, running
    // the peripheral set whenever its next event is due.
    template <typename OnStep>
    void run(uint64_t n, uint32_t cyclesPerInstruction, OnStep onStep) {
        for (uint64_t i = 0; i < n; ++i) {
            instructions() += 1;
            cycles() += cyclesPerInstruction;
            DSP::execPeripheralsX<TestPeripherals>(dsp.get());
            onStep();
        }
    }

    void run(uint64_t n, uint32_t cyclesPerInstruction = 1) {
        run(n, cyclesPerInstruction, [] {});
    }

    // Interrupt requests queued since the last call, oldest first.
    std::vector<uint32_t> takeInterrupts() {
        std::vector<uint32_t> r;
        while (dsp->pendingInterrupts.size()) r.push_back(dsp->pendingInterrupts.pop());
        return r;
    }
};
}  // namespace dsp56k::test

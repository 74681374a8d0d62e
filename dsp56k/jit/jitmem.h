#pragma once

// Code generation of DSP memory, peripheral and host-field access. Translators hand it a
// memory area (P, X or Y), an address that is a constant or a 32-bit host register, and a
// DspValue that receives or supplies the 24-bit word; it emits the loads and stores (inline on
// the default path) and the calls of the peripheral and external-bus host functions.
//
// Host addresses within a signed 32-bit displacement of DspRegs are addressed as [rbx + d];
// others through a register loaded with the 64-bit address. A DspMemRef returned by one access
// may be handed to the next access of the same instruction so that a base register already
// loaded is reused.

#include <cstdint>
#include <vector>

#include <asmjit/x86.h>

#include "dsp56k/core/host_call.h"
#include "dsp56k/core/instruction.h"
#include "dsp56k/core/types.h"
#include "dsp56k/jit/dsp_value.h"

namespace dsp56k {
namespace x86 = asmjit::x86;
class DSP;
class JitBlock;

// The result of an access: the memory operand of the word, and a base register known to hold
// hostPtr that later accesses may reuse. Moved, never copied.
struct DspMemRef {
    DspValue value;  // owns the base register when the reference loaded it itself
    x86::Gpq base;   // invalid when the reference offers none
    x86::Mem mem;
    const uint32_t* hostPtr = nullptr;

    explicit DspMemRef(JitBlock& block) : value(block) {}
    DspMemRef(DspMemRef&& other) noexcept;
    DspMemRef& operator=(DspMemRef&& other) noexcept;
    DspMemRef(const DspMemRef&) = delete;
    DspMemRef& operator=(const DspMemRef&) = delete;
    void reset();
    bool hasBase() const { return base.isGp() && base.id() < 16 && hostPtr != nullptr; }
};

class Jitmem {
public:
    explicit Jitmem(JitBlock& block) : m_block(block) {}

    DspMemRef emptyMemRef() const;

    // ---- DSP memory ----
    DspMemRef readDspMemory(DspValue& dst, EMemArea area, uint32_t address);
    DspMemRef readDspMemory(DspValue& dst, EMemArea area, DspValue& address);
    DspMemRef readDspMemoryConst(DspValue& dst, EMemArea area, uint32_t address, DspMemRef&& previous);
    // inRange: the address is known to lie inside the area (no test)
    DspMemRef readDspMemoryReg(DspValue& dst, EMemArea area, const x86::Gp& address, DspMemRef&& previous,
                               bool inRange = false);
    // A load through an address register that is then incremented by one and masked with
    // addressMask (a linear (Rn)+ update; 0 for no mask): the address register must be the
    // cache register of Rn, written. An address that passed the range test is below the
    // area's size, so its increment needs no mask when the area is no larger than the mask.
    // With inRange the address is known to lie inside the area (no test, no mask); with plain
    // the address and the one after it are known to lie inside the area and 24 bits (no test,
    // no mask).
    DspMemRef readDspMemoryRegPostIncrement(DspValue& dst, EMemArea area, const x86::Gp& address,
                                            uint32_t addressMask, bool inRange, bool plain, DspMemRef&& previous);
    // Whether a (Rn)+ load of the area through an address known to lie inside it needs no
    // test and no mask.
    bool postIncrementWithoutTest(EMemArea area, uint32_t addressMask) const;
    DspMemRef writeDspMemory(EMemArea area, uint32_t address, DspValue& value);
    DspMemRef writeDspMemory(EMemArea area, DspValue& address, DspValue& value);
    DspMemRef writeDspMemoryConst(EMemArea area, uint32_t address, DspValue& value, DspMemRef&& previous);
    DspMemRef writeDspMemoryReg(EMemArea area, const x86::Gp& address, DspValue& value, DspMemRef&& previous);

    // L: moves: X:address and Y:address.
    DspMemRef readLongMemory(DspValue& x, DspValue& y, DspValue& address);
    DspMemRef readLongMemoryConst(DspValue& x, DspValue& y, uint32_t address);
    void readLongMemoryReg(DspValue& x, DspValue& y, const x86::Gp& address);
    DspMemRef writeLongMemory(DspValue& address, DspValue& x, DspValue& y);
    DspMemRef writeLongMemoryConst(uint32_t address, DspValue& x, DspValue& y);
    void writeLongMemoryReg(const x86::Gp& address, DspValue& x, DspValue& y);

    // XY parallel moves: X:eaX and Y:eaY (no peripheral test).
    DspMemRef readParallelXY(DspValue& x, DspValue& y, DspValue& eaX, DspValue& eaY);
    void writeParallelXY(DspValue& eaX, DspValue& eaY, DspValue& x, DspValue& y);

    // ---- peripherals and the external bus ----
    void readPeriph(DspValue& dst, EMemArea area, uint32_t address, Instruction inst);
    void readPeriph(DspValue& dst, EMemArea area, DspValue& address, Instruction inst);
    void writePeriph(EMemArea area, uint32_t address, DspValue& value);
    void writePeriph(EMemArea area, DspValue& address, DspValue& value);
    void readExternalBus(DspValue& dst, uint32_t address);
    void writeExternalBus(uint32_t address, DspValue& value);
    void writeExternalBus(DspValue& address, DspValue& value);
    // Runs the peripherals first when their next event is due (not in vector-area blocks).
    void syncPeripherals();

    // ---- host fields ----
    void makeDspPtr(const x86::Gp& reg);
    // The operand of a host address: [rbx + d] when near, else [reg] after loading reg.
    x86::Mem hostPtrOperand(const void* host, const x86::Gp& farReg);
    void movFromPtr32(const x86::Gp& dst, const void* host);
    void movFromPtr64(const x86::Gp& dst, const void* host);
    void movzxFromPtr8(const x86::Gp& dst, const void* host);
    void movToPtr32(const void* host, DspValue& value);
    void movToPtr32Imm(const void* host, uint32_t value);
    void movToPtr32Reg(const void* host, const x86::Gp& reg);
    void movToPtr64(const void* host, const x86::Gp& reg);
    void movToPtr64Imm(const void* host, uint64_t value);

    // ---- host functions called by generated code ----
    static void DSP56K_HOSTCALL callMemWrite(DSP* dsp, uint32_t area, uint32_t address, uint32_t value);
    static uint32_t DSP56K_HOSTCALL callPeriphRead(DSP* dsp, uint32_t side, uint32_t address, uint32_t inst);
    static void DSP56K_HOSTCALL callPeriphWrite(DSP* dsp, uint32_t side, uint32_t address, uint32_t value);
    static uint32_t DSP56K_HOSTCALL callExternalBusRead(DSP* dsp, uint32_t address);
    static void DSP56K_HOSTCALL callExternalBusWrite(DSP* dsp, uint32_t address, uint32_t value);
    static void DSP56K_HOSTCALL callPeriphExec(DSP* dsp);

private:
    DspMemRef makeMemRef(EMemArea area, uint32_t address, DspMemRef&& previous);
    DspMemRef makeMemRefIndexed(EMemArea area, const x86::Gp& address, DspValue& lend, DspMemRef&& previous);
    void loadHostAddress(DspValue& dst, EMemArea area, uint32_t address, const DspMemRef& previous);
    const uint32_t* hostBase(EMemArea area) const;
    // Whether a run-time address may lie outside the area.
    bool needsRangeTest(EMemArea area) const;
    const uint32_t* hostAddress(EMemArea area, uint32_t address) const;
    EMemArea bridge(EMemArea area, uint32_t address) const;
    bool inExtraPeripheralRange(uint32_t address) const;
    void readPeriphReg(DspValue& dst, EMemArea area, const x86::Gp& address, Instruction inst);
    void writePeriphReg(EMemArea area, const x86::Gp& address, DspValue& value);
    void writeExternalBusReg(const x86::Gp& address, DspValue& value);
    void emitPeriphDueTest();
    // rcx, rdx, r8 or r9
    static bool isArgumentRegister(const x86::Gp& reg);

    JitBlock& m_block;
};

// Emits the moves of call arguments (source i to target i) in an order that never overwrites a
// source that a later move still reads; index 0 is the DSP object (formed from rbx).
void resolveRegisterMoves(JitBlock& block, const std::vector<x86::Gp>& sources, const std::vector<x86::Gp>& targets);
}  // namespace dsp56k

// Memory and peripheral operands: for every X/Y access of a translator, whether it goes to
// memory, to a peripheral register or to the external-bus window. Constant addresses are
// decided at translation time; run-time addresses test the peripheral range at run time when
// the settings ask for it, else they access memory.

#include <cstdio>

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"

namespace dsp56k {
// The range is the top 128 words of the address space. SC comes from the block's mode, so the
// bound is a constant in the generated code.
uint32_t JitOps::peripheralBase() const { return m_block.modeSrBit(SrBit_SC) ? 0xFF80 : 0xFFFF80; }

// The extra range includes its begin and excludes its end; with both at 0 it is empty.
bool JitOps::isPeripheralAddress(uint32_t address) const {
    const JitSettings& s = m_block.settings();
    return address >= peripheralBase() || (address >= s.extraPeripheralBegin && address < s.extraPeripheralEnd);
}

// Classifies the operand without emitting code. It looks at m_opWordB directly instead of calling
// fetchExtWord, so the instruction's word count does not change.
JitOps::EaKind JitOps::eaKindOf(Instruction inst, TWord op) const {
    const uint32_t mmm = getFieldValue(inst, Field_MMM, op);
    const uint32_t rrr = getFieldValue(inst, Field_RRR, op);
    if (mmm != 6) return EaRuntime;
    if (rrr == 4) return EaImmediate;
    return isPeripheralAddress(m_opWordB & 0xFFFFFF) ? EaPeripheral : EaMemory;
}

void JitOps::readMemOrPeriph(DspValue& dst, EMemArea area, DspValue& address, Instruction inst) {
    auto& a = m_asm;
    Jitmem& mem = m_block.mem();
    if (address.isImm24()) {
        if (address.imm24() >= peripheralBase())
            mem.readPeriph(dst, area, address.imm24(), inst);
        else
            mem.readDspMemory(dst, area, address);
        return;
    }
    if (address.isPlainAddress()) {
        mem.readDspMemory(dst, area, address);
        return;
    }
    // The address is in its register before the branch below, so both paths can use it.
    const x86::Gp addr = address.get();
    if (!m_block.settings().dynamicPeripheralAccess) {
        emitDynamicPeriphReport(addr);
        mem.readDspMemory(dst, area, address);
        return;
    }
    // both paths leave the word in the same register, and neither changes the register cache
    if (!dst.hasReg()) dst.makeTemp(DspValue::Memory24);
    const asmjit::Label periph = a.newLabel(), end = a.newLabel();
    // Only one of the two paths runs, so a register cached on one would be wrongly taken as loaded
    // after the paths meet.
    FrozenRegisterCache frozen(m_block.regs());
    a.cmp(x86::gpd(addr.id()), peripheralBase());
    // The signed jump orders addresses correctly as long as the register holds at most 24 bits,
    // which is a positive 32-bit number.
    a.jge(periph);
    mem.readDspMemory(dst, area, address);
    a.jmp(end);
    a.bind(periph);
    mem.readPeriph(dst, area, address, inst);
    a.bind(end);
}

void JitOps::writeMemOrPeriph(EMemArea area, DspValue& address, DspValue& value) {
    auto& a = m_asm;
    Jitmem& mem = m_block.mem();
    const JitSettings& s = m_block.settings();
    // The value gets its register before any branch; loaded inside one path, it would be missing
    // on the other.
    if (!value.isImmediate()) value.materialize();
    if (address.isImm24()) {
        if (address.imm24() >= peripheralBase())
            mem.writePeriph(area, address.imm24(), value);
        else
            mem.writeDspMemory(area, address.imm24(), value);
        return;
    }
    if (address.isPlainAddress()) {
        mem.writeDspMemory(area, address, value);
        return;
    }
    const x86::Gp addr = address.get();
    const asmjit::Label other = a.newLabel(), end = a.newLabel();
    if (s.dynamicPeripheralAccess) {
        FrozenRegisterCache frozen(m_block.regs());
        a.cmp(x86::gpd(addr.id()), peripheralBase());
        a.jge(other);
        mem.writeDspMemory(area, address, value);
        a.jmp(end);
        a.bind(other);
        mem.writePeriph(area, address, value);
        a.bind(end);
        return;
    }
    emitDynamicPeriphReport(addr);
    // An end of 0 means there is no external-bus window, and the run-time test is left out.
    if (!s.extraPeripheralEnd) {
        mem.writeDspMemory(area, address, value);
        return;
    }
    // Works on a copy, since the access still needs the address. Subtracting the begin lets one
    // unsigned compare check both bounds: with a window of 0x1000 to 0x2000, 0x1800 becomes 0x800
    // and is inside, while 0x0FFF wraps to 0xFFFFFFFF and goes to memory.
    ScratchReg t(m_block);
    FrozenRegisterCache frozen(m_block.regs());
    a.mov(t.r32(), x86::gpd(addr.id()));
    if (s.extraPeripheralBegin) a.sub(t.r32(), s.extraPeripheralBegin);
    a.cmp(t.r32(), s.extraPeripheralEnd - s.extraPeripheralBegin);
    a.jb(other);
    mem.writeDspMemory(area, address, value);
    a.jmp(end);
    a.bind(other);
    mem.writeExternalBus(address, value);
    a.bind(end);
}

// Emits nothing unless the report setting is on. Otherwise the generated code calls the listing
// function each time the address reaches the peripheral range; the access itself is left to the
// caller.
void JitOps::emitDynamicPeriphReport(const x86::Gp& address) {
    if (!m_block.settings().dynamicPeripheralReport) return;
    auto& a = m_asm;
    const asmjit::Label skip = a.newLabel();
    a.cmp(x86::gpd(address.id()), peripheralBase());
    a.jl(skip);
    {
        // The braces end the guards before skip is bound, so whatever they emit to save and
        // restore lies on the same path as the call.
        ArgRegGuard rcx(m_block, 0), rdx(m_block, 1);
        // The address of the DSP object becomes a constant in the code, which ties the code to
        // this object.
        a.mov(x86::rcx, asmjit::imm(reinterpret_cast<uint64_t>(&m_block.dsp())));
        a.mov(x86::edx, m_pc);
        m_block.stack().call(reinterpret_cast<const void*>(&JitOps::writeDynamicPeriphListing));
    }
    // a marker carrying the PC in the generated code
    a.nop(x86::dword_ptr(x86::rax, static_cast<int32_t>(m_pc)));
    a.bind(skip);
}

bool DSP56K_HOSTCALL JitOps::writeDynamicPeriphListing(DSP* dsp, uint32_t pc) {
    char name[64];
    // The name depends on the PC alone: 0x1234 gives dsp_dynamicPeripheralAccess_001234.asm, and
    // later reports from the same PC use that name again.
    std::snprintf(name, sizeof(name), "dsp_dynamicPeripheralAccess_%06x.asm", pc);
    return dsp->memory.saveAssembly(name, dsp->memory.size(MemArea_P), dsp->peripheralsX, dsp->peripheralsY);
}

// There is no range test here or in writePeriphShort: the caller passes a constant that is already
// known to be a peripheral address.
void JitOps::readPeriphShort(DspValue& dst, EMemArea area, uint32_t address, Instruction inst) {
    m_block.mem().readPeriph(dst, area, address, inst);
}

void JitOps::writePeriphShort(EMemArea area, uint32_t address, DspValue& value) {
    m_block.mem().writePeriph(area, address, value);
}
}  // namespace dsp56k

// Peripheral and external-bus access code generation: a direct load where the peripheral set
// offers the register's storage, a call of the set's read or write otherwise, and a call of the
// DSP's external-bus handler inside the extra peripheral range; before every peripheral access
// the peripherals run when their next event is due.

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/external_bus.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/jitmem.h"

namespace dsp56k {
namespace off = jitOffsets;

namespace {
IPeripherals& sideOf(DSP* dsp, uint32_t side) { return side ? *dsp->peripheralsY : *dsp->peripheralsX; }
}  // namespace

// Ids are compared, so the 32-bit and 64-bit views of one register match. The accessors that take
// a run-time address use this to move it out of a register that the call's arguments need.
bool Jitmem::isArgumentRegister(const x86::Gp& r) {
    return r.id() == x86::Gp::kIdCx || r.id() == x86::Gp::kIdDx || r.id() == 8 || r.id() == 9;
}

bool Jitmem::inExtraPeripheralRange(uint32_t address) const {
    const JitSettings& s = m_block.settings();
    return address >= s.extraPeripheralBegin && address < s.extraPeripheralEnd;
}

// Emits a call of callPeriphExec behind two run-time tests: it is skipped when the exec hook is
// not execPeripherals, or while the instruction count is below the X set's nextExec. The
// comparison is unsigned and 64 bits wide: with nextExec 1000, a count of 999 skips the call and
// 1000 makes it.
void Jitmem::emitPeriphDueTest() {
    auto& a = m_block.asm_();
    DSP& dsp = m_block.dsp();
    const asmjit::Label skip = a.newLabel();
    {
        RaxClaim rax(m_block);
        a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(dsp.execPeripherals)));
        a.cmp(x86::qword_ptr(x86::rbx, off::dspExecHook), x86::rax);
        a.jnz(skip);
        // When the field is far, the operand's base is rax itself. The load below may then
        // overwrite rax with the value, because the base is read before the destination is
        // written.
        const x86::Mem next = hostPtrOperand(&dsp.peripheralsX->nextExec, x86::rax);
        a.mov(x86::rax, x86::qword_ptr(x86::gpq(next.baseId()), next.offsetLo32()));
        a.cmp(x86::qword_ptr(x86::rbx, off::dspInstructions), x86::rax);
        a.jb(skip);
    }
    {
        ArgRegGuard rcx(m_block, 0);
        makeDspPtr(x86::rcx);
        m_block.stack().call(reinterpret_cast<const void*>(&Jitmem::callPeriphExec));
    }
    a.bind(skip);
}

void Jitmem::syncPeripherals() {
    // The checkpoint is requested even where no test is emitted. Blocks without runtime data and
    // blocks that start below 0x100 return early: a start of 0xFE gets no test, while 0x100 gets
    // one if runtime data exists.
    m_block.checkpointRequested = true;
    if (!m_block.runtimeData() || m_block.blockStart() < 0x100) return;
    emitPeriphDueTest();
}

// ---- reads ----

void Jitmem::readPeriph(DspValue& dst, EMemArea area, uint32_t address, Instruction inst) {
    auto& a = m_block.asm_();
    // An address in the extra range leaves before syncPeripherals, so this path neither emits the
    // due test nor requests a checkpoint.
    if (inExtraPeripheralRange(address)) {
        readExternalBus(dst, address);
        return;
    }
    syncPeripherals();
    // The register's storage is looked up during translation and its address goes into the
    // generated code, so it must not move while the block can still run. A null pointer selects
    // the call below.
    IPeripherals* p = m_block.dsp().getPeripherals(area == MemArea_Y ? 1 : 0);
    if (uint32_t* reg = p->getRegisterPointer(address | 0xFF0000, inst)) {
        if (!dst.hasReg()) dst.makeTemp(DspValue::Memory24);
        movFromPtr32(dst.reg(), reg);
        a.and_(x86::gpd(dst.reg().id()), 0xFFFFFF);
        return;
    }
    {
        // The guards close before dst receives the result, so eax has to survive their end. The
        // value needs no mask here, since callPeriphRead already cuts it to 24 bits.
        ArgRegGuard g0(m_block, 0), g1(m_block, 1), g2(m_block, 2), g3(m_block, 3);
        makeDspPtr(x86::rcx);
        a.mov(x86::edx, area == MemArea_Y ? 1u : 0u);
        a.mov(x86::r8d, address | 0xFF0000);
        a.mov(x86::r9d, static_cast<uint32_t>(inst));
        m_block.stack().call(reinterpret_cast<const void*>(&Jitmem::callPeriphRead));
    }
    if (!dst.hasReg()) dst.makeTemp(DspValue::Memory24);
    a.mov(x86::gpd(dst.reg().id()), x86::eax);
}

void Jitmem::readPeriph(DspValue& dst, EMemArea area, DspValue& address, Instruction inst) {
    if (address.isImm24()) {
        readPeriph(dst, area, address.imm24(), inst);
        return;
    }
    // The call setup reloads the argument registers, and the due test loads rcx even earlier. An
    // address held in one of them is copied first, or the peripheral would be given the wrong one.
    if (isArgumentRegister(address.reg())) {
        ScratchReg t(m_block);
        m_block.asm_().mov(t.r32(), x86::gpd(address.reg().id()));
        readPeriphReg(dst, area, t.r32(), inst);
        return;
    }
    readPeriphReg(dst, area, address.get(), inst);
}

void Jitmem::readPeriphReg(DspValue& dst, EMemArea area, const x86::Gp& address, Instruction inst) {
    auto& a = m_block.asm_();
    syncPeripherals();
    {
        ArgRegGuard g0(m_block, 0), g1(m_block, 1), g2(m_block, 2), g3(m_block, 3);
        resolveRegisterMoves(m_block, {x86::rbx, address}, {x86::rcx, x86::r8});
        a.mov(x86::edx, area == MemArea_Y ? 1u : 0u);
        a.mov(x86::r9d, static_cast<uint32_t>(inst));
        m_block.stack().call(reinterpret_cast<const void*>(&Jitmem::callPeriphRead));
    }
    if (!dst.hasReg()) dst.makeTemp(DspValue::Memory24);
    a.mov(x86::gpd(dst.reg().id()), x86::eax);
}

// ---- writes ----

void Jitmem::writePeriph(EMemArea area, uint32_t address, DspValue& value) {
    auto& a = m_block.asm_();
    if (inExtraPeripheralRange(address)) {
        writeExternalBus(address, value);
        return;
    }
    // Unlike a read, a write has no direct path to a register's storage: the set's write is called
    // even for a constant address.
    syncPeripherals();
    ArgRegGuard g0(m_block, 0), g1(m_block, 1), g2(m_block, 2), g3(m_block, 3);
    if (value.isImmediate()) {
        makeDspPtr(x86::rcx);
        a.mov(x86::r9d, value.imm24());
    } else {
        resolveRegisterMoves(m_block, {x86::rbx, value.reg()}, {x86::rcx, x86::r9});
    }
    // These loads must follow the move of the value, which may sit in rdx or r8. A value in edx
    // first reaches r9d, then edx takes the side. The address goes unextended because
    // callPeriphWrite sets its high bits.
    a.mov(x86::edx, area == MemArea_Y ? 1u : 0u);
    a.mov(x86::r8d, address);
    m_block.stack().call(reinterpret_cast<const void*>(&Jitmem::callPeriphWrite));
}

void Jitmem::writePeriph(EMemArea area, DspValue& address, DspValue& value) {
    if (address.isImm24()) {
        writePeriph(area, address.imm24(), value);
        return;
    }
    if (isArgumentRegister(address.reg())) {
        ScratchReg t(m_block);
        m_block.asm_().mov(t.r32(), x86::gpd(address.reg().id()));
        writePeriphReg(area, t.r32(), value);
        return;
    }
    writePeriphReg(area, address.get(), value);
}

void Jitmem::writePeriphReg(EMemArea area, const x86::Gp& address, DspValue& value) {
    auto& a = m_block.asm_();
    syncPeripherals();
    ArgRegGuard g0(m_block, 0), g1(m_block, 1), g2(m_block, 2), g3(m_block, 3);
    if (value.isImmediate()) {
        resolveRegisterMoves(m_block, {x86::rbx, address}, {x86::rcx, x86::r8});
        a.mov(x86::r9d, value.imm24());
    } else {
        // The three moves are resolved together because a target can also be a source: a value in
        // r8 has to reach r9 before the address takes r8.
        resolveRegisterMoves(m_block, {x86::rbx, address, value.reg()}, {x86::rcx, x86::r8, x86::r9});
    }
    a.mov(x86::edx, area == MemArea_Y ? 1u : 0u);
    m_block.stack().call(reinterpret_cast<const void*>(&Jitmem::callPeriphWrite));
}

// ---- external bus ----

void Jitmem::readExternalBus(DspValue& dst, uint32_t address) {
    auto& a = m_block.asm_();
    {
        ArgRegGuard g0(m_block, 0), g1(m_block, 1);
        makeDspPtr(x86::rcx);
        a.mov(x86::edx, address);
        m_block.stack().call(reinterpret_cast<const void*>(&Jitmem::callExternalBusRead));
    }
    if (!dst.hasReg()) dst.makeTemp(DspValue::Memory24);
    a.mov(x86::gpd(dst.reg().id()), x86::eax);
}

void Jitmem::writeExternalBus(uint32_t address, DspValue& value) {
    auto& a = m_block.asm_();
    ArgRegGuard g0(m_block, 0), g1(m_block, 1), g2(m_block, 2);
    if (value.isImmediate()) {
        makeDspPtr(x86::rcx);
        a.mov(x86::r8d, value.imm24());
    } else {
        resolveRegisterMoves(m_block, {x86::rbx, value.reg()}, {x86::rcx, x86::r8});
    }
    a.mov(x86::edx, address);
    m_block.stack().call(reinterpret_cast<const void*>(&Jitmem::callExternalBusWrite));
}

void Jitmem::writeExternalBus(DspValue& address, DspValue& value) {
    if (address.isImm24()) {
        writeExternalBus(address.imm24(), value);
        return;
    }
    if (isArgumentRegister(address.reg())) {
        ScratchReg t(m_block);
        m_block.asm_().mov(t.r32(), x86::gpd(address.reg().id()));
        writeExternalBusReg(t.r32(), value);
        return;
    }
    writeExternalBusReg(address.get(), value);
}

void Jitmem::writeExternalBusReg(const x86::Gp& address, DspValue& value) {
    auto& a = m_block.asm_();
    ArgRegGuard g0(m_block, 0), g1(m_block, 1), g2(m_block, 2);
    if (value.isImmediate()) {
        resolveRegisterMoves(m_block, {x86::rbx, address}, {x86::rcx, x86::rdx});
        a.mov(x86::r8d, value.imm24());
    } else {
        // Here the address goes to rdx, so a value held in rdx must reach r8 first.
        resolveRegisterMoves(m_block, {x86::rbx, address, value.reg()}, {x86::rcx, x86::rdx, x86::r8});
    }
    m_block.stack().call(reinterpret_cast<const void*>(&Jitmem::callExternalBusWrite));
}

// ---- host functions ----

uint32_t DSP56K_HOSTCALL Jitmem::callPeriphRead(DSP* dsp, uint32_t side, uint32_t address, uint32_t inst) {
    // Setting bits 16 to 23 makes the short and the full form of an address equal: 0xFFC0 and
    // 0xFFFFC0 both reach the set as 0xFFFFC0.
    return sideOf(dsp, side).read(address | 0xFF0000, static_cast<Instruction>(inst)) & g_mask24;
}

void DSP56K_HOSTCALL Jitmem::callPeriphWrite(DSP* dsp, uint32_t side, uint32_t address, uint32_t value) {
    sideOf(dsp, side).write(address | 0xFF0000, value & g_mask24);
}

uint32_t DSP56K_HOSTCALL Jitmem::callExternalBusRead(DSP* dsp, uint32_t address) {
    // The handler is looked up at each call, so it can change after translation. With none set, a
    // read gives 0 and a write is dropped.
    auto* bus = static_cast<IExternalBus*>(dsp->externalBus);
    return bus ? bus->read(address) & g_mask24 : 0;
}

void DSP56K_HOSTCALL Jitmem::callExternalBusWrite(DSP* dsp, uint32_t address, uint32_t value) {
    if (auto* bus = static_cast<IExternalBus*>(dsp->externalBus)) bus->write(address, value & g_mask24);
}

void DSP56K_HOSTCALL Jitmem::callPeriphExec(DSP* dsp) {
    // This compares the object's current fields, whereas the emitted test holds the
    // execPeripherals address known at translation.
    if (dsp->execHook == dsp->execPeripherals) dsp->execPeripherals(dsp);
}
}  // namespace dsp56k

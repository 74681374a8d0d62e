// Operands of the data moves: the write of a register named by a code from a value producer
// (straight into the destination's host register where it can), the operand of an MMMRRR
// field (immediate, constant peripheral or memory address, effective address), the P operand
// of MOVE(M) and MOVEP, and the write of a P-memory word from generated code with the record
// that lets the runtime discard compiled code made from the word.

#include "dsp56k/core/register_mask.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/jit/jit_ops.h"

namespace dsp56k {
namespace {
// The register codes whose cached host register a load may go to directly: X0-Y1, R0-R7, N0-N7.
bool isDirectCode(uint32_t code) { return (code >= 4 && code < 8) || (code >= 16 && code < 32); }

// A source read in the first copy of a REP that the later copies may store again: a temporary
// of the register cache's pool (a converted value), which stays locked in its host register.
bool isKeepable(JitBlock& block, const DspValue& v) {
    return v.isTemp() && v.hasTempStorage() && v.tempReg().id() == v.reg().id() && block.regs().isHostRegUsed(v.reg());
}

// dst stores what kept holds, without owning it.
void viewOf(DspValue& dst, const DspValue& kept) {
    dst.release();
    dst.adoptReg(kept.reg(), kept.kind());
}
}  // namespace

// A move without a data-ALU operation leaves its sources unchanged from one execution of a REP
// to the next, so the value the first copy read (and converted) is the value of every copy.
// Codes 0-31 only: the program-control registers (LC counts down, SSH pops) are read anew.
void JitOps::readMoveSource(DspValue& dst, uint32_t code, int32_t updatedCode) {
    const bool reuse = m_repMode != RepMode::None && (m_opWordA & 0xFF) == 0 && code < 32 &&
                       static_cast<int32_t>(code) != updatedCode;
    if (reuse && m_repMode != RepMode::First && m_repValues.size() == 1) {
        viewOf(dst, m_repValues[0]);
        return;
    }
    if (!reuse || m_repMode != RepMode::First || !m_repValues.empty()) {
        readDDDDDD(dst, code);
        return;
    }
    DspValue kept(m_block, true);
    readDDDDDD(kept, code);
    if (!isKeepable(m_block, kept)) {
        dst = std::move(kept);
        return;
    }
    viewOf(dst, kept);
    m_repValues.push_back(std::move(kept));
}

void JitOps::readMoveSourceLong(uint32_t code, DspValue& hi, DspValue& lo) {
    const bool reuse = m_repMode != RepMode::None && (m_opWordA & 0xFF) == 0;
    if (reuse && m_repMode != RepMode::First && m_repValues.size() == 2) {
        viewOf(hi, m_repValues[0]);
        viewOf(lo, m_repValues[1]);
        return;
    }
    if (!reuse || m_repMode != RepMode::First || !m_repValues.empty()) {
        readLLL(code, hi, lo);
        return;
    }
    DspValue keptHi(m_block, true), keptLo(m_block, true);
    readLLL(code, keptHi, keptLo);
    if (!isKeepable(m_block, keptHi) || !isKeepable(m_block, keptLo)) {
        hi = std::move(keptHi);
        lo = std::move(keptLo);
        return;
    }
    viewOf(hi, keptHi);
    viewOf(lo, keptLo);
    m_repValues.push_back(std::move(keptHi));
    m_repValues.push_back(std::move(keptLo));
}

bool JitOps::instructionReads(Instruction inst, TWord op, uint32_t code) {
    uint64_t written = 0, read = 0;
    OpcodeMatcher::getRegisters(written, read, inst, op);
    const RegisterId r = registerFromDDDDDD(code & 0x3F);
    return r != RegNone && (read & getRegisterMask(r)) != 0;
}

void JitOps::moveToDDDDDD(uint32_t code, bool usePoolTemp, const ValueProducer& producer, bool alsoRead) {
    code &= 0x3F;
    if (code == 14 || code == 15) {
        DspValue v(m_block, usePoolTemp);
        producer(v);
        setAluFromMove(code - 14, v, false);
        return;
    }
    if (isDirectCode(code)) {
        DspValue r = refDDDDDD(code, alsoRead, true);
        if (r.hasReg()) {
            const uint32_t id = r.reg().id();
            producer(r);
            // the producer may have replaced the reference (by an immediate or another register)
            if (!r.hasReg() || r.isImmediate() || r.reg().id() != id) writeDDDDDD(code, r);
            return;
        }
    }
    DspValue v(m_block, usePoolTemp);
    producer(v);
    writeDDDDDD(code, v);
}

JitOps::EaKind JitOps::readEaOperand(DspValue& dst, uint32_t mmm, uint32_t rrr, EMemArea area, Instruction inst) {
    if (mmm == 6) {
        const uint32_t ext = fetchExtWord() & 0xFFFFFF;
        if (rrr == 4) {
            dst.setImm24(static_cast<int32_t>(ext));
            return EaImmediate;
        }
        if (isPeripheralAddress(ext)) {
            m_block.mem().readPeriph(dst, area, ext, inst);
            return EaPeripheral;
        }
        m_block.mem().readDspMemory(dst, area, ext);
        return EaMemory;
    }
    DspValue address(m_block, true);
    effectiveAddress(address, mmm, rrr, true, false);
    readMemOrPeriph(dst, area, address, inst);
    return EaRuntime;
}

JitOps::EaKind JitOps::writeEaOperand(uint32_t mmm, uint32_t rrr, EMemArea area, DspValue& value) {
    if (mmm == 6) {
        const uint32_t ext = fetchExtWord() & 0xFFFFFF;
        // an immediate is no destination: nothing is stored (the word still counts)
        if (rrr == 4) return EaImmediate;
        if (!value.isImmediate()) value.materialize();
        if (isPeripheralAddress(ext)) {
            m_block.mem().writePeriph(area, ext, value);
            return EaPeripheral;
        }
        m_block.mem().writeDspMemory(area, ext, value);
        return EaMemory;
    }
    // the word stored is Rn from before its update
    if (value.holdsDspReg(slot::r(rrr))) value.toTemp();
    DspValue address(m_block, true);
    effectiveAddress(address, mmm, rrr, true, false);
    writeMemOrPeriph(area, address, value);
    return EaRuntime;
}

void JitOps::readPOperand(DspValue& dst, uint32_t mmm, uint32_t rrr) {
    if (mmm == 6) {
        const uint32_t ext = fetchExtWord() & 0xFFFFFF;
        if (rrr == 4)
            dst.setImm24(static_cast<int32_t>(ext));
        else
            m_block.mem().readDspMemory(dst, MemArea_P, ext);
        return;
    }
    DspValue address(m_block, true);
    effectiveAddress(address, mmm, rrr, true, false);
    m_block.mem().readDspMemory(dst, MemArea_P, address);
}

void JitOps::writePMem(DspValue& address, DspValue& value) {
    auto& a = m_asm;
    Jitmem& mem = m_block.mem();
    m_resultFlags |= resultFlag::PWritten;
    const uint32_t size = m_block.dsp().memory.size(MemArea_P);
    // a constant address outside P memory writes nothing, as the core drops such a write
    if (address.isImm24() && address.imm24() >= size) return;

    value.materialize();
    if (!address.isImm24()) address.materialize();
    uint32_t* record = m_block.pendingPWrite();
    // cache temporaries: the value, the address and the base of P may hold the scratch registers
    DspValue old(m_block, true);
    old.makeTemp(DspValue::Temp24);
    PoolTempReg previous(m_block);
    const asmjit::Label end = a.newLabel(), store = a.newLabel();
    FrozenRegisterCache frozen(m_block.regs());
    if (!address.isImm24()) {
        a.cmp(address.r32(), size);
        a.jae(end);
    }
    mem.readDspMemory(old, MemArea_P, address);
    // a word written unchanged discards no compiled code
    a.cmp(old.r32(), value.r32());
    a.je(end);
    mem.writeDspMemory(MemArea_P, address, value);
    if (record) {
        // a second changed word in one run of the block (a repeated P write): the runtime keeps
        // the address recorded so far in its list, so that every changed word is invalidated
        mem.movFromPtr32(previous.reg(), &record[0]);
        a.cmp(x86::gpd(previous.reg().id()), 0xFFFFFFFF);
        a.je(store);
        {
            ArgRegGuard rcx(m_block, 0), rdx(m_block, 1);
            a.mov(x86::rcx, x86::rbx);
            a.mov(x86::edx, x86::gpd(previous.reg().id()));
            m_block.stack().call(reinterpret_cast<const void*>(&Jit::noteEarlierPWrite));
        }
        a.bind(store);
        mem.movToPtr32(&record[0], address);
        mem.movToPtr32(&record[1], value);
    }
    a.bind(end);
}
}  // namespace dsp56k

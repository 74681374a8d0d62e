// DO loops: DO, DOR, DO FOREVER, DOR FOREVER and ENDDO, and the loop-end sequence that decides
// after the last instruction of a loop body whether to go back to the loop start or to leave
// the loop. The loop state lives where the DSP keeps it: LA, LC, SR's LF and FV, and two
// system-stack entries per active loop (previous LA:LC below, loop start:SR above).

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/scratch_pool.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
constexpr uint32_t g_srLF = 0x8000;
constexpr uint32_t g_srFV = 0x10000;

uint32_t loopCount12(TWord op) { return ((op >> 8) & 0xFF) | ((op & 0xF) << 8); }
}  // namespace

void JitOps::do_exec(DspValue& count, uint32_t loopAddress) {
    // A count of 0 skips the loop, except in sixteen-bit compatibility mode (SC), where it
    // means 65536 passes, as on the chip.
    const bool sc = m_block.modeSrBit(SrBit_SC);
    if (count.isImmediate()) {
        if (count.imm24()) {
            do_begin(&count, loopAddress);
        } else if (sc) {
            DspValue n(m_block, 0x10000, DspValue::Immediate24);
            do_begin(&n, loopAddress);
        } else {
            jmp(loopAddress + 1);
        }
        return;
    }
    count.toTemp();
    const x86::Gpd c = x86::gpd(count.reg().id());
    if (sc) {
        ScratchReg t(m_block);
        m_asm.mov(t.r32(), 0x10000);
        m_asm.test(c, c);
        m_asm.cmovz(c, t.r32());
    }
    IfElse(
        [&](const asmjit::Label& skip) {
            m_asm.test(c, c);
            m_asm.jz(skip);
        },
        [&] { do_begin(&count, loopAddress); }, [&] { jmp(loopAddress + 1); }, true, true, true);
}

void JitOps::do_begin(DspValue* count, uint32_t loopAddress) {
    if (m_mode == JitOpsMode::Normal && !m_loopEndEmitted) {
        do_pushBoth();
    } else {
        {
            DspValue la(m_block, slot::LA, true, false);
            DspValue lc(m_block, slot::LC, true, false);
            setSSHSSL(la, lc);
        }
        pushPCSR();
    }
    m_dspRegFile.setLA(DspValue(m_block, static_cast<int32_t>(loopAddress & 0xFFFFFF), DspValue::Immediate24));
    if (count) m_dspRegFile.setLC(*count);
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    if (count) {
        m_asm.and_(sr, ~g_srFV);
        m_asm.or_(sr, g_srLF);
    } else {
        m_asm.or_(sr, g_srLF | g_srFV);
    }
    m_resultFlags |= resultFlag::LAWritten | resultFlag::LCWritten;
}

// The two pushes of a DO (LA:LC, then the address after the DO:SR) at once: SP of 13 or less
// moves by two without a stack error; any other SP (the stack full or nearly, error bits set)
// takes the pushes one by one with their checks.
void JitOps::do_pushBoth() {
    auto& a = m_asm;
    m_ccrRead |= ccr::All;
    ccr_computeAll();
    DspValue la(m_block, slot::LA, true, false);
    DspValue lc(m_block, slot::LC, true, false);
    DspValue sr(m_block, slot::SR, true, false);
    ScratchReg entry(m_block);
    const x86::Gpq e = entry.r64();
    const uint64_t pcAfter = (m_pc + m_instructionWords) & 0xFFFFFF;
    auto loopEntry = [&] {
        a.rotateRight(e, x86::gpq(la.reg().id()), 40);
        a.or_(e, x86::gpq(lc.reg().id()));
    };
    auto pcEntry = [&] {
        a.mov(e, asmjit::imm(pcAfter << 24));
        a.or_(e, x86::gpq(sr.reg().id()));
    };
    const asmjit::Label fast = a.newLabel();
    const asmjit::Label done = a.newLabel();
    loopEntry();
    a.cmp(x86::dword_ptr(x86::rbx, jitOffsets::sp), 13);
    a.jbe(fast);
    incSP();
    m_dspRegFile.setSS(e);
    pcEntry();
    incSP();
    m_dspRegFile.setSS(e);
    a.jmp(done);
    a.bind(fast);
    {
        RaxClaim rax(m_block);
        a.mov(x86::eax, x86::dword_ptr(x86::rbx, jitOffsets::sp));
        a.mov(x86::qword_ptr(x86::rbx, x86::rax, 3, jitOffsets::ss + 8), e);
        pcEntry();
        a.mov(x86::qword_ptr(x86::rbx, x86::rax, 3, jitOffsets::ss + 16), e);
        a.add(x86::dword_ptr(x86::rbx, jitOffsets::sp), 2);
        a.add(x86::byte_ptr(x86::rbx, jitOffsets::sc), 2);
    }
    a.bind(done);
}

void JitOps::do_end(const x86::Gp& scratch, bool laInMemory) {
    auto& a = m_asm;
    const x86::Gpq t = x86::gpq(scratch.id());
    DspValue lc(m_block, slot::LC, false, true);
    DspValue la(m_block);
    if (!laInMemory) la = DspValue(m_block, slot::LA, false, true);
    // The two pops (start:SR, then LA:LC) at once when SP is 2 to 15; one by one with their
    // checks otherwise (a pop from the empty stack).
    const asmjit::Label slow = a.newLabel();
    const asmjit::Label popped = a.newLabel();
    {
        RaxClaim rax(m_block);
        a.mov(x86::eax, x86::dword_ptr(x86::rbx, jitOffsets::sp));
        a.sub(x86::eax, 2);
        a.cmp(x86::eax, 13);
        a.ja(slow);
        a.mov(t, x86::qword_ptr(x86::rbx, x86::rax, 3, jitOffsets::ss + 16));
        a.mov(lc.r64(), x86::qword_ptr(x86::rbx, x86::rax, 3, jitOffsets::ss + 8));
        a.sub(x86::dword_ptr(x86::rbx, jitOffsets::sp), 2);
        a.sub(x86::byte_ptr(x86::rbx, jitOffsets::sc), 2);
        a.jmp(popped);
    }
    a.bind(slow);
    m_dspRegFile.getSS(t);
    decSP();
    m_dspRegFile.getSS(lc.r64());
    decSP();
    a.bind(popped);
    a.and_(x86::gpd(t.id()), g_srLF | g_srFV);
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    a.and_(sr, ~(g_srLF | g_srFV) & 0xFFFFFF);
    a.or_(sr, x86::gpd(t.id()));
    if (laInMemory) {
        ScratchReg laReg(m_block);
        a.rotateRight(laReg.r64(), lc.r64(), 24);
        a.and_(laReg.r32(), 0xFFFFFF);
        a.mov(x86::dword_ptr(x86::rbx, jitOffsets::la), laReg.r32());
    } else {
        a.rotateRight(la.r64(), lc.r64(), 24);
        a.and_(la.r32(), 0xFFFFFF);
    }
    a.and_(lc.r32(), 0xFFFFFF);
    m_resultFlags |= resultFlag::LAWritten | resultFlag::LCWritten;
}

void JitOps::enddo() {
    ScratchReg t(m_block);
    do_end(t.r64());
}

void JitOps::emitLoopEndsHere(const x86::Gpd& la, uint32_t last, asmjit::Label skip) {
    auto& a = m_asm;
    if (last == g_noAddress) return;
    if (la.isValid())
        a.cmp(la, last & 0xFFFFFF);
    else
        a.cmp(x86::dword_ptr(x86::rbx, jitOffsets::la), last & 0xFFFFFF);
    a.jne(skip);
}

void JitOps::emitLoopIterate(const x86::Gpd& sr, const x86::Gpd& lc, const x86::Gpq& pc, const x86::Gpd& la,
                             uint32_t last, bool forever, bool constantStart, uint32_t start, asmjit::Label finished,
                             asmjit::Label skip, asmjit::Label iterated, asmjit::BaseNode** iteratedAt) {
    auto& a = m_asm;
    // (last g_noAddress: the block found this loop active when it was entered, and its body
    // cannot change that)
    if (last != g_noAddress) {
        a.test(sr, g_srLF);
        a.jz(skip);
        emitLoopEndsHere(la, last, skip);
    }
    if (!forever) {
        a.cmp(lc, 1);
        a.jle(finished);
        a.dec(lc);
    }
    if (constantStart) {
        a.mov(x86::gpd(pc.id()), start);
    } else {
        m_dspRegFile.getSS(pc);
        a.shr(pc, 24);
    }
    if (iteratedAt) *iteratedAt = a.cursor();
    a.jmp(iterated.isValid() ? iterated : skip);
}

void JitOps::emitLoopEnd(bool startsAtLoopBegin, bool forever, uint32_t blockStart, uint32_t addressAfterLoop) {
    auto& a = m_asm;
    const asmjit::Label exit = a.newLabel();
    const asmjit::Label end = a.newLabel();
    ScratchReg t(m_block);
    DspValue sr(m_block, slot::SR, true, true);
    DspValue la(m_block, slot::LA, true, true);
    DspValue lc(m_block, slot::LC, true, true);
    DspValue pc(m_block, slot::PC, false, true);

    a.mov(pc.r32(), addressAfterLoop & 0xFFFFFF);
    emitLoopIterate(sr.r32(), lc.r32(), pc.r64(), la.r32(), addressAfterLoop - 1, forever, startsAtLoopBegin,
                    blockStart, exit, end);
    a.bind(exit);
    if (!forever) do_end(t.r64());
    a.bind(end);
    m_resultFlags |= resultFlag::LCWritten;
}

// ---- translators ----

void JitOps::op_Do_xxx(TWord op) {
    const uint32_t la = fetchExtWord();
    DspValue count(m_block, static_cast<int32_t>(loopCount12(op)), DspValue::Immediate24);
    do_exec(count, la);
}

void JitOps::op_Do_S(TWord op) {
    const uint32_t la = fetchExtWord();
    DspValue count(m_block);
    readDDDDDD(count, field<Do_S, Field_DDDDDD>(op));
    do_exec(count, la);
}

void JitOps::op_DoForever(TWord) { do_begin(nullptr, fetchExtWord()); }

void JitOps::op_Dor_xxx(TWord op) {
    const uint32_t la = (m_pc + static_cast<uint32_t>(signExtend24(fetchExtWord()))) & 0xFFFFFF;
    DspValue count(m_block, static_cast<int32_t>(loopCount12(op)), DspValue::Immediate24);
    do_exec(count, la);
}

void JitOps::op_Dor_S(TWord op) {
    const uint32_t la = (m_pc + static_cast<uint32_t>(signExtend24(fetchExtWord()))) & 0xFFFFFF;
    DspValue count(m_block);
    readDDDDDD(count, field<Dor_S, Field_DDDDDD>(op));
    do_exec(count, la);
}

void JitOps::op_DorForever(TWord) {
    const uint32_t la = (m_pc + static_cast<uint32_t>(signExtend24(fetchExtWord()))) & 0xFFFFFF;
    do_begin(nullptr, la);
}

void JitOps::op_Enddo(TWord) { enddo(); }

namespace {
// The count of the ea forms: memory or a peripheral at an address-register address (an
// absolute address names none, as in the core), and of the aa forms: memory at 0-63.
template <Instruction I>
void loopCountEa(JitOps& ops, DspValue& count, TWord op) {
    DspValue address(ops.block());
    if (getFieldValue<I, Field_MMM>(op) == 6)
        address.setImm24(static_cast<int32_t>(g_invalid24));
    else
        ops.effectiveAddress<I>(address, op);
    ops.readMemOrPeriph(count, (op & 0x40) ? MemArea_Y : MemArea_X, address, I);
}

template <Instruction I>
void loopCountAa(JitOps& ops, DspValue& count, TWord op) {
    ops.block().mem().readDspMemory(count, (op & 0x40) ? MemArea_Y : MemArea_X, getFieldValue<I, Field_aaaaaa>(op));
}
}  // namespace

void JitOps::op_Do_ea(TWord op) {
    const uint32_t la = fetchExtWord();
    DspValue count(m_block);
    loopCountEa<Do_ea>(*this, count, op);
    do_exec(count, la);
}

void JitOps::op_Do_aa(TWord op) {
    const uint32_t la = fetchExtWord();
    DspValue count(m_block);
    loopCountAa<Do_aa>(*this, count, op);
    do_exec(count, la);
}

void JitOps::op_Dor_ea(TWord op) {
    const uint32_t la = (m_pc + static_cast<uint32_t>(signExtend24(fetchExtWord()))) & 0xFFFFFF;
    DspValue count(m_block);
    loopCountEa<Dor_ea>(*this, count, op);
    do_exec(count, la);
}

void JitOps::op_Dor_aa(TWord op) {
    const uint32_t la = (m_pc + static_cast<uint32_t>(signExtend24(fetchExtWord()))) & 0xFFFFFF;
    DspValue count(m_block);
    loopCountAa<Dor_aa>(*this, count, op);
    do_exec(count, la);
}

void registerLoopTranslators(TranslatorTable& t) {
    t.set(Do_xxx, &JitOps::op_Do_xxx);
    t.set(Do_S, &JitOps::op_Do_S);
    t.set(DoForever, &JitOps::op_DoForever);
    t.set(Dor_xxx, &JitOps::op_Dor_xxx);
    t.set(Dor_S, &JitOps::op_Dor_S);
    t.set(DorForever, &JitOps::op_DorForever);
    t.set(Enddo, &JitOps::op_Enddo);
    t.set(Do_ea, &JitOps::op_Do_ea);
    t.set(Do_aa, &JitOps::op_Do_aa);
    t.set(Dor_ea, &JitOps::op_Dor_ea);
    t.set(Dor_aa, &JitOps::op_Dor_aa);
}
}  // namespace dsp56k

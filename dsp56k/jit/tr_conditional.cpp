// LUA/LEA (the address an update would leave in Rn, Rn itself unchanged), IFcc and IFcc.U (a
// data-ALU operation under a condition) and BRKcc (leave the current DO loop under a
// condition).
//
// Conditional code: every pending condition code is computed and the whole register cache is
// released before the test and again at the end of the taken path, so that both paths meet
// with the same register mapping and nothing pending; a register the taken path writes is
// loaded there before it is written and stored there, never on the path that skips it.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
// ---- LUA ----

void JitOps::op_Lua_ea(TWord op) {
    // MM selects (Rn)-Nn, (Rn)+Nn, (Rn)-, (Rn)+: the MMM codes 0-3 of an effective address
    DspValue address(m_block);
    effectiveAddress(address, field<Lua_ea, Field_MM>(op), field<Lua_ea, Field_RRR>(op), false, true);
    const uint32_t code = field<Lua_ea, Field_ddddd>(op) & 0x1F;
    if (code < 4) return;  // the read-only codes write nothing, as in the core
    address.toTemp();
    writeDDDDDD(code, address);
}

void JitOps::op_Lua_Rn(TWord op) {
    const uint32_t v = (((op >> 11) & 0x7) << 4) | ((op >> 4) & 0xF);
    const int32_t displacement = (v & 0x40) ? static_cast<int32_t>(v) - 0x80 : static_cast<int32_t>(v);
    DspValue address(m_block);
    addressRnOffset(address, field<Lua_Rn, Field_RRR>(op), displacement);
    address.toTemp();
    const uint32_t d = op & 0xF;
    if (d & 8)
        m_dspRegFile.setN(d & 7, address);
    else
        m_dspRegFile.setR(d & 7, address);
}

// ---- IFcc, IFcc.U ----

void JitOps::ifcc(TWord op, bool keepCcr) {
    const OpcodeEntry* alu = m_opcodeMatcher.findParallelAluOpcodeInfo(op);
    if (!alu) return;
    const Instruction inst = alu->instruction;
    const uint32_t cc = (op >> 8) & 0xF;
    m_ccrRead |= ccr::All;
    m_ccrWritten |= ccr::All;
    checkCondition(
        cc,
        [&] {
            if (!keepCcr) {
                translateSingle(inst, op);
                m_instruction = keepCcr ? Ifcc : Ifcc_U;
                return;
            }
            // the CCR byte from before the operation comes back afterwards; it waits on the
            // host stack, so that the operation has every scratch register
            {
                ScratchReg saved(m_block);
                const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::Read);
                m_asm.movzx(saved.r32(), x86::gpb(sr.id()));
                m_block.stack().push(saved.r64());
            }
            translateSingle(inst, op);
            m_instruction = Ifcc;
            ccr_computeAll();
            ScratchReg saved(m_block);
            m_block.stack().pop(saved.r64());
            const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
            m_asm.mov(x86::gpb(sr.id()), x86::gpb(saved.r32().id()));
        },
        true);
}

void JitOps::op_Ifcc(TWord op) { ifcc(op, true); }
void JitOps::op_Ifcc_U(TWord op) { ifcc(op, false); }

// ---- BRKcc ----

void JitOps::op_BRKcc(TWord op) {
    checkCondition(
        op & 0xF,
        [&] {
            {
                DspValue la(m_block, slot::LA, true, false);
                DspValue pc(m_block, slot::PC, false, true);
                m_asm.lea(pc.r32(), x86::ptr(la.r64(), 1));
                m_asm.and_(pc.r32(), 0xFFFFFF);
            }
            enddo();
        },
        true);
    m_resultFlags |= resultFlag::LAWritten | resultFlag::LCWritten;
}

void registerConditionalTranslators(TranslatorTable& t) {
    t.set(Lua_ea, &JitOps::op_Lua_ea);
    t.set(Lua_Rn, &JitOps::op_Lua_Rn);
    t.set(Ifcc, &JitOps::op_Ifcc);
    t.set(Ifcc_U, &JitOps::op_Ifcc_U);
    t.set(BRKcc, &JitOps::op_BRKcc);
}
}  // namespace dsp56k

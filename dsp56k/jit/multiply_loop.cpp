// The multiply-accumulate loop: a host loop whose body is one MAC or MPY (S1,S2 of X0, X1, Y0,
// Y1) with two parallel loads, X:(Rx)+ into X0 or X1 and Y:(Ry)+ into Y0 or Y1, each address
// register linear or modulo. This is the tap loop of an FIR filter or of a delay line's
// read-out, where DSP programs of this kind spend most of their cycles. A body of several such
// instructions in which each multiplies what the one before it loaded (an FIR section's tap
// loop unrolled: MAC X0,Y0 loading X1,Y1, then MAC X1,Y1 loading X0,Y0, ...) is as many taps a
// pass of the last one's form.
//
// Before the head of such a loop (with the head's registers in place) a tighter loop runs the
// passes that the general loop would make and jump back from: all but the last of this run.
// The general body then makes the last pass as before, with its condition codes, its loop end
// and its counting (the passes are taken from LC, which this code moves on). In its passes:
//   - the four data registers are held sign-extended and shifted left by 8 (the dword at a
//     word's address less one byte, read with movsxd, is that form in one instruction), so
//     the product needs one imul and one sar to land in the accumulator's layout; a multiply
//     source that the loads replace takes the product itself;
//   - the passes run in stretches that end where a modulo register wraps (one stretch where
//     none does): inside a stretch every load is indexed by the pass counter from a base set at
//     the stretch's start, where the address registers move on by the stretch's passes and a
//     modulo one that reaches one past its buffer's top goes back to the buffer's base;
//   - an overflow sets L (V is the last pass's, which the general body makes); an MPY's passes
//     only load (each product replaces the one before).
// Its entry checks that enough passes are left and that every address it reads lies in its
// area (and, for a modulo register, that the register lies in its buffer); otherwise the
// general loop runs all the passes.

#include <algorithm>
#include <optional>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/host_abi.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/multiply_loop.h"

namespace dsp56k {
namespace off = jitOffsets;
using hostAbi::g_regs;
using hostAbi::g_scratchGps;

namespace {
// Fewer passes than this are left to the general loop (the entry and exit cost about as much).
constexpr uint32_t g_minPasses = 4;

// The data register of a QQQ code's operands (0 X0, 1 Y0, 2 X1, 3 Y1) as a slot.
constexpr uint32_t g_qqqSlots[4] = {slot::X0, slot::Y0, slot::X1, slot::Y1};
constexpr uint8_t g_qqqPairs[8][2] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0, 3}, {1, 0}, {2, 1}, {3, 2}};
}  // namespace

std::optional<MultiplyTaps> multiplyTapsOf(DSP& dsp, uint32_t pc, uint32_t instructions, uint32_t words) {
    if (instructions == 0 || words != instructions) return std::nullopt;
    const OpcodeMatcher& matcher = dsp.getOpcodeMatcher();
    std::vector<MultiplyTaps> taps;
    for (uint32_t i = 0; i < instructions; ++i) {
        TWord op, ext;
        dsp.memory.getOpcode(pc + i, op, ext);
        if (!isParallelOpcode(op)) return std::nullopt;
        const OpcodeEntry* move = matcher.findParallelMoveOpcodeInfo(op);
        const OpcodeEntry* alu = matcher.findParallelAluOpcodeInfo(op);
        if (!move || move->instruction != Movexy || !alu) return std::nullopt;
        if (alu->instruction != Mac_S1S2 && alu->instruction != Mpy_S1S2) return std::nullopt;
        // ALU byte 1QQQdkk0: k negate, kk accumulate
        const uint32_t aluByte = op & 0xFF;
        if (aluByte & 1) return std::nullopt;  // rounding
        // XY move 1wmmeeffWrrMMRRR: both loads through (Rn)+ into X0/X1 and Y0/Y1
        if (!((op >> 15) & 1) || !((op >> 22) & 1) || ((op >> 11) & 3) != 3 || ((op >> 20) & 3) != 3)
            return std::nullopt;
        if (((op >> 18) & 3) >= 2 || ((op >> 16) & 3) >= 2) return std::nullopt;
        MultiplyTaps t;
        t.acc = (aluByte >> 3) & 1;
        t.negate = (aluByte >> 2) & 1;
        t.accumulate = (aluByte >> 1) & 1;
        t.s1 = g_qqqSlots[g_qqqPairs[(aluByte >> 4) & 7][0]];
        t.s2 = g_qqqSlots[g_qqqPairs[(aluByte >> 4) & 7][1]];
        t.dx = (op >> 18) & 1 ? slot::X1 : slot::X0;
        t.dy = (op >> 16) & 1 ? slot::Y1 : slot::Y0;
        t.rx = (op >> 8) & 7;
        t.ry = t.rx < 4 ? ((op >> 13) & 3) + 4 : (op >> 13) & 3;
        taps.push_back(t);
    }
    if (taps.size() == 1) return taps.front();
    // A chain: every instruction multiplies what the one before it loaded (the first what the
    // last loaded), all through the same two registers into the same accumulator alike. A pass
    // is then as many taps of the last instruction's form: only the registers that the last
    // one loads are read before the body's last pass loads the others again.
    for (size_t i = 0; i < taps.size(); ++i) {
        const MultiplyTaps& t = taps[i];
        const MultiplyTaps& before = taps[(i + taps.size() - 1) % taps.size()];
        const MultiplyTaps& first = taps.front();
        if (t.acc != first.acc || t.negate != first.negate || t.accumulate != first.accumulate || t.rx != first.rx ||
            t.ry != first.ry)
            return std::nullopt;
        const bool chained = (t.s1 == before.dx && t.s2 == before.dy) || (t.s1 == before.dy && t.s2 == before.dx);
        if (!chained) return std::nullopt;
    }
    MultiplyTaps t = taps.back();
    t.s1 = t.dx;
    t.s2 = t.dy;
    t.perPass = static_cast<uint32_t>(taps.size());
    return t;
}

bool JitBlock::emitMultiplyLoop(const DspRegisterCache::Mapping& head, const asmjit::Label& loopHead,
                                MultiplyPasses kind, uint32_t repeatedPc) {
    const JitBlockRuntimeData* r = m_runtimeData;
    const bool repeat = kind == MultiplyPasses::Repeat, passCounter = kind == MultiplyPasses::LoopCounted;
    if (!r || !m_hasMode || (!repeat && m_settings.maxDoIterations)) return false;
    if (modeSrBit(17) || modeSrBit(20)) return false;  // SA, SM
    const std::optional<MultiplyTaps> taps = repeat ? multiplyTapsOf(m_dsp, repeatedPc, 1, 1)
                                                    : multiplyTapsOf(m_dsp, m_blockStart, r->info.instructions,
                                                                     r->info.words);
    if (!taps) return false;
    const uint32_t acc = taps->acc, s1 = taps->s1, s2 = taps->s2, dx = taps->dx, dy = taps->dy, rx = taps->rx,
                   ry = taps->ry, perPass = taps->perPass;
    const bool negate = taps->negate, accumulate = taps->accumulate;

    // where the head holds what the passes use: all of it in general-purpose registers, and no
    // copy of the whole X or Y or of an accumulator that the passes would leave stale
    auto gpAtHead = [&](uint32_t s) { return head.gp[s] >= 0 ? x86::gpq(static_cast<uint32_t>(head.gp[s])) : x86::Gpq(); };
    for (uint32_t s : {slot::X, slot::Y, slot::ACopy, slot::BCopy})
        if (head.gp[s] >= 0 || head.xmm[s] >= 0) return false;
    const uint32_t accSlot = slot::alu(acc);
    const uint32_t needed[] = {accSlot, s1, s2, dx, dy, slot::r(rx), slot::r(ry), slot::LC};
    for (uint32_t s : needed)
        if (!gpAtHead(s).isValid()) return false;
    // SR (for L) in a general-purpose register, or where no host register holds it, in DspRegs
    if (head.gp[slot::SR] < 0 && head.xmm[slot::SR] >= 0) return false;

    const Memory& memory = m_dsp.memory;
    const int32_t linear = static_cast<int32_t>(jitMode::Linear), modulo = static_cast<int32_t>(jitMode::Modulo);
    const int32_t classX = getModeClass(rx), classY = getModeClass(ry);
    if ((classX != linear && classX != modulo) || (classY != linear && classY != modulo)) return false;
    // both areas read straight from their arrays (no bridge to P's)
    for (EMemArea area : {MemArea_X, MemArea_Y})
        if (!memory.hasMemoryBuffer() && memory.getBridgedMemoryAddress() < memory.size(area)) return false;
    // the host address of X:0 as a register and a displacement, and Y's from it
    const uint32_t* baseX = memory.base(MemArea_X);
    const uint32_t* baseY = memory.base(MemArea_Y);
    x86::Gpq baseReg = g_regs;
    int64_t dispX = reinterpret_cast<intptr_t>(baseX) - reinterpret_cast<intptr_t>(regsAddress());
    bool loadBase = false;
    if (m_memoryBase.isValid() && m_memoryBasePtr == baseX) {
        baseReg = m_memoryBase;
        dispX = 0;
    } else if (repeat && !fitsInt32(dispX - 1)) {
        // a REP's block has no register of its own for X:0: a cache register that the head
        // leaves free holds it for the passes (nothing else is live at the REP's head)
        for (const x86::Gpq& g : hostAbi::g_cacheGps) {
            if (std::find(head.gp.begin(), head.gp.end(), static_cast<int8_t>(g.id())) != head.gp.end()) continue;
            baseReg = g;
            dispX = 0;
            loadBase = true;
            break;
        }
    }
    const int64_t dispY = dispX + (reinterpret_cast<intptr_t>(baseY) - reinterpret_cast<intptr_t>(baseX));
    // (the displacements take the byte below the word, and a word index of up to 24 bits)
    if (!fitsInt32(dispX - 1) || !fitsInt32(dispY - 1) || !fitsInt32(dispX + 0x4000000) ||
        !fitsInt32(dispY + 0x4000000))
        return false;
    // The byte below X:0 belongs to P's array in the flat layout; the mapped layout has nothing
    // there. Below Y:0 lies the end of X in both.
    const bool lowestXReadable = !memory.hasMemoryBuffer();

    const x86::Gpq accReg = gpAtHead(accSlot), lc = gpAtHead(slot::LC), sr = gpAtHead(slot::SR);
    const x86::Gpq rX = gpAtHead(slot::r(rx)), rY = gpAtHead(slot::r(ry));
    const x86::Gpq regS1 = gpAtHead(s1), regS2 = gpAtHead(s2), regDx = gpAtHead(dx), regDy = gpAtHead(dy);
    // the registers of the passes: P (the passes left to run), the pass index (-n up to 0 in a
    // stretch of n), and per side the address base of the stretch
    const x86::Gpq passes = x86::rax, index = g_scratchGps[2];
    const x86::Gpq sideReg[2] = {g_scratchGps[0], g_scratchGps[1]};
    const x86::Gpq product = x86::rcx;

    // (a modulo register's buffer is found with 24-bit addresses only)
    const uint32_t addressMask = m_regFile.addressMask(true);
    if (addressMask != g_mask24 && (classX == modulo || classY == modulo)) return false;
    auto& a = asm_();
    asmjit::BaseNode* const end = a.cursor();
    asmjit::LabelNode* headNode = nullptr;
    if (a.labelNodeOf(&headNode, loopHead) != asmjit::kErrorOk || !headNode || !headNode->prev()) return false;
    a.setCursor(headNode->prev());
    for (const x86::Gpq& g : g_scratchGps) m_stack.addUsed(g);

    const asmjit::Label skip = a.newLabel(), passHead = a.newLabel(), overflowed = a.newLabel(),
                        afterAccumulate = a.newLabel();
    const asmjit::Label wrapped[2] = {a.newLabel(), a.newLabel()}, wrapDone[2] = {a.newLabel(), a.newLabel()};
    // P = LC - 1 - the pass limit: the passes that the general loop would jump back from; a
    // REP's: LC - 1 (it runs all its copies in one go)
    a.mov(passes.r32(), lc.r32());
    if (!repeat) a.sub(passes.r32(), x86::dword_ptr(g_regs, off::dspLoopPassLimit));
    a.sub(passes.r32(), 1);
    a.cmp(passes.r32(), g_minPasses);
    a.jl(skip);
    if (loadBase) {
        m_stack.addUsed(baseReg);
        a.mov(baseReg, asmjit::imm(reinterpret_cast<uint64_t>(baseX)));
    }
    // a body of several taps: from here on `passes` counts taps (the body's passes in the index)
    if (perPass > 1) {
        a.mov(index.r32(), passes.r32());
        a.imul(passes.r32(), passes.r32(), perPass);
    }
    struct Side {
        x86::Gpq r;
        uint32_t n;
        EMemArea area;
        bool isModulo;
        int64_t disp;
    };
    const Side sides[2] = {{rX, rx, MemArea_X, classX == modulo, dispX}, {rY, ry, MemArea_Y, classY == modulo, dispY}};
    // A modulo register's buffer: its base (Rn & ~mask), and its top (the base + Mn).
    auto bufferBase = [&](const x86::Gpd& dst, const Side& s) {
        a.mov(dst, x86::dword_ptr(g_regs, off::moduloMask(s.n)));
        a.not_(dst);
        a.and_(dst, s.r.r32());
    };
    auto addModifier = [&](const x86::Gpd& dst, const Side& s) { a.add(dst, x86::dword_ptr(g_regs, off::m(s.n))); };
    auto bufferTop = [&](const x86::Gpd& dst, const Side& s) {
        bufferBase(dst, s);
        addModifier(dst, s);
    };
    for (uint32_t i = 0; i < 2; ++i) {
        const Side& s = sides[i];
        const uint32_t size = memory.size(s.area);
        const bool lowestReadable = s.area == MemArea_Y || lowestXReadable;
        const x86::Gpd t = sideReg[i].r32();
        if (s.isModulo) {
            // top = the buffer's base + Mn; the register must lie in its buffer, the top in the
            // area (and the base above 0 where the byte below X:0 cannot be read)
            bufferBase(t, s);
            if (!lowestReadable) {
                a.test(t, t);
                a.jz(skip);
            }
            addModifier(t, s);
            a.cmp(s.r.r32(), t);
            a.ja(skip);
            a.cmp(t, size);
            a.jae(skip);
        } else {
            // Rn + P stays below the area's end and the address mask (no wrap in the passes)
            if (!lowestReadable) {
                a.test(s.r.r32(), s.r.r32());
                a.jz(skip);
            }
            a.lea(t, x86::ptr(s.r, passes));
            a.cmp(t, std::min(size, addressMask));
            a.ja(skip);
        }
    }
    // The passes made: LC moves on now (nothing in the passes reads it).
    a.sub(lc.r32(), (perPass > 1 ? index : passes).r32());
    if (passCounter) {
        // (the general loop's passes are counted as they are made)
        a.movd(hostAbi::g_scratchXmm, (perPass > 1 ? index : passes).r32());
        a.paddq(hostAbi::g_passCount, hostAbi::g_scratchXmm);
    }
    // the passes' forms
    const x86::Gpq dataRegs[] = {regS1, regS2, regDx, regDy};
    std::vector<uint32_t> converted;
    for (const x86::Gpq& d : dataRegs) {
        if (std::find(converted.begin(), converted.end(), d.id()) != converted.end()) continue;
        converted.push_back(d.id());
        a.shl(d.r32(), 8);
        a.movsxd(d, d.r32());
    }
    // The passes run in stretches that end where a modulo register wraps (or all of them in one
    // where none does), its buffer's top being (Rn & ~mask) + Mn. At a stretch's start the index
    // counts its passes (n), the address registers move on by n and each side's base is set so
    // that [base + index * 4] is the pass's word less a byte as the index goes from -n up to 0.
    const x86::Gpq remaining = passes;
    const asmjit::Label stretch = a.newLabel();
    a.bind(stretch);
    a.mov(index.r32(), remaining.r32());
    for (const Side& s : sides) {
        if (!s.isModulo) continue;
        bufferTop(product.r32(), s);
        a.sub(product.r32(), s.r.r32());
        a.inc(product.r32());  // the passes up to and including the top
        a.cmp(index.r32(), product.r32());
        a.cmova(index.r32(), product.r32());
    }
    a.sub(remaining.r32(), index.r32());
    for (uint32_t i = 0; i < 2; ++i) {
        const Side& s = sides[i];
        const x86::Gpq base = sideReg[i];
        a.lea(base, x86::ptr(baseReg, s.r, 2, static_cast<int32_t>(s.disp - 1)));
        a.lea(base, x86::ptr(base, index, 2));
        if (s.isModulo) {
            bufferTop(product.r32(), s);
            a.add(s.r.r32(), index.r32());
            a.cmp(s.r.r32(), product.r32());
            a.ja(wrapped[i]);
            a.bind(wrapDone[i]);
        } else {
            a.add(s.r.r32(), index.r32());
        }
    }
    a.neg(index);
    a.align(asmjit::AlignMode::kCode, 16);
    a.bind(passHead);
    // the product of the old operands, in a source that the loads replace where there is one
    // (an MPY's product is replaced by the next pass's: the last pass, in the general body,
    // makes the one that stays)
    if (accumulate) {
        x86::Gpq p, q;
        if (regS1.id() == regDx.id() || regS1.id() == regDy.id()) {
            p = regS1;
            q = regS2;
        } else if (regS2.id() == regDx.id() || regS2.id() == regDy.id()) {
            p = regS2;
            q = regS1;
        } else {
            a.mov(product, regS1);
            p = product;
            q = regS2;
        }
        a.imul(p, q);
        a.sar(p, 7);
        negate ? a.sub(accReg, p) : a.add(accReg, p);
        a.jo(overflowed);
        a.bind(afterAccumulate);
    }
    a.movsxd(regDx, x86::dword_ptr(sideReg[0], index, 2));
    a.movsxd(regDy, x86::dword_ptr(sideReg[1], index, 2));
    a.inc(index);
    a.jnz(passHead);
    a.test(remaining.r32(), remaining.r32());
    a.jnz(stretch);
    // back to the head's forms
    for (uint32_t id : converted) a.shr(x86::gpd(id), 8);
    a.bind(skip);
    a.setCursor(end);

    deferredCode.push_back([this, accumulate, overflowed, afterAccumulate, sr, wrapped, wrapDone, sides] {
        auto& a = asm_();
        if (accumulate) {
            a.bind(overflowed);
            if (sr.isValid())
                a.or_(x86::gpb(sr.id()), SR_L);
            else
                a.or_(x86::byte_ptr(g_regs, off::sr), SR_L);
            a.jmp(afterAccumulate);
        }
        for (uint32_t i = 0; i < 2; ++i) {
            if (!sides[i].isModulo) continue;
            // one past the top at a stretch's end: back to the buffer's base
            a.bind(wrapped[i]);
            a.sub(sides[i].r.r32(), x86::dword_ptr(g_regs, off::moduloSize(sides[i].n)));
            a.jmp(wrapDone[i]);
        }
    });
    return true;
}
}  // namespace dsp56k

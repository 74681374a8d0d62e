// The stretches of a loop's passes (loop_passes.h): their entry before the loop's head, their
// passes, and the way back to the head's registers.
//
// At the entry, where enough passes are left, every register the head holds is stored, the
// call works the stretch out, the stretch's registers are loaded, its passes run, its values
// are stored and the head's registers loaded again. In the passes:
//   - X0, X1, Y0 and Y1 are held sign-extended and shifted left by 8 (the dword at a word's host
//     address less one byte, read with movsxd, is that form, and the same dword written stores
//     the word: the byte below is the word before's top byte, 0 both times); A and B as in
//     DspRegs;
//   - an address register is a host pointer: one indexed by the pass (its step a constant of
//     1, 2, 4 or 8 words, all in the direction the pass index counts), at the value after the
//     stretch, or one that each update by Nn moves, at the value at the stretch's start; the
//     constant parts of the updates are in the accesses' displacements and move a pointer once a
//     pass;
//   - the instruction's parts in the order that gives the parallel semantics: the stores and the
//     value of a register-to-register part (from the registers as they are at its start), the
//     ALU part, the loads and the register part's write;
//   - the product of a MAC lands in a source that the instruction's moves replace, where there
//     is one (else in a temporary); an overflow sets L out of line, unless the plan's bounds
//     rule overflows out (then the entry keeps the stretch to the passes they hold for); a move
//     of an accumulator takes its path of limiting and S out of line where its top eleven bits
//     are not all equal;
//   - a body of up to four instructions runs in two or four copies a turn of the host loop;
//   - a body of one MAC over two loaded words, where no overflow can happen in the stretch, sums
//     its products eight at a time where the host has AVX2 (emitSumOfProducts).

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/host_abi.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/loop_passes.h"

namespace dsp56k {
namespace off = jitOffsets;
using namespace loopPasses;

namespace {
constexpr uint32_t g_minPasses = 4;
constexpr uint8_t g_srL = 0x40, g_srS = 0x80;

// The registers the passes may use (all but rbx and rsp: the head's are stored before them).
const x86::Gpq g_pool[] = {x86::rax, x86::rcx, x86::rdx, x86::rsi, x86::rdi, x86::rbp, x86::r8,
                           x86::r9,  x86::r10, x86::r11, x86::r12, x86::r13, x86::r14, x86::r15};

bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

class PassEmitter {
public:
    PassEmitter(JitBlock& block, const Body& body, Plan& plan, bool roundsTwosComplement, const JitHostFeatures& host)
        : m_block(block), m_a(block.asm_()), m_body(body), m_plan(plan), m_rm(roundsTwosComplement), m_bmi(host.bmi),
          m_bmi2(host.bmi2), m_avx2(host.avx2) {
        // short bodies in copies, that the index and the pointers' steps come once for several
        // passes
        const size_t n = body.instructions.size();
        m_copies = n <= 2 ? 4 : n <= 4 ? 2 : 1;
    }

    // The host registers of the passes; false where they do not suffice.
    bool allocate() {
        const uint32_t used = m_body.read | m_body.written;
        for (uint32_t v = 0; v < ValueCount; ++v)
            if (used & (1u << v)) m_value[v] = take();
        m_index = take();
        for (size_t j = 0; j < m_plan.registers.size(); ++j)
            if (m_plan.registers[j].pointer) m_pointer[j] = take();
        if (m_body.rounds) m_high = take();
        m_t0 = take();
        if (m_vector) {
            m_q1 = take();
            m_q2 = take();
            m_offset = take();
            m_bytes = take();
        }
        bool copies = false, whole = false;
        for (const Step& i : m_body.instructions) {
            for (const DataMove& m : i.moves) copies |= m.kind == DataMove::Copy;
            whole |= i.alu.source == XWhole || i.alu.source == YWhole;
        }
        if (copies) m_t1 = take();
        if (whole) m_t2 = take();
        // (BEXTR's control, where a register is left: else two instructions do its work)
        if (m_body.movesAccumulator && m_bmi && !m_short && m_next < std::size(g_pool)) m_extract = take();
        return !m_short;
    }

    // The direction of the pass index: up (from -4S to 0) where more indexed registers count up
    // than down; a register indexed the other way is moved instead. Then whether the body takes
    // the sum of products form (which needs the direction and the indexed registers).
    void chooseDirection() {
        int up = 0, down = 0;
        for (const Plan::Register& r : m_plan.registers)
            if (r.indexed) (r.step.c > 0 ? up : down) += 1;
        m_up = up >= down;
        for (Plan::Register& r : m_plan.registers)
            if (r.indexed && (r.step.c > 0) != m_up) r.indexed = false;
        for (Plan::Register& r : m_plan.registers) r.stepRead = false;
        for (const Step& i : m_body.instructions)
            for (const std::vector<Update>* list : {&i.before, &i.after})
                for (const Update& u : *list) {
                    Plan::Register& r = m_plan.registers[u.plan];
                    if (u.k != 0 && r.pointer && !r.indexed) r.stepRead = true;
                }
        m_vector = vectorShape();
    }

    // Every displacement fits, in every copy (checked before any code is emitted).
    bool displacementsFit() const {
        for (const Access& a : m_body.accesses) {
            const Plan::Register& r = m_plan.registers[a.plan];
            for (uint32_t j = 0; j < m_copies; ++j) {
                const int64_t d = areaDisp(r, a.area) + 4 * (static_cast<int64_t>(a.at.c) + static_cast<int64_t>(j) * r.step.c);
                if (!fits32(d - 64) || !fits32(d + 64)) return false;
            }
        }
        return true;
    }

    void markUsed() {
        for (const x86::Gpq& g : m_taken) m_block.stack().addUsed(g);
    }

    // The stretch's registers from DspRegs and DSP::loopPasses, the index at -4S (or 4S).
    void emitLoad() {
        auto& a = m_a;
        for (uint32_t v = 0; v < ValueCount; ++v) {
            const x86::Gpq r = m_value[v];
            if (!r.isValid()) continue;
            switch (v) {
                case X0:
                case Y0:
                    a.mov(r.r32(), x86::dword_ptr(x86::rbx, v == X0 ? off::x : off::y));
                    a.shl(r.r32(), 8);
                    a.movsxd(r, r.r32());
                    break;
                case X1:
                case Y1:
                    a.movsxd(r, x86::dword_ptr(x86::rbx, (v == X1 ? off::x : off::y) + 2));
                    a.and_(r, -256);
                    break;
                default: a.mov(r, x86::qword_ptr(x86::rbx, v == A ? off::a : off::b)); break;
            }
        }
        for (size_t j = 0; j < m_plan.registers.size(); ++j)
            if (m_pointer[j].isValid())
                a.mov(m_pointer[j], x86::qword_ptr(x86::rbx, off::loopPassesPointer(static_cast<uint32_t>(j))));
        // (BEXTR's start and length: A1's bits)
        if (m_extract.isValid()) a.mov(m_extract.r32(), 32 | (24 << 8));
        if (m_high.isValid()) a.mov(m_high, asmjit::imm(~uint64_t(0xFFFFFFFF)));
        a.mov(m_index, x86::qword_ptr(x86::rbx, off::loopPassesPasses));
    }

    // The values the passes wrote, back into DspRegs (the index is free by then).
    void emitStore() {
        auto& a = m_a;
        const uint32_t w = m_body.written;
        const x86::Gpq t = m_index;
        for (const auto& [lo, hi, field] : {std::tuple{X0, X1, off::x}, std::tuple{Y0, Y1, off::y}}) {
            if (!(w & ((1u << lo) | (1u << hi)))) continue;
            // a word the passes do not hold is DspRegs' own
            if (m_value[hi].isValid()) {
                a.mov(m_t0.r32(), m_value[hi].r32());
                a.shr(m_t0.r32(), 8);
                a.shl(m_t0, 24);
            } else {
                a.mov(m_t0, x86::qword_ptr(x86::rbx, field));
                a.shr(m_t0, 24);
                a.shl(m_t0, 24);
            }
            if (m_value[lo].isValid()) {
                a.mov(t.r32(), m_value[lo].r32());
                a.shr(t.r32(), 8);
            } else {
                a.mov(t.r32(), x86::dword_ptr(x86::rbx, field));
                a.and_(t.r32(), 0xFFFFFF);
            }
            a.or_(m_t0, t);
            a.mov(x86::qword_ptr(x86::rbx, field), m_t0);
        }
        for (uint8_t v : {A, B})
            if (w & (1u << v)) a.mov(x86::qword_ptr(x86::rbx, v == A ? off::a : off::b), m_value[v]);
    }

    // The passes: the body in m_copies copies a turn (a pass each), then the pointers that the
    // updates move and the index. With the passes in the index register (emitLoad), the first
    // pass is copy (copies - passes mod copies) mod copies's: the index starts as many passes
    // further out, the moved pointers as many passes back.
    void emitPasses() {
        if (m_vector) {
            emitSumOfProducts();
            return;
        }
        auto& a = m_a;
        std::vector<asmjit::Label> copy(m_copies);
        for (asmjit::Label& l : copy) l = a.newLabel();
        const x86::Gpq first = m_t0;
        if (m_copies > 1) {
            a.mov(first, m_index);
            a.neg(first);
            a.and_(first, static_cast<int32_t>(m_copies - 1));
            a.add(m_index, first);
        }
        a.shl(m_index, 2);
        if (m_up) a.neg(m_index);
        bool moved = false;
        for (const Plan::Register& r : m_plan.registers) moved |= movedByItsStep(r);
        std::vector<std::pair<uint32_t, asmjit::Label>> backs;
        for (uint32_t c = 1; c < m_copies; ++c) {
            a.cmp(first, static_cast<int32_t>(c));
            if (!moved) {
                a.je(copy[c]);
                continue;
            }
            backs.push_back({c, a.newLabel()});
            a.je(backs.back().second);
        }
        if (!backs.empty()) {
            a.jmp(copy[0]);
            for (const auto& [c, label] : backs) {
                a.bind(label);
                for (size_t j = 0; j < m_plan.registers.size(); ++j)
                    if (movedByItsStep(m_plan.registers[j]))
                        a.sub(m_pointer[j], 4 * static_cast<int32_t>(c) * m_plan.registers[j].step.c);
                a.jmp(copy[c]);
            }
        }
        a.align(asmjit::AlignMode::kCode, 16);
        for (m_copy = 0; m_copy < m_copies; ++m_copy) {
            a.bind(copy[m_copy]);
            for (const Step& i : m_body.instructions) instruction(i);
        }
        // the constant part of a turn's step, for the pointers that the updates move
        for (size_t j = 0; j < m_plan.registers.size(); ++j)
            if (movedByItsStep(m_plan.registers[j]))
                a.add(m_pointer[j], 4 * static_cast<int32_t>(m_copies) * m_plan.registers[j].step.c);
        a.add(m_index, (m_up ? 4 : -4) * static_cast<int32_t>(m_copies));
        a.jnz(copy[0]);
    }

private:
    // A body of one MAC whose two sources its two moves load, from two pointers indexed by the
    // pass that step one word up, with no overflow possible in the stretch (the plan's bounds):
    // D +/- the sum of the products of the pairs of words. The sum is exact in any order (integer
    // products and sums, none of which overflows), so the products are summed eight at a time.
    bool vectorShape() const {
        if (!m_avx2 || !m_plan.noOverflow || !m_up || m_body.instructions.size() != 1 || m_body.rounds ||
            m_body.movesAccumulator)
            return false;
        const Step& i = m_body.instructions[0];
        const Alu& u = i.alu;
        if (u.op != Alu::Multiply || !u.accumulate || u.round || u.s1 == u.s2 || !isAccumulator(u.d) ||
            isAccumulator(u.s1) || isAccumulator(u.s2))
            return false;
        if (i.moves.size() != 2 || !i.before.empty()) return false;
        bool loaded1 = false, loaded2 = false;
        for (const DataMove& m : i.moves) {
            if (m.kind != DataMove::Load) return false;
            const Plan::Register& r = m_plan.registers[m_body.accesses[m.access].plan];
            // (an indexed register's step has no part by Nn)
            if (!r.pointer || !r.indexed || r.step.c != 1) return false;
            loaded1 |= m.value == u.s1;
            loaded2 |= m.value == u.s2;
        }
        if (!loaded1 || !loaded2) return false;
        for (const Update& up : i.after)
            if (up.k != 0) return false;
        for (const Plan::Register& r : m_plan.registers)
            if (r.pointer && !r.indexed) return false;
        const uint32_t used = (1u << u.s1) | (1u << u.s2) | (1u << u.d);
        return m_body.read == used && m_body.written == used;
    }

    // The passes of vectorShape's body: the first pass's product from the registers, the products
    // of words 0 to S - 2 (the sources that passes 1 to S - 1 multiply) eight at a time and the
    // rest one at a time, and the sources as the last pass loads them, word S - 1.
    void emitSumOfProducts() {
        auto& a = m_a;
        const Step& i = m_body.instructions[0];
        const Alu& u = i.alu;
        const DataMove& m1 = i.moves[0].value == u.s1 ? i.moves[0] : i.moves[1];
        const DataMove& m2 = &m1 == &i.moves[0] ? i.moves[1] : i.moves[0];
        const Access& acc1 = m_body.accesses[m1.access];
        const Access& acc2 = m_body.accesses[m2.access];
        const x86::Gpq d = m_value[u.d], s1 = m_value[u.s1], s2 = m_value[u.s2];
        auto addTo = [&](const x86::Gpq& v) { u.negate ? a.sub(d, v) : a.add(d, v); };
        // the dword at word 0 less a byte, and at word 0 itself (the access's offset included)
        auto disp = [&](const Access& acc) {
            const Plan::Register& r = m_plan.registers[acc.plan];
            return static_cast<int32_t>(areaDisp(r, acc.area) + 4 * static_cast<int64_t>(acc.at.c));
        };
        const int32_t d1 = disp(acc1), d2 = disp(acc2);
        // the first pass
        a.mov(m_t0, s1);
        a.imul(m_t0, s2);
        a.sar(m_t0, 7);
        addTo(m_t0);
        // word 0's pointers: each pointer is at the word after the stretch, S words on
        a.lea(m_bytes, x86::ptr(m_index, -1));
        a.shl(m_bytes, 2);
        a.mov(m_t0, m_index);
        a.shl(m_t0, 2);
        a.mov(m_q1, m_pointer[acc1.plan]);
        a.sub(m_q1, m_t0);
        a.mov(m_q2, m_pointer[acc2.plan]);
        a.sub(m_q2, m_t0);
        // eight words a turn: the words sign-extended in the dwords, the products of the even
        // and of the odd dwords in the qwords of two sums
        const x86::Ymm sumEven = x86::ymm1, sumOdd = x86::ymm2, w1 = x86::ymm3, w2 = x86::ymm4, p = x86::ymm5;
        const asmjit::Label turn = a.newLabel(), summed = a.newLabel(), rest = a.newLabel(), done = a.newLabel();
        a.vpxor(sumEven, sumEven, sumEven);
        a.vpxor(sumOdd, sumOdd, sumOdd);
        a.xor_(m_offset.r32(), m_offset.r32());
        a.mov(m_t0, m_bytes);
        a.and_(m_t0, -32);
        a.jz(summed);
        a.bind(turn);
        a.vmovdqu(w1, x86::ymmword_ptr(m_q1, m_offset, 0, d1 + 1));
        a.vmovdqu(w2, x86::ymmword_ptr(m_q2, m_offset, 0, d2 + 1));
        a.vpslld(w1, w1, 8);
        a.vpsrad(w1, w1, 8);
        a.vpslld(w2, w2, 8);
        a.vpsrad(w2, w2, 8);
        a.vpmuldq(p, w1, w2);
        a.vpaddq(sumEven, sumEven, p);
        a.vpsrlq(w1, w1, 32);
        a.vpsrlq(w2, w2, 32);
        a.vpmuldq(p, w1, w2);
        a.vpaddq(sumOdd, sumOdd, p);
        a.add(m_offset, 32);
        a.cmp(m_offset, m_t0);
        a.jb(turn);
        a.bind(summed);
        a.vpaddq(sumEven, sumEven, sumOdd);
        a.vextracti128(sumOdd.xmm(), sumEven, 1);
        a.vpaddq(sumEven.xmm(), sumEven.xmm(), sumOdd.xmm());
        a.vpshufd(sumOdd.xmm(), sumEven.xmm(), 0x4E);
        a.vpaddq(sumEven.xmm(), sumEven.xmm(), sumOdd.xmm());
        a.vmovq(m_t0, sumEven.xmm());
        a.vzeroupper();
        // (a product of two words is the held form's product shifted right by 9)
        a.shl(m_t0, 9);
        addTo(m_t0);
        // the rest one at a time, in the held form (the sources are free until the last load)
        a.cmp(m_offset, m_bytes);
        a.jae(done);
        a.bind(rest);
        a.movsxd(s1, x86::dword_ptr(m_q1, m_offset, 0, d1));
        a.movsxd(s2, x86::dword_ptr(m_q2, m_offset, 0, d2));
        a.imul(s1, s2);
        a.sar(s1, 7);
        addTo(s1);
        a.add(m_offset, 4);
        a.cmp(m_offset, m_bytes);
        a.jb(rest);
        a.bind(done);
        // the sources as the last pass loads them
        a.movsxd(s1, x86::dword_ptr(m_q1, m_bytes, 0, d1));
        a.movsxd(s2, x86::dword_ptr(m_q2, m_bytes, 0, d2));
    }

    x86::Gpq take() {
        if (m_next >= std::size(g_pool)) {
            m_short = true;
            return x86::rax;
        }
        m_taken.push_back(g_pool[m_next]);
        return g_pool[m_next++];
    }

    // A pointer that the updates move, with a constant part in a pass's step.
    static bool movedByItsStep(const Plan::Register& r) { return r.pointer && !r.indexed && r.step.c != 0; }

    // Y's words from X's pointer (or the other way), in bytes.
    int64_t areaDisp(const Plan::Register& r, uint8_t area) const {
        return static_cast<int64_t>(m_plan.areaBase[area]) - static_cast<int64_t>(m_plan.areaBase[r.pointerArea]);
    }

    // The dword at the access's word less one byte (aligned: the word itself), in the copy
    // being emitted (its passes' constant steps further on).
    x86::Mem operand(const Access& acc, bool aligned) const {
        const Plan::Register& r = m_plan.registers[acc.plan];
        const int64_t disp = areaDisp(r, acc.area) + 4 * (static_cast<int64_t>(acc.at.c) + static_cast<int64_t>(m_copy) * r.step.c) +
                             (aligned ? 1 : 0);
        if (r.indexed) {
            // (an indexed register's step is 1, 2, 4 or 8 words either way)
            const uint32_t shift = static_cast<uint32_t>(scaleShift(std::abs(r.step.c)));
            return x86::dword_ptr(m_pointer[acc.plan], m_index, shift, static_cast<int32_t>(disp));
        }
        // a moved pointer: at the pass's start value and the updates by Nn made so far
        return x86::dword_ptr(m_pointer[acc.plan], static_cast<int32_t>(disp));
    }

    void instruction(const Step& i) {
        auto& a = m_a;
        // 1. stores, and the value of a register-to-register part, from the registers as the
        // instruction finds them
        for (const DataMove& m : i.moves) {
            if (m.kind == DataMove::Store) store(m);
            if (m.kind == DataMove::Copy) copyValue(m);
        }
        // 2. the ALU part
        alu(i);
        // 3. loads and the register part's write
        for (const DataMove& m : i.moves) {
            if (m.kind == DataMove::Load) load(m);
            if (m.kind == DataMove::Copy) a.mov(m_value[m.value], m_t1);
        }
        // 4. the updates: by Nn they move a pointer (a constant one is in the offsets)
        for (const std::vector<Update>* list : {&i.before, &i.after})
            for (const Update& u : *list) {
                const Plan::Register& r = m_plan.registers[u.plan];
                if (u.k != 0 && r.pointer && !r.indexed) {
                    const x86::Mem step = x86::qword_ptr(x86::rbx, off::loopPassesStep(u.plan));
                    u.k > 0 ? a.add(m_pointer[u.plan], step) : a.sub(m_pointer[u.plan], step);
                }
            }
    }

    bool isAccumulator(uint8_t v) const { return v == A || v == B; }

    // Jumps out of line to `slow` unless the accumulator's bits 63-53 are all equal (no
    // limiting, S unchanged): then, and only then, the accumulator times 2^10 fits 64 bits.
    void accumulatorTest(const x86::Gpq& acc, const x86::Gpq& t, const asmjit::Label& slow) {
        auto& a = m_a;
        a.imul(t, acc, 1 << 10);
        a.jo(slow);
    }

    // Out of line: S where the accumulator's bits 54 and 53 differ; t32 = its word limited (L
    // where it is), then converted by `form` and back to `back`. (The deferred code runs after
    // this object is gone: it captures what it emits with.)
    void accumulatorSlowPath(const asmjit::Label& slow, const asmjit::Label& back, const x86::Gpq& acc,
                             const x86::Gpq& t, int form) {
        JitEmitter* const e = &m_a;
        m_block.deferredCode.push_back([e, slow, back, acc, t, form] {
            JitEmitter& a = *e;
            a.bind(slow);
            const asmjit::Label noS = a.newLabel(), limited = a.newLabel(), formed = a.newLabel();
            a.mov(t, acc);
            a.add(t, t);
            a.xor_(t, acc);
            a.bt(t, 54);
            a.jnc(noS);
            a.or_(x86::byte_ptr(x86::rbx, off::sr), g_srS);
            a.bind(noS);
            a.mov(t, acc);
            a.sar(t, 55);
            a.inc(t);
            a.cmp(t, 1);
            a.ja(limited);
            a.mov(t, acc);
            a.shr(t, 32);
            a.and_(t.r32(), 0xFFFFFF);
            a.jmp(formed);
            a.bind(limited);
            a.or_(x86::byte_ptr(x86::rbx, off::sr), g_srL);
            a.mov(t.r32(), 0x7FFFFF);
            a.test(acc, acc);
            a.jns(formed);
            a.mov(t.r32(), 0x800000);
            a.bind(formed);
            // the word as a store's (0), a data register's form (1) or an accumulator's (2)
            if (form != 0) {
                a.shl(t.r32(), 8);
                a.movsxd(t, t.r32());
                if (form == 2) a.shl(t, 24);
            }
            a.jmp(back);
        });
    }

    void store(const DataMove& m) {
        auto& a = m_a;
        const Access& acc = m_body.accesses[m.access];
        if (!isAccumulator(m.value)) {
            a.mov(operand(acc, false), m_value[m.value].r32());
            return;
        }
        const x86::Gpq s = m_value[m.value];
        const asmjit::Label slow = a.newLabel(), back = a.newLabel();
        accumulatorTest(s, m_t0, slow);
        if (m_extract.isValid()) {
            a.bextr(m_t0, s, m_extract);
        } else if (m_bmi2) {
            a.rorx(m_t0, s, 32);
            a.and_(m_t0.r32(), 0xFFFFFF);
        } else {
            a.mov(m_t0, s);
            a.shr(m_t0, 32);
            a.and_(m_t0.r32(), 0xFFFFFF);
        }
        a.bind(back);
        accumulatorSlowPath(slow, back, s, m_t0, 0);
        a.mov(operand(acc, true), m_t0.r32());
    }

    void copyValue(const DataMove& m) {
        auto& a = m_a;
        const x86::Gpq s = m_value[m.source];
        const bool toAcc = isAccumulator(m.value);
        if (!isAccumulator(m.source)) {
            a.mov(m_t1, s);
            if (toAcc) a.shl(m_t1, 24);
            return;
        }
        const asmjit::Label slow = a.newLabel(), back = a.newLabel();
        accumulatorTest(s, m_t1, slow);
        a.mov(m_t1, s);
        if (toAcc) {
            // A2:A1 with A0 cleared (the word as A1, sign-extended)
            a.shr(m_t1, 32);
            a.shl(m_t1, 32);
        } else {
            a.sar(m_t1, 24);
            a.and_(m_t1, -256);
        }
        a.bind(back);
        accumulatorSlowPath(slow, back, s, m_t1, toAcc ? 2 : 1);
    }

    void load(const DataMove& m) {
        auto& a = m_a;
        const x86::Gpq d = m_value[m.value];
        a.movsxd(d, operand(m_body.accesses[m.access], false));
        if (isAccumulator(m.value)) a.shl(d, 24);
    }

    // L out of line after an overflow (none where the plan's bounds hold in the stretch).
    void overflowSetsL() {
        auto& a = m_a;
        if (m_plan.noOverflow) return;
        const asmjit::Label over = a.newLabel(), back = a.newLabel();
        a.jo(over);
        a.bind(back);
        JitEmitter* const e = &m_a;
        m_block.deferredCode.push_back([e, over, back] {
            e->bind(over);
            e->or_(x86::byte_ptr(x86::rbx, off::sr), g_srL);
            e->jmp(back);
        });
    }

    // Whether instruction i's ALU part or a later one's of the pass reads v.
    static bool reads(const Step& i, uint8_t v) {
        for (const DataMove& m : i.moves)
            if ((m.kind == DataMove::Store && m.value == v) || (m.kind == DataMove::Copy && m.source == v)) return true;
        const Alu& u = i.alu;
        switch (u.op) {
            case Alu::Multiply: return u.s1 == v || u.s2 == v || (u.accumulate && u.d == v);
            case Alu::Add:
            case Alu::Subtract:
            case Alu::Transfer:
                if (u.op != Alu::Transfer && u.d == v) return true;
                if (u.source == XWhole) return v == X0 || v == X1;
                if (u.source == YWhole) return v == Y0 || v == Y1;
                return u.source == v;
            case Alu::ShiftLeft:
            case Alu::ShiftRight: return u.d == v;
            default: return false;
        }
    }

    // Whether a move writes v, after instruction `at`'s ALU part, before anything reads it
    // again in the pass: its value after that ALU part is then never seen.
    bool overwrittenUnread(size_t at, uint8_t v) const {
        const std::vector<Step>& body = m_body.instructions;
        auto writes = [&](const Step& i) {
            for (const DataMove& m : i.moves)
                if (m.kind != DataMove::Store && m.value == v) return true;
            return false;
        };
        if (writes(body[at])) return true;
        for (size_t j = at + 1; j < body.size(); ++j) {
            if (reads(body[j], v)) return false;
            if (writes(body[j])) return true;
        }
        return false;
    }

    // The source of ADD, SUB or TFR in the accumulator layout: its register, or t0 made from it.
    x86::Gpq sourceValue(uint8_t source) {
        auto& a = m_a;
        if (isAccumulator(source)) return m_value[source];
        if (source == XWhole || source == YWhole) {
            const x86::Gpq hi = m_value[source == XWhole ? X1 : Y1], lo = m_value[source == XWhole ? X0 : Y0];
            // the 48 bits sign-extended, shifted by 8: the high word's form by 24, the low
            // word's bits as they are (zero-extended)
            a.mov(m_t0, hi);
            a.shl(m_t0, 24);
            a.mov(m_t2.r32(), lo.r32());
            a.or_(m_t0, m_t2);
            return m_t0;
        }
        a.mov(m_t0, m_value[source]);
        a.shl(m_t0, 24);
        return m_t0;
    }

    void alu(const Step& i) {
        auto& a = m_a;
        const Alu& u = i.alu;
        if (u.op == Alu::None) return;
        const x86::Gpq d = m_value[u.d];
        switch (u.op) {
            case Alu::Multiply: {
                const x86::Gpq s1 = m_value[u.s1], s2 = m_value[u.s2];
                if (!u.accumulate) {
                    a.mov(d, s1);
                    a.imul(d, s2);
                    a.sar(d, 7);
                    if (u.negate) a.neg(d);
                } else {
                    // a source that a move replaces before it is read again takes the product
                    const size_t at = static_cast<size_t>(&i - m_body.instructions.data());
                    x86::Gpq p;
                    if (overwrittenUnread(at, u.s1)) {
                        p = s1;
                        a.imul(p, s2);
                    } else if (overwrittenUnread(at, u.s2)) {
                        p = s2;
                        a.imul(p, s1);
                    } else {
                        p = m_t0;
                        a.mov(p, s1);
                        a.imul(p, s2);
                    }
                    a.sar(p, 7);
                    u.negate ? a.sub(d, p) : a.add(d, p);
                    overflowSetsL();
                }
                if (u.round) round(d, u.accumulate);
                return;
            }
            case Alu::Add:
            case Alu::Subtract: {
                const x86::Gpq s = sourceValue(u.source);
                u.op == Alu::Add ? a.add(d, s) : a.sub(d, s);
                overflowSetsL();
                return;
            }
            case Alu::Transfer: {
                const x86::Gpq s = sourceValue(u.source);
                a.mov(d, s);
                return;
            }
            case Alu::ShiftLeft:
                a.add(d, d);
                overflowSetsL();
                return;
            case Alu::ShiftRight:
                a.sar(d, 1);
                a.and_(d, -256);
                return;
            case Alu::Clear: a.xor_(d.r32(), d.r32()); return;
            default: return;
        }
    }

    // Rounding at DSP bit 24 (no scaling), the bits below cleared; L on an overflow where the
    // sum may overflow. Two's complement: half of it added (a subtraction of -2^31, whose
    // overflow is the addition's). Convergent: half less one plus the kept bit, so that a tie
    // (the bits below exactly half) rounds to the even one and nothing else changes; its
    // overflow too is the addition's of half, as the one sum they differ at, 2^63 - 2^31,
    // has the kept bit set.
    void round(const x86::Gpq& d, bool mayOverflow) {
        auto& a = m_a;
        if (m_rm) {
            a.sub(d, asmjit::imm(INT32_MIN));
        } else {
            a.bt(d, 32);
            a.adc(d, 0x7FFFFFFF);
        }
        if (mayOverflow) overflowSetsL();
        a.and_(d, m_high);
    }

    JitBlock& m_block;
    JitEmitter& m_a;
    const Body& m_body;
    Plan& m_plan;
    const bool m_rm;
    const bool m_bmi;
    const bool m_bmi2;
    const bool m_avx2;
    x86::Gpq m_value[ValueCount];
    x86::Gpq m_pointer[8];
    x86::Gpq m_index, m_extract, m_high, m_t0, m_t1, m_t2;
    bool m_up = true;
    // the sum of products form (vectorShape): word 0's dwords less a byte, the byte offset of
    // the words and the bytes of the words summed
    bool m_vector = false;
    x86::Gpq m_q1, m_q2, m_offset, m_bytes;
    // the copies of the body a turn of the host loop makes (a power of two), and the one being
    // emitted
    uint32_t m_copies = 1;
    uint32_t m_copy = 0;
    size_t m_next = 0;
    bool m_short = false;
    std::vector<x86::Gpq> m_taken;
};

// What stretchOf works out, in the block's own code, for a plan whose values fit the host's
// registers: the passes in eax (none: a jump to `none`, with DSP::loopPasses' passes and retry
// 0), and for them the registers, LC and DSP::loopPasses as stretchOf leaves them. Every
// register but rbx and rsp is free (the head's are stored); it saves the call and a general
// reading of the plan at every entry of the loop.
class InlineStretch {
public:
    InlineStretch(JitEmitter& a, const Plan& plan, const asmjit::Label& noneAfterWrap)
        : m_a(a), m_plan(plan), m_noneAfterWrap(noneAfterWrap) {}

    // The registers of the values; false where they do not suffice (the call does the work).
    bool allocate() {
        const size_t count = m_plan.registers.size();
        if (count > 8) return false;
        bool byNn[8] = {};
        for (size_t j = 0; j < count; ++j) byNn[j] = m_plan.registers[j].step.k != 0;
        for (const Plan::Range& r : m_plan.ranges) byNn[r.plan] |= r.k != 0;
        for (size_t j = 0; j < count; ++j) {
            const Plan::Register& reg = m_plan.registers[j];
            m_start[j] = take();
            if (byNn[j]) m_n[j] = take();
            // (a step of Nn alone is Nn's register)
            if (reg.step.k != 0) m_d[j] = reg.step.k == 1 && reg.step.c == 0 ? m_n[j] : take();
            if (reg.modulo) {
                m_base[j] = take();
                m_top[j] = take();
            }
        }
        return !m_short;
    }

    void emit(JitStackHelper& stack, const asmjit::Label& none) {
        auto& a = m_a;
        for (const x86::Gpq& g : m_taken) stack.addUsed(g);
        stack.addUsed(m_passes);
        const x86::Gpq p = m_passes;
        a.mov(x86::dword_ptr(x86::rbx, off::loopPassesRetry), 0);
        a.mov(x86::qword_ptr(x86::rbx, off::loopPassesPasses), 0);
        a.movsxd(p, x86::dword_ptr(x86::rbx, off::lc));
        a.dec(p);
        if (!m_plan.repeat) {
            a.movsxd(x86::rax, x86::dword_ptr(x86::rbx, off::dspLoopPassLimit));
            a.sub(p, x86::rax);
        }
        a.cmp(p, static_cast<int32_t>(m_plan.minPasses));
        a.jl(none);
        for (size_t j = 0; j < m_plan.registers.size(); ++j) {
            const Plan::Register& reg = m_plan.registers[j];
            a.mov(m_start[j].r32(), x86::dword_ptr(x86::rbx, off::r(reg.n)));
            a.and_(m_start[j].r32(), g_mask24);
            if (m_n[j].isValid()) {
                a.mov(m_n[j].r32(), x86::dword_ptr(x86::rbx, off::n(reg.n)));
                a.shl(m_n[j], 40);
                a.sar(m_n[j], 40);
            }
            if (m_d[j].isValid() && m_d[j] != m_n[j]) {
                a.imul(m_d[j], m_n[j], reg.step.k);
                if (reg.step.c) a.add(m_d[j], reg.step.c);
            }
            if (reg.modulo) {
                // (a buffer of up to 32K words: every value the register takes stays inside it)
                a.mov(x86::ecx, x86::dword_ptr(x86::rbx, off::moduloSize(reg.n)));
                a.test(x86::ecx, x86::ecx);
                a.jz(none);
                a.cmp(x86::ecx, 0x8000);
                a.ja(none);
                a.mov(m_base[j].r32(), x86::dword_ptr(x86::rbx, off::moduloMask(reg.n)));
                a.not_(m_base[j].r32());
                a.and_(m_base[j].r32(), m_start[j].r32());
                a.lea(m_top[j], x86::ptr(m_base[j], x86::rcx, 0, -1));
                // (the areas that hold the buffer for its accesses; a base is no less than 0)
                for (uint32_t area = 0; area < 2; ++area) {
                    if (!(reg.bufferAccessed >> area & 1)) continue;
                    if (m_plan.areaLow[area] != 0) {
                        a.cmp(m_base[j], static_cast<int32_t>(m_plan.areaLow[area]));
                        a.jl(none);
                    }
                    a.cmp(m_top[j], static_cast<int32_t>(m_plan.areaLimit[area]) - 1);
                    a.jg(none);
                }
            }
        }
        for (const Plan::Range& range : m_plan.ranges) emitRange(range, none);
        for (const Plan::Bound& b : m_plan.bounds) emitBound(b, none);
        for (size_t j = 0; j < m_plan.registers.size(); ++j) {
            const Plan::Register& reg = m_plan.registers[j];
            // the value after the passes
            const int32_t c = reg.step.c;
            if (m_d[j].isValid()) {
                a.mov(x86::rax, m_d[j]);
                a.imul(x86::rax, p);
                a.add(x86::rax, m_start[j]);
            } else if (scaleShift(c) >= 0) {
                a.lea(x86::rax, x86::ptr(m_start[j], p, static_cast<uint32_t>(scaleShift(c))));
            } else {
                a.imul(x86::rax, p, c);
                a.add(x86::rax, m_start[j]);
            }
            if (reg.pointer) {
                a.mov(x86::rdx, asmjit::imm(m_plan.areaBase[reg.pointerArea] - 1));
                a.lea(x86::rdx, x86::ptr(x86::rdx, reg.indexed ? x86::rax : m_start[j], 2));
                a.mov(x86::qword_ptr(x86::rbx, off::loopPassesPointer(static_cast<uint32_t>(j))), x86::rdx);
            }
            a.and_(x86::eax, g_mask24);
            a.mov(x86::dword_ptr(x86::rbx, off::r(reg.n)), x86::eax);
            // Nn * 4, for the pointers the updates by Nn move
            if (!reg.stepRead) continue;
            a.mov(x86::eax, x86::dword_ptr(x86::rbx, off::n(reg.n)));
            a.shl(x86::rax, 40);
            a.sar(x86::rax, 38);
            a.mov(x86::qword_ptr(x86::rbx, off::loopPassesStep(static_cast<uint32_t>(j))), x86::rax);
        }
        a.sub(x86::dword_ptr(x86::rbx, off::lc), p.r32());
        a.mov(x86::qword_ptr(x86::rbx, off::loopPassesPasses), p);
        a.mov(x86::eax, p.r32());
    }

private:
    x86::Gpq take() {
        // (rax, rcx and rdx are the work's own; the passes' count is in r15)
        static const x86::Gpq pool[] = {x86::rsi, x86::rdi, x86::rbp, x86::r8,  x86::r9,
                                        x86::r10, x86::r11, x86::r12, x86::r13, x86::r14};
        if (m_next >= std::size(pool)) {
            m_short = true;
            return x86::rax;
        }
        m_taken.push_back(pool[m_next]);
        return pool[m_next++];
    }

    // One bound of the accumulators: none where it fails at the first pass, and the passes
    // cut to those for which it holds (as stretchOf does).
    void emitBound(const Plan::Bound& b, const asmjit::Label& none) {
        auto& a = m_a;
        const x86::Gpq t = x86::rax, u = x86::rcx;
        bool any = false;
        for (uint32_t v = 0; v < 2; ++v) {
            if (!b.k[v]) continue;
            // |v| times k (-2^63, or a product beyond 2^63: no stretch)
            const x86::Gpq m = any ? u : t;
            a.mov(m, x86::qword_ptr(x86::rbx, v == 0 ? off::a : off::b));
            a.mov(x86::rdx, m);
            a.sar(x86::rdx, 63);
            a.xor_(m, x86::rdx);
            a.sub(m, x86::rdx);
            a.js(none);
            if (b.k[v] > 1) {
                a.imul(m, m, static_cast<int32_t>(b.k[v]));
                a.jo(none);
            }
            if (any) {
                a.add(t, u);
                a.jo(none);
            }
            any = true;
        }
        if (!any) {
            a.mov(t, asmjit::imm(b.base << 32));
        } else if (b.base) {
            a.mov(u, asmjit::imm(b.base << 32));
            a.add(t, u);
            a.jo(none);
        }
        if (!b.growth) return;
        // the room in units of 2^32 against the passes' growth
        const asmjit::Label fits = a.newLabel();
        a.mov(u, asmjit::imm(INT64_MAX));
        a.sub(u, t);
        a.shr(u, 32);
        a.lea(t, x86::ptr(m_passes, -1));
        a.imul(t, t, static_cast<int32_t>(b.growth));
        a.cmp(t, u);
        a.jbe(fits);
        a.mov(t, u);
        a.mov(u.r32(), static_cast<int32_t>(b.growth));
        a.xor_(x86::edx, x86::edx);
        a.div(u);
        a.inc(t);
        a.mov(m_passes, t);
        a.mov(x86::dword_ptr(x86::rbx, off::loopPassesRetry), 1);
        a.cmp(m_passes, static_cast<int32_t>(m_plan.minPasses));
        a.jl(none);
        a.bind(fits);
    }

    // One range: its two ends inside their bounds at the first pass, and the passes cut to
    // those that keep the far end inside.
    void emitRange(const Plan::Range& range, const asmjit::Label& none) {
        auto& a = m_a;
        const size_t j = range.plan;
        const Plan::Register& reg = m_plan.registers[j];
        const bool buffer = range.bound == 2;
        const x86::Gpq lo = x86::rax, hi = x86::rdx;
        if (range.k != 0) {
            a.imul(lo, m_n[j], range.k);
            a.add(lo, m_start[j]);
            if (range.cLow) a.add(lo, range.cLow);
        } else {
            a.lea(lo, x86::ptr(m_start[j], range.cLow));
        }
        a.lea(hi, x86::ptr(lo, range.cHigh - range.cLow));
        auto cmpLow = [&](const x86::Gpq& v) {
            if (buffer)
                a.cmp(v, m_base[j]);
            else
                a.cmp(v, static_cast<int32_t>(m_plan.areaLow[range.bound]));
        };
        auto cmpHigh = [&](const x86::Gpq& v) {
            if (buffer)
                a.cmp(v, m_top[j]);
            else
                a.cmp(v, static_cast<int32_t>(m_plan.areaLimit[range.bound]) - 1);
        };
        auto loadHigh = [&](const x86::Gpq& d) {
            if (buffer)
                a.mov(d, m_top[j]);
            else
                a.mov(d, static_cast<int32_t>(m_plan.areaLimit[range.bound]) - 1);
        };
        auto loadLow = [&](const x86::Gpq& d) {
            if (buffer)
                a.mov(d, m_base[j]);
            else
                a.mov(d, static_cast<int32_t>(m_plan.areaLow[range.bound]));
        };
        // (a register's value is no less than 0: an area from 0 holds a range from it on)
        if (buffer || range.k != 0 || range.cLow < 0 || m_plan.areaLow[range.bound] != 0) {
            cmpLow(lo);
            a.jl(none);
        }
        cmpHigh(hi);
        a.jg(none);
        const asmjit::Label done = a.newLabel();
        // the last pass's far end: hi + (P - 1) d against the top (up), lo + (P - 1) d against
        // the bottom (down); outside, the passes are cut to room / |d| + 1
        auto farEnd = [&](const asmjit::Operand& step, const x86::Gpq& end) {
            if (step.isImm() && scaleShift(step.as<asmjit::Imm>().valueAs<int32_t>()) >= 0) {
                const int32_t d = step.as<asmjit::Imm>().valueAs<int32_t>();
                a.lea(x86::rcx, x86::ptr(end, m_passes, static_cast<uint32_t>(scaleShift(d)), -d));
            } else if (step.isImm()) {
                const int32_t d = step.as<asmjit::Imm>().valueAs<int32_t>();
                a.imul(x86::rcx, m_passes, d);
                a.add(x86::rcx, end);
                a.sub(x86::rcx, d);
            } else {
                a.mov(x86::rcx, m_passes);
                a.imul(x86::rcx, step.as<x86::Gpq>());
                a.add(x86::rcx, end);
                a.sub(x86::rcx, step.as<x86::Gpq>());
            }
        };
        // How the room is divided by |d|: the shift when d is a constant power of two, -1 for
        // another constant (a division), -2 for a step in a register (a shift when it is a
        // power of two, else a division).
        auto shiftOf = [](const asmjit::Operand& step) {
            if (!step.isImm()) return -2;
            const int64_t d = step.as<asmjit::Imm>().value();
            const uint64_t m = static_cast<uint64_t>(d < 0 ? -d : d);
            return std::has_single_bit(m) ? std::countr_zero(m) : -1;
        };
        auto cut = [&](int shift) {
            // room in rax (not negative), |d| in rcx (not 0); rdx is free
            if (shift > 0) {
                a.shr(x86::rax, shift);
            } else if (shift == -1) {
                a.xor_(x86::edx, x86::edx);
                a.div(x86::rcx);
            } else if (shift == -2) {
                const asmjit::Label divide = a.newLabel(), divided = a.newLabel();
                a.lea(x86::rdx, x86::ptr(x86::rcx, -1));
                a.test(x86::rdx, x86::rcx);
                a.jnz(divide);
                // (|d| is not 0: BSF finds its one bit as TZCNT does)
                a.bsf(x86::rdx, x86::rcx);
                if (JitEmitter::hasBMI2()) {
                    a.shrx(x86::rax, x86::rax, x86::rdx);
                } else {
                    a.xchg(x86::rcx, x86::rdx);
                    a.shr(x86::rax, x86::cl);
                    a.xchg(x86::rcx, x86::rdx);
                }
                a.jmp(divided);
                a.bind(divide);
                a.xor_(x86::edx, x86::edx);
                a.div(x86::rcx);
                a.bind(divided);
            }
            a.inc(x86::rax);
            a.cmp(x86::rax, m_passes);
            a.jge(done);
            a.mov(m_passes, x86::rax);
            a.mov(x86::dword_ptr(x86::rbx, off::loopPassesRetry), buffer ? 1 : 0);
            a.cmp(m_passes, static_cast<int32_t>(m_plan.minPasses));
            a.jge(done);
            if (buffer) {
                // a wrap within the next few passes: another try after it, where the buffer
                // holds a stretch
                a.mov(x86::rax, m_top[j]);
                a.sub(x86::rax, m_base[j]);
                a.inc(x86::rax);
                a.imul(x86::rcx, x86::rcx, static_cast<int32_t>(g_retryPasses * m_plan.minPasses));
                a.cmp(x86::rax, x86::rcx);
                a.jge(m_noneAfterWrap);
            }
            a.jmp(none);
        };
        auto up = [&](const asmjit::Operand& step) {
            const asmjit::Label fits = a.newLabel();
            farEnd(step, hi);
            cmpHigh(x86::rcx);
            a.jle(fits);
            loadHigh(x86::rax);
            a.sub(x86::rax, hi);
            if (step.isImm())
                a.mov(x86::rcx, step.as<asmjit::Imm>().valueAs<int32_t>());
            else
                a.mov(x86::rcx, step.as<x86::Gpq>());
            cut(shiftOf(step));
            a.bind(fits);
        };
        auto down = [&](const asmjit::Operand& step) {
            const asmjit::Label fits = a.newLabel();
            farEnd(step, lo);
            cmpLow(x86::rcx);
            a.jge(fits);
            loadLow(x86::rcx);
            a.sub(x86::rax, x86::rcx);  // (lo is rax)
            if (step.isImm()) {
                a.mov(x86::rcx, -step.as<asmjit::Imm>().valueAs<int32_t>());
            } else {
                a.mov(x86::rcx, step.as<x86::Gpq>());
                a.neg(x86::rcx);
            }
            cut(shiftOf(step));
            a.bind(fits);
        };
        if (reg.step.k == 0) {
            if (reg.step.c > 0) up(asmjit::imm(reg.step.c));
            if (reg.step.c < 0) down(asmjit::imm(reg.step.c));
        } else {
            const asmjit::Label negative = a.newLabel();
            a.test(m_d[j], m_d[j]);
            a.jz(done);
            a.js(negative);
            up(m_d[j]);
            a.jmp(done);
            a.bind(negative);
            down(m_d[j]);
        }
        a.bind(done);
    }

    JitEmitter& m_a;
    const Plan& m_plan;
    const asmjit::Label m_noneAfterWrap;  // none, and retry 1
    const x86::Gpq m_passes = x86::r15;
    x86::Gpq m_start[8], m_n[8], m_d[8], m_base[8], m_top[8];
    std::vector<x86::Gpq> m_taken;
    size_t m_next = 0;
    bool m_short = false;
};
}  // namespace
}  // namespace dsp56k

namespace dsp56k {
asmjit::Label JitBlock::emitLoopPasses(const DspRegisterCache::Mapping& head, const asmjit::Label& loopHead,
                                       LoopPassKind kind, uint32_t repeatedPc, PassCounts perPass) {
    const bool repeat = kind == LoopPassKind::Repeat;
    if (!m_runtimeData || !m_hasMode || (!repeat && m_settings.maxDoIterations) || m_settings.jitmemOption ||
        m_settings.extraPeripheralEnd)
        return {};
    for (uint32_t b : {SrBit_S0, SrBit_S1, SrBit_SC, SrBit_SA, SrBit_SM})
        if (modeSrBit(b)) return {};
    if (!DspRegisterCache::canStoreMapping(head)) return {};
    uint8_t classes[8];
    for (uint32_t n = 0; n < 8; ++n) classes[n] = static_cast<uint8_t>(getModeClass(n));
    const std::optional<Body> body =
        repeat ? describeBody(m_dsp, repeatedPc, 1, 1, classes)
               : describeBody(m_dsp, m_blockStart, m_runtimeData->info.instructions, m_runtimeData->info.words,
                              classes);
    if (!body) return {};

    auto plan = std::make_unique<Plan>(body->plan);
    plan->repeat = repeat;
    plan->minPasses = g_minPasses;
    const Memory& memory = m_dsp.memory;
    for (EMemArea area : {MemArea_X, MemArea_Y}) {
        const uint32_t i = area == MemArea_X ? 0 : 1;
        plan->areaBase[i] = reinterpret_cast<uint64_t>(memory.base(area));
        plan->areaLimit[i] = std::min<uint32_t>(memory.directLimit(area), 0xFFFF80);
        // (nothing is mapped below X:0 in the mapped layout: the dword at X:0 less a byte is not
        // to be read there)
        plan->areaLow[i] = area == MemArea_X && memory.hasMemoryBuffer() ? 1 : 0;
    }
    const JitHostFeatures host = JitHostFeatures::current();
    PassEmitter e(*this, *body, *plan, modeSrBit(SrBit_RM), host);
    e.chooseDirection();
    if (!e.allocate() || !e.displacementsFit()) return {};

    auto& a = asm_();
    asmjit::BaseNode* const end = a.cursor();
    asmjit::LabelNode* headNode = nullptr;
    if (a.labelNodeOf(&headNode, loopHead) != asmjit::kErrorOk || !headNode || !headNode->prev()) return {};
    a.setCursor(headNode->prev());
    e.markUsed();
    const asmjit::Label entry = a.newLabel(), skip = a.newLabel(), reload = a.newLabel(), head0 = a.newLabel();
    a.bind(entry);
    a.comment("loop passes");
    // enough passes left for a stretch: LC - 1 (a DO's less its entry's pass limit)
    if (head.gp[slot::LC] >= 0)
        a.mov(x86::eax, x86::gpd(static_cast<uint32_t>(head.gp[slot::LC])));
    else if (head.xmm[slot::LC] >= 0)
        a.movd(x86::eax, x86::xmm(static_cast<uint32_t>(head.xmm[slot::LC])));
    else
        a.mov(x86::eax, x86::dword_ptr(x86::rbx, off::lc));
    if (!repeat) a.sub(x86::eax, x86::dword_ptr(x86::rbx, off::dspLoopPassLimit));
    a.cmp(x86::eax, static_cast<int32_t>(g_minPasses + 1));
    a.jl(skip);
    m_regs.emitStoreMapping(head);
    const asmjit::Label noneAfterWrap = a.newLabel();
    InlineStretch work(a, *plan, noneAfterWrap);
    if (work.allocate()) {
        const asmjit::Label none = a.newLabel(), go = a.newLabel();
        work.emit(m_stack, none);
        a.jmp(go);
        a.bind(none);
        a.mov(x86::dword_ptr(x86::rbx, off::loopPassesRetry), 0);
        a.jmp(reload);
        a.bind(noneAfterWrap);
        a.mov(x86::dword_ptr(x86::rbx, off::loopPassesRetry), 1);
        a.jmp(reload);
        a.bind(go);
    } else {
        a.movq(x86::qword_ptr(x86::rbx, off::loopPassesSavedXmm), x86::xmm0);
        a.lea(x86::rcx, x86::ptr(x86::rbx, off::dspObject));
        a.mov(x86::rdx, asmjit::imm(reinterpret_cast<uint64_t>(plan.get())));
        m_stack.callHoldingNothing(reinterpret_cast<const void*>(&stretchOf));
        a.movq(x86::xmm0, x86::qword_ptr(x86::rbx, off::loopPassesSavedXmm));
        a.test(x86::eax, x86::eax);
        a.jz(reload);
    }
    e.emitLoad();
    e.emitPasses();
    e.emitStore();
    a.bind(reload);
    m_regs.emitLoadMapping(head);
    // (the passes' registers include the one that holds the X area's base for the loop)
    if (m_memoryBase.isValid()) a.mov(m_memoryBase, asmjit::imm(reinterpret_cast<uint64_t>(m_memoryBasePtr)));
    if (kind == LoopPassKind::LoopCounted) {
        a.movq(hostAbi::g_scratchXmm, x86::qword_ptr(x86::rbx, off::loopPassesPasses));
        a.paddq(hostAbi::g_passCount, hostAbi::g_scratchXmm);
    }
    if (kind == LoopPassKind::LoopCountedInBody) {
        a.mov(x86::rax, x86::qword_ptr(x86::rbx, off::loopPassesPasses));
        a.imul(x86::rcx, x86::rax, static_cast<int32_t>(perPass.instructions));
        a.add(x86::qword_ptr(x86::rbx, off::dspInstructions), x86::rcx);
        a.imul(x86::rcx, x86::rax, static_cast<int32_t>(perPass.cycles));
        a.add(x86::qword_ptr(x86::rbx, off::dspCycles), x86::rcx);
    }
    a.jmp(head0);
    // too few passes: no stretch follows a general pass either
    a.bind(skip);
    a.mov(x86::dword_ptr(x86::rbx, off::loopPassesRetry), 0);
    a.bind(head0);
    a.setCursor(end);
    m_runtimeData->loopPassPlans.push_back(std::move(plan));
    return entry;
}

void JitBlock::retryStretchAt(asmjit::BaseNode* jump, const asmjit::Label& head, const asmjit::Label& entry) {
    auto& a = asm_();
    asmjit::InstNode* const j = jump ? jump->as<asmjit::InstNode>() : nullptr;
    if (!j || !j->isInst()) throw std::runtime_error("DSP JIT: the loop's back edge is not a jump");
    const asmjit::InstId id = j->id();
    if (id != x86::Inst::kIdJg && id != x86::Inst::kIdJnz)
        throw std::runtime_error("DSP JIT: the loop's back edge is not a JG or a JNZ");
    asmjit::BaseNode* const end = a.cursor();
    a.setCursor(jump);
    const asmjit::Label past = a.newLabel();
    j->setId(id == x86::Inst::kIdJg ? x86::Inst::kIdJle : x86::Inst::kIdJz);
    j->setOp(0, past);
    // the pass goes on at the stretch's entry where the stretch before it ended at a wrap
    a.cmp(x86::dword_ptr(x86::rbx, off::loopPassesRetry), 0);
    a.je(head);
    a.jmp(entry);
    a.bind(past);
    a.setCursor(end == jump ? a.cursor() : end);
}
}  // namespace dsp56k

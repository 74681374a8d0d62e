#include "dsp56k/jit/loop_passes.h"

#include <algorithm>
#include <limits>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/dsp.h"
#include "dsp56k/core/opcode_fields.h"
#include "dsp56k/jit/jit_types.h"

namespace dsp56k::loopPasses {
namespace {
// The multiplier pair of a QQQ code: X0 X0, Y0 Y0, X1 X0, Y1 Y0, X0 Y1, Y0 X0, X1 Y0, Y1 X1.
constexpr uint8_t g_qqq[8][2] = {{X0, X0}, {Y0, Y0}, {X1, X0}, {Y1, Y0}, {X0, Y1}, {Y0, X0}, {X1, Y0}, {Y1, X1}};

constexpr uint32_t bit(uint8_t v) { return 1u << v; }

// The value of a 5-bit register code (4 X0, 5 X1, 6 Y0, 7 Y1, 14 A, 15 B), NoValue for others.
uint8_t valueOfCode(uint32_t code) {
    switch (code & 0x1F) {
        case 4: return X0;
        case 5: return X1;
        case 6: return Y0;
        case 7: return Y1;
        case 14: return A;
        case 15: return B;
        default: return NoValue;
    }
}

// The source of a JJJ code for destination d: the other accumulator, X, Y, X0, Y0, X1, Y1.
uint8_t valueOfJjj(uint32_t jjj, uint8_t d) {
    switch (jjj & 7) {
        case 0:
        case 1: return d == A ? B : A;
        case 2: return XWhole;
        case 3: return YWhole;
        case 4: return X0;
        case 5: return Y0;
        case 6: return X1;
        default: return Y1;
    }
}

class Describer {
public:
    Describer(DSP& dsp, const uint8_t (&classes)[8]) : m_dsp(dsp), m_classes(classes) {
        std::fill(std::begin(m_planOf), std::end(m_planOf), -1);
    }

    bool instruction(uint32_t address) {
        TWord op, ext;
        m_dsp.memory.getOpcode(address, op, ext);
        const OpcodeMatcher& matcher = m_dsp.getOpcodeMatcher();
        if (!isParallelOpcode(op) || matcher.getOpWordCount(op) != 1) return false;
        const OpcodeEntry* move = matcher.findParallelMoveOpcodeInfo(op);
        if (!move) return false;
        const OpcodeEntry* alu = (op & 0xFF) ? matcher.findParallelAluOpcodeInfo(op) : nullptr;
        if ((op & 0xFF) && !alu) return false;
        m_i = Step{};
        if (alu && !aluPart(alu->instruction, op)) return false;
        if (!movePart(move->instruction, op)) return false;
        if (!consistent()) return false;
        for (const Update& u : m_i.before) apply(u);
        for (const Update& u : m_i.after) apply(u);
        m_body.instructions.push_back(std::move(m_i));
        return true;
    }

    std::optional<Body> finish() {
        for (Plan::Register& r : m_body.plan.registers) r.step = m_offset[r.n];
        for (Plan::Register& r : m_body.plan.registers) {
            bool any = false;
            for (const Access& a : m_body.accesses) {
                if (a.reg != r.n) continue;
                if (!any) r.pointerArea = a.area;
                any = true;
            }
            r.pointer = any;
            // indexed by the pass: a constant step of 1, 2, 4 or 8 words either way, and accesses
            // at constant offsets
            bool constantOffsets = true;
            for (const Access& a : m_body.accesses)
                if (a.reg == r.n && a.at.k != 0) constantOffsets = false;
            r.indexed = any && r.step.k == 0 && scaleShift(std::abs(r.step.c)) >= 0 && constantOffsets;
        }
        for (const Access& a : m_body.accesses) m_body.plan.accesses.push_back({a.plan, a.area, a.at});
        addRanges(m_body.plan);
        boundsOf(m_body);
        return std::move(m_body);
    }

private:
    bool aluPart(Instruction inst, TWord op) {
        Alu& alu = m_i.alu;
        auto d = [&] { return static_cast<uint8_t>(getFieldValue(inst, Field_d, op) ? B : A); };
        switch (inst) {
            case Mpy_S1S2:
            case Mpyr_S1S2:
            case Mac_S1S2:
            case Macr_S1S2: {
                alu.op = Alu::Multiply;
                alu.accumulate = inst == Mac_S1S2 || inst == Macr_S1S2;
                alu.round = inst == Mpyr_S1S2 || inst == Macr_S1S2;
                alu.negate = getFieldValue(inst, Field_k, op) != 0;
                const uint32_t q = getFieldValue(inst, Field_QQQ, op) & 7;
                alu.s1 = g_qqq[q][0];
                alu.s2 = g_qqq[q][1];
                alu.d = d();
                read(alu.s1);
                read(alu.s2);
                if (alu.accumulate) read(alu.d);
                write(alu.d);
                if (alu.round) m_body.rounds = true;
                return true;
            }
            case Add_SD:
            case Sub_SD:
            case Tfr: {
                alu.op = inst == Add_SD ? Alu::Add : inst == Sub_SD ? Alu::Subtract : Alu::Transfer;
                alu.d = d();
                alu.source = valueOfJjj(getFieldValue(inst, Field_JJJ, op), alu.d);
                read(alu.source);
                if (inst != Tfr) read(alu.d);
                write(alu.d);
                return true;
            }
            case Asl_D:
            case Asr_D:
                alu.op = inst == Asl_D ? Alu::ShiftLeft : Alu::ShiftRight;
                alu.d = d();
                read(alu.d);
                write(alu.d);
                return true;
            case Clr:
                alu.op = Alu::Clear;
                alu.d = d();
                write(alu.d);
                return true;
            case Tst:
                // condition codes only: the last pass's
                return true;
            default: return false;
        }
    }

    bool movePart(Instruction inst, TWord op) {
        switch (inst) {
            case Move: return true;
            case Move_ea: {
                // the update of (Rn)-Nn, (Rn)+Nn, (Rn)- or (Rn)+ alone
                const uint32_t n = getFieldValue(inst, Field_RRR, op);
                return update(n, getFieldValue(inst, Field_MM, op) & 3);
            }
            case Movexy: {
                const uint32_t rx = getFieldValue(inst, Field_RRR, op);
                const uint32_t rr = getFieldValue(inst, Field_rr, op);
                const uint32_t ry = rx < 4 ? rr + 4 : rr;
                static constexpr uint8_t xRegs[4] = {X0, X1, A, B}, yRegs[4] = {Y0, Y1, A, B};
                if (!xyHalf(0, rx, getFieldValue(inst, Field_MM, op), getFieldValue(inst, Field_W, op) != 0,
                            xRegs[getFieldValue(inst, Field_ee, op) & 3]))
                    return false;
                return xyHalf(1, ry, getFieldValue(inst, Field_mm, op), getFieldValue(inst, Field_w, op) != 0,
                              yRegs[getFieldValue(inst, Field_ff, op) & 3]);
            }
            case Movex_ea:
            case Movey_ea: {
                const uint8_t v = valueOfCode(getFieldValue(inst, Field_dd, Field_ddd, op));
                if (v == NoValue) return false;
                return eaMove(inst == Movey_ea ? 1 : 0, getFieldValue(inst, Field_RRR, op),
                              getFieldValue(inst, Field_MMM, op), getFieldValue(inst, Field_W, op) != 0, v);
            }
            case Movexr_ea: {
                // S2 -> D2 (A or B into Y0 or Y1), and the X part with X0, X1, A or B
                static constexpr uint8_t regs[4] = {X0, X1, A, B};
                copy(getFieldValue(inst, Field_d, op) ? B : A, getFieldValue(inst, Field_F, op) ? Y1 : Y0);
                return eaMove(0, getFieldValue(inst, Field_RRR, op), getFieldValue(inst, Field_MMM, op),
                              getFieldValue(inst, Field_W, op) != 0, regs[getFieldValue(inst, Field_ff, op) & 3]);
            }
            case Moveyr_ea: {
                // S1 -> D1 (A or B into X0 or X1), and the Y part with Y0, Y1, A or B
                static constexpr uint8_t regs[4] = {Y0, Y1, A, B};
                copy(getFieldValue(inst, Field_d, op) ? B : A, getFieldValue(inst, Field_e, op) ? X1 : X0);
                return eaMove(1, getFieldValue(inst, Field_RRR, op), getFieldValue(inst, Field_MMM, op),
                              getFieldValue(inst, Field_W, op) != 0, regs[getFieldValue(inst, Field_ff, op) & 3]);
            }
            case Mover: {
                const uint8_t s = valueOfCode(getFieldValue(inst, Field_eeeee, op));
                const uint8_t d = valueOfCode(getFieldValue(inst, Field_ddddd, op));
                if (s == NoValue || d == NoValue) return false;
                copy(s, d);
                return true;
            }
            default: return false;
        }
    }

    // One half of an XY move: mm 0 (Rn), 1 (Rn)+Nn, 2 (Rn)-, 3 (Rn)+.
    bool xyHalf(uint8_t area, uint32_t n, uint32_t mm, bool load, uint8_t v) {
        if (!access(area, n, load, v)) return false;
        return update(n, (mm & 3) == 0 ? 4 : mm & 3);
    }

    // A move of the X: or Y: form with mode MMM: 0 (Rn)-Nn, 1 (Rn)+Nn, 2 (Rn)-, 3 (Rn)+, 4 (Rn),
    // 7 -(Rn); (Rn+Nn) and the absolute and immediate forms are not taken.
    bool eaMove(uint8_t area, uint32_t n, uint32_t mmm, bool load, uint8_t v) {
        switch (mmm & 7) {
            case 0: return access(area, n, load, v) && update(n, 0);
            case 1: return access(area, n, load, v) && update(n, 1);
            case 2: return access(area, n, load, v) && update(n, 2);
            case 3: return access(area, n, load, v) && update(n, 3);
            case 4: return access(area, n, load, v);
            case 7: {
                const int32_t p = planOf(n);
                if (p < 0) return false;
                m_i.before.push_back({static_cast<uint8_t>(p), -1, 0});
                // the access sees the decremented value
                m_pending[n].c -= 1;
                const bool ok = access(area, n, load, v);
                m_pending[n].c += 1;
                return ok;
            }
            default: return false;
        }
    }

    bool access(uint8_t area, uint32_t n, bool load, uint8_t v) {
        const int32_t p = planOf(n);
        if (p < 0 || m_body.accesses.size() >= 0xFFFF) return false;
        Access a;
        a.area = area;
        a.reg = static_cast<uint8_t>(n);
        a.plan = static_cast<uint8_t>(p);
        a.at = {m_offset[n].c + m_pending[n].c, m_offset[n].k + m_pending[n].k};
        m_body.accesses.push_back(a);
        DataMove m;
        m.kind = load ? DataMove::Load : DataMove::Store;
        m.value = v;
        m.access = static_cast<uint16_t>(m_body.accesses.size() - 1);
        m_i.moves.push_back(m);
        if (load)
            write(v);
        else
            read(v);
        if (!load && (v == A || v == B)) m_body.movesAccumulator = true;
        return true;
    }

    void copy(uint8_t from, uint8_t to) {
        DataMove m;
        m.kind = DataMove::Copy;
        m.source = from;
        m.value = to;
        m_i.moves.push_back(m);
        read(from);
        write(to);
        if (from == A || from == B) m_body.movesAccumulator = true;
    }

    // mm: 0 -Nn, 1 +Nn, 2 -1, 3 +1 (the 2-bit forms); for an XY half 0 means no update, which
    // the callers pass as 4
    bool update(uint32_t n, uint32_t mode) {
        const int32_t p = planOf(n);
        if (p < 0) return false;
        Update u{static_cast<uint8_t>(p), 0, 0};
        switch (mode) {
            case 0: u.k = -1; break;
            case 1: u.k = 1; break;
            case 2: u.c = -1; break;
            case 3: u.c = 1; break;
            default: return true;
        }
        m_i.after.push_back(u);
        return true;
    }

    // Mn must be linear or modulo; the first use gives the register its plan entry.
    int32_t planOf(uint32_t n) {
        n &= 7;
        if (m_planOf[n] >= 0) return m_planOf[n];
        const uint8_t c = m_classes[n];
        if (c != jitMode::Linear && c != jitMode::Modulo) return -1;
        Plan::Register r;
        r.n = static_cast<uint8_t>(n);
        r.modulo = c == jitMode::Modulo;
        r.values.push_back(m_offset[n]);
        m_planOf[n] = static_cast<int32_t>(m_body.plan.registers.size());
        m_body.plan.registers.push_back(r);
        return m_planOf[n];
    }

    void apply(const Update& u) {
        Plan::Register& r = m_body.plan.registers[u.plan];
        m_offset[r.n].c += u.c;
        m_offset[r.n].k += u.k;
        r.values.push_back(m_offset[r.n]);
    }

    void read(uint8_t v) {
        if (v == XWhole)
            m_body.read |= bit(X0) | bit(X1);
        else if (v == YWhole)
            m_body.read |= bit(Y0) | bit(Y1);
        else if (v != NoValue)
            m_body.read |= bit(v);
    }
    void write(uint8_t v) {
        if (v != NoValue) m_body.written |= bit(v);
    }

    // No move writes the ALU part's destination, no two write the same register, at most one
    // register-to-register part, and an XY move's halves use two registers (one of R0-R3 and
    // one of R4-R7).
    bool consistent() const {
        uint32_t written = 0, copies = 0;
        for (const DataMove& m : m_i.moves) {
            if (m.kind == DataMove::Store) continue;
            if (m.kind == DataMove::Copy) ++copies;
            if (m.value == m_i.alu.d && m_i.alu.op != Alu::None) return false;
            if (written & bit(m.value)) return false;
            written |= bit(m.value);
        }
        if (copies > 1) return false;
        uint32_t regs = 0;
        for (const DataMove& m : m_i.moves) {
            if (m.kind == DataMove::Copy) continue;
            const uint32_t n = m_body.accesses[m.access].reg;
            if (regs & (1u << n)) return false;
            regs |= 1u << n;
        }
        return true;
    }

    DSP& m_dsp;
    const uint8_t (&m_classes)[8];
    Body m_body;
    Step m_i;
    int32_t m_planOf[8];
    Offset m_offset[8];   // each register's value at the instruction's start, from the pass's
    Offset m_pending[8];  // a pre-decrement of the instruction in progress
};
}  // namespace

std::optional<Body> describeBody(DSP& dsp, uint32_t pc, uint32_t instructions, uint32_t words,
                                 const uint8_t (&addressClass)[8]) {
    if (instructions == 0 || instructions != words) return std::nullopt;
    Describer d(dsp, addressClass);
    for (uint32_t i = 0; i < instructions; ++i)
        if (!d.instruction(pc + i)) return std::nullopt;
    return d.finish();
}

namespace {
// A bound of a magnitude: k[0] |A| + k[1] |B| + c 2^32, A and B at the stretch's start.
struct Form {
    uint64_t k[2] = {0, 0};
    uint64_t c = 0;
    Form operator+(const Form& o) const { return {{k[0] + o.k[0], k[1] + o.k[1]}, c + o.c}; }
    bool sameK(const Form& o) const { return k[0] == o.k[0] && k[1] == o.k[1]; }
};
// a product, rounded or not (2^55 and half a word, in units of 2^32), and a word as an
// accumulator
constexpr uint64_t g_product = (uint64_t(1) << 23) + 1, g_word = uint64_t(1) << 23;
// far beyond any bound that can hold (2^63 is 2^31 units): no sum of a few of them wraps
constexpr uint64_t g_formCap = uint64_t(1) << 40;
// the bounds kept: 2^63 in units of 2^32, and factors of |A| and |B| up to 2^16
constexpr uint64_t g_boundUnits = uint64_t(1) << 31, g_boundK = uint64_t(1) << 16;

// One pass over the forms of A and B at its start: the forms of the ALU operations' results
// in `results`, false where one gets beyond any use.
bool formPass(const Body& body, Form (&acc)[2], std::vector<Form>& results) {
    auto of = [&](uint8_t v) { return v == A || v == B ? acc[v - A] : Form{{0, 0}, g_word}; };
    for (const Step& i : body.instructions) {
        const Alu& u = i.alu;
        if (u.op != Alu::None) {
            Form& d = acc[u.d - A];
            switch (u.op) {
                case Alu::Multiply: d = u.accumulate ? d + Form{{0, 0}, g_product} : Form{{0, 0}, g_product}; break;
                case Alu::Add:
                case Alu::Subtract: d = d + of(u.source); break;
                case Alu::Transfer: d = of(u.source); break;
                case Alu::ShiftLeft: d = d + d; break;
                case Alu::ShiftRight: break;  // (no greater in magnitude)
                case Alu::Clear: d = Form{}; break;
                default: return false;
            }
            if (d.k[0] > g_formCap || d.k[1] > g_formCap || d.c > g_formCap) return false;
            results.push_back(d);
        }
        // the moves' writes of an accumulator: a word
        for (const DataMove& m : i.moves)
            if (m.kind != DataMove::Store && (m.value == A || m.value == B)) acc[m.value - A] = Form{{0, 0}, g_word};
    }
    return true;
}
}  // namespace

// The forms follow from those at a pass's start by the same sums and doublings in every pass:
// a linear map and a constant. Where the parts by |A| and |B| are the same after the second
// and the third pass and the constant parts grow by the same after the third and the fourth,
// they stay so (the map of the growth is the growth), and every pass from the third on gives
// each operation's form its third pass's plus the same growth each pass; the first two passes'
// are bounds of their own.
void boundsOf(Body& body) {
    Plan& plan = body.plan;
    plan.noOverflow = false;
    plan.bounds.clear();
    Form acc[2] = {{{1, 0}, 0}, {{0, 1}, 0}};
    Form state[5][2];
    std::vector<Form> results[5];
    state[0][0] = acc[0];
    state[0][1] = acc[1];
    for (int n = 1; n <= 4; ++n) {
        if (!formPass(body, acc, results[n])) return;
        state[n][0] = acc[0];
        state[n][1] = acc[1];
    }
    for (int v = 0; v < 2; ++v) {
        if (!state[2][v].sameK(state[3][v]) || !state[3][v].sameK(state[4][v])) return;
        if (state[4][v].c - state[3][v].c != state[3][v].c - state[2][v].c) return;
    }
    // (with the pass each holds for: 1 or 2, or 0 for all; a bound beyond 2^63 with either
    // start at 0, or one that cannot hold for two passes, is of no use: the passes test their
    // overflows)
    std::vector<std::pair<Plan::Bound, uint32_t>> all;
    auto add = [&](const Form& f, uint64_t base, uint64_t growth, uint32_t pass) {
        if (f.k[0] > g_boundK || f.k[1] > g_boundK || base >= g_boundUnits || growth >= g_boundUnits) return false;
        all.push_back({{{static_cast<uint32_t>(f.k[0]), static_cast<uint32_t>(f.k[1])}, base, growth}, pass});
        return true;
    };
    for (size_t i = 0; i < results[1].size(); ++i) {
        const Form &f3 = results[3][i], &f4 = results[4][i];
        if (!f3.sameK(f4) || f4.c < f3.c) return;
        // pass n from the third: f3 + (n - 3) growth, no more than base + (n - 1) growth
        const uint64_t growth = f4.c - f3.c;
        if (!add(results[1][i], results[1][i].c, 0, 1) || !add(results[2][i], results[2][i].c, 0, 2) ||
            !add(f3, f3.c >= 2 * growth ? f3.c - 2 * growth : 0, growth, 0))
            return;
    }
    // those that no other implies, less those that hold whatever the start. One implies
    // another that is no greater where the other holds: with the factors no less, at its
    // last pass (a stretch has at least 4, the passes of the first two forms among them) or,
    // for a form of one pass, at that pass.
    std::vector<Plan::Bound> kept;
    auto implies = [](const std::pair<Plan::Bound, uint32_t>& x, const std::pair<Plan::Bound, uint32_t>& y) {
        const Plan::Bound &a = x.first, &b = y.first;
        if (a.k[0] < b.k[0] || a.k[1] < b.k[1]) return false;
        if (x.second) return y.second == x.second && a.base >= b.base;
        return y.second ? a.base + (y.second - 1) * a.growth >= b.base : a.base >= b.base && a.growth >= b.growth;
    };
    for (size_t i = 0; i < all.size(); ++i) {
        bool implied = false;
        for (size_t j = 0; j < all.size() && !implied; ++j)
            implied = j != i && implies(all[j], all[i]) && (!implies(all[i], all[j]) || j < i);
        if (implied) continue;
        const Plan::Bound& b = all[i].first;
        // (below 2^63 with any start: (2^31 - 1) 2^32 is)
        if (!b.k[0] && !b.k[1] && !b.growth) continue;
        kept.push_back(b);
    }
    plan.noOverflow = true;
    plan.bounds = std::move(kept);
}

void addRanges(Plan& plan) {
    plan.ranges.clear();
    auto add = [&](uint8_t j, uint8_t bound, const Offset& o) {
        for (Plan::Range& r : plan.ranges)
            if (r.plan == j && r.bound == bound && r.k == o.k) {
                r.cLow = std::min(r.cLow, o.c);
                r.cHigh = std::max(r.cHigh, o.c);
                return;
            }
        plan.ranges.push_back({j, bound, o.k, o.c, o.c});
    };
    for (size_t j = 0; j < plan.registers.size(); ++j)
        if (plan.registers[j].modulo)
            for (const Offset& o : plan.registers[j].values) add(static_cast<uint8_t>(j), 2, o);
    for (Plan::Register& r : plan.registers) r.bufferAccessed = 0;
    for (const Plan::Point& p : plan.accesses) {
        Plan::Register& r = plan.registers[p.plan];
        const bool atValue = r.modulo && std::any_of(r.values.begin(), r.values.end(), [&](const Offset& o) {
                                 return o.c == p.at.c && o.k == p.at.k;
                             });
        if (atValue)
            r.bufferAccessed |= static_cast<uint8_t>(1u << p.area);
        else
            add(p.plan, p.area, p.at);
    }
}

uint32_t DSP56K_HOSTCALL stretchOf(DSP* dsp, const Plan* plan) {
    DspRegs& r = dsp->regs;
    DSP::LoopPassesRun& out = dsp->loopPasses;
    out.passes = 0;
    out.retry = 0;
    const int64_t lc = static_cast<int32_t>(r.lc);
    int64_t passes = plan->repeat ? lc - 1 : lc - 1 - static_cast<int32_t>(dsp->loopPassLimit);
    if (passes < plan->minPasses) return 0;

    const size_t count = plan->registers.size();
    int64_t start[8], n[8], d[8], base[8], top[8];
    for (size_t j = 0; j < count; ++j) {
        const Plan::Register& reg = plan->registers[j];
        start[j] = r.r[reg.n] & g_mask24;
        n[j] = signExtend24(r.n[reg.n] & g_mask24);
        d[j] = reg.step.c + reg.step.k * n[j];
        if (!reg.modulo) continue;
        // a modulo register: every value it takes stays inside its buffer (then no update wraps)
        const uint32_t size = r.moduloSize[reg.n];
        if (size == 0 || size > 0x8000) return 0;
        base[j] = start[j] & ~static_cast<int64_t>(r.moduloMask[reg.n]);
        top[j] = base[j] + size - 1;
        for (uint32_t area = 0; area < 2; ++area)
            if ((reg.bufferAccessed >> area & 1) &&
                (base[j] < plan->areaLow[area] || top[j] > static_cast<int64_t>(plan->areaLimit[area]) - 1))
                return 0;
    }
    bool again = false;  // a wrap or a bound ended the stretch: another may follow
    for (const Plan::Range& range : plan->ranges) {
        const size_t j = range.plan;
        const int64_t at = start[j] + range.k * n[j];
        const int64_t lo = at + range.cLow, hi = at + range.cHigh;
        const bool buffer = range.bound == 2;
        const int64_t bLow = buffer ? base[j] : plan->areaLow[range.bound];
        const int64_t bHigh = buffer ? top[j] : static_cast<int64_t>(plan->areaLimit[range.bound]) - 1;
        if (lo < bLow || hi > bHigh) return 0;
        // the last pass's ends; where one is outside, the passes before it
        const int64_t step = d[j], far = (passes - 1) * step;
        int64_t fit = passes;
        if (step > 0 && hi + far > bHigh)
            fit = (bHigh - hi) / step + 1;
        else if (step < 0 && lo + far < bLow)
            fit = (lo - bLow) / -step + 1;
        if (fit < passes) {
            passes = fit;
            again = buffer;
            if (passes < plan->minPasses) {
                // (a wrap within the next few passes: another try after it, where the buffer
                // holds a stretch)
                const int64_t size = bHigh - bLow + 1, magnitude = step < 0 ? -step : step;
                out.retry = buffer && size >= magnitude * g_retryPasses * plan->minPasses ? 1 : 0;
                return 0;
            }
        }
    }

    const unsigned __int128 magnitude[2] = {r.a < 0 ? 0 - static_cast<unsigned __int128>(r.a) : r.a,
                                             r.b < 0 ? 0 - static_cast<unsigned __int128>(r.b) : r.b};
    for (const Plan::Bound& b : plan->bounds) {
        const unsigned __int128 t = b.k[0] * magnitude[0] + b.k[1] * magnitude[1] +
                                    (static_cast<unsigned __int128>(b.base) << 32);
        if (t > static_cast<uint64_t>(INT64_MAX)) return 0;
        if (!b.growth) continue;
        const uint64_t room = (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(t)) >> 32;
        const uint64_t fit = room / b.growth + 1;
        if (fit < static_cast<uint64_t>(passes)) {
            passes = static_cast<int64_t>(fit);
            again = true;
            if (passes < plan->minPasses) return 0;
        }
    }

    for (size_t j = 0; j < count; ++j) {
        const Plan::Register& reg = plan->registers[j];
        const int64_t end = start[j] + passes * d[j];
        r.r[reg.n] = static_cast<uint32_t>(end) & g_mask24;
        if (reg.pointer) {
            const int64_t at = reg.indexed ? end : start[j];
            out.pointer[j] = plan->areaBase[reg.pointerArea] + static_cast<uint64_t>(at * 4 - 1);
        }
        out.step[j] = n[j] * 4;
    }
    r.lc = static_cast<uint32_t>(lc - passes);
    out.passes = static_cast<uint64_t>(passes);
    out.retry = again ? 1 : 0;
    return static_cast<uint32_t>(passes);
}
}  // namespace dsp56k::loopPasses

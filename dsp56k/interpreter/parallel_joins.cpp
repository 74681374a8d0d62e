// Joins compiled as one function for the parallel instructions of filter loops: the multiply
// group with a register pair (MPY, MPYR, MAC, MACR) and CLR beside an XY move that leaves A
// and B alone, and the multiplies without a data move, with the fields that select their
// registers fixed. A join does exactly what op_ParallelPlain does with the same two handlers
// (the ALU part, then the move part), and a fixed multiply what its generic handler does; they
// only spare the calls between the parts and the decoding of the fixed fields.

#include <array>
#include <cstddef>
#include <utility>

#include "dsp56k/interpreter/alu_multiply.h"
#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/xy_moves.h"

namespace dsp56k {
namespace {
template <Instruction I, bool Accumulate, bool Round, TWord W, TWord w, TWord ee, TWord ff>
void op_JoinedMultiplyXy(DSP& dsp, TWord op) {
    alu::mulQQQ<I, Accumulate, Round>(dsp, op);
    moveXyFast<W, w, ee, ff>(dsp, op);
}

// The filter form proper: two loads into X0/X1 and Y0/Y1, with the multiply's register pair
// (QQQ) and destination (d) fixed as well.
template <Instruction I, bool Accumulate, bool Round, TWord ee, TWord ff, TWord QQQ, TWord D>
void op_JoinedMultiplyLoads(DSP& dsp, TWord op) {
    alu::multiply<Accumulate, Round, true>(dsp, D, alu::productQQQ(dsp.regs, QQQ), getFieldValue<I, Field_k>(op) != 0);
    moveXyFast<1, 1, ee, ff>(dsp, op);
}

// The multiply alone (a parallel word without a data move), QQQ and d fixed.
template <Instruction I, bool Accumulate, bool Round, TWord QQQ, TWord D>
void op_MultiplyFixed(DSP& dsp, TWord op) {
    alu::multiply<Accumulate, Round, true>(dsp, D, alu::productQQQ(dsp.regs, QQQ), getFieldValue<I, Field_k>(op) != 0);
}

// CLR beside an XY move of X0, X1, Y0, Y1 (the start of a filter's sum).
template <TWord W, TWord w, TWord ee, TWord ff>
void op_JoinedClearXy(DSP& dsp, TWord op) {
    alu::clearAccumulator(dsp, getFieldValue<Clr, Field_d>(op));
    moveXyFast<W, w, ee, ff>(dsp, op);
}

// One multiply with the sixteen XY moves of X0, X1 and Y0, Y1 (W, w, ee, ff of 0 or 1), and
// with the four two-load moves by QQQ and d.
struct MultiplyJoins {
    Handler alu;
    Instruction instruction;
    std::array<Handler, 16> moves;
    std::array<Handler, 16> joined;
    std::array<Handler, 64> loads;  // by ((ee * 2 + ff) * 8 + QQQ) * 2 + d
    std::array<Handler, 16> alone;  // by QQQ * 2 + d
};

template <Instruction I, bool Accumulate, bool Round, std::size_t... K, std::size_t... L, std::size_t... M>
MultiplyJoins joinsOf(Handler alu, std::index_sequence<K...>, std::index_sequence<L...>, std::index_sequence<M...>) {
    return {alu,
            I,
            {&op_Movexy<K & 1, (K >> 1) & 1, (K >> 2) & 1, (K >> 3) & 1>...},
            {&op_JoinedMultiplyXy<I, Accumulate, Round, K & 1, (K >> 1) & 1, (K >> 2) & 1, (K >> 3) & 1>...},
            {&op_JoinedMultiplyLoads<I, Accumulate, Round, (L >> 5) & 1, (L >> 4) & 1, (L >> 1) & 7, L & 1>...},
            {&op_MultiplyFixed<I, Accumulate, Round, (M >> 1) & 7, M & 1>...}};
}

template <Instruction I, bool Accumulate, bool Round>
MultiplyJoins joinsOf(Handler alu) {
    return joinsOf<I, Accumulate, Round>(alu, std::make_index_sequence<16>{}, std::make_index_sequence<64>{},
                                         std::make_index_sequence<16>{});
}

template <std::size_t... K>
std::array<Handler, 16> clearJoins(std::index_sequence<K...>) {
    return {&op_JoinedClearXy<K & 1, (K >> 1) & 1, (K >> 2) & 1, (K >> 3) & 1>...};
}

const std::array<MultiplyJoins, 4>& joins() {
    static const std::array<MultiplyJoins, 4> table{
        joinsOf<Mpy_S1S2, false, false>(&op_Mpy_S1S2),
        joinsOf<Mpyr_S1S2, false, true>(&op_Mpyr_S1S2),
        joinsOf<Mac_S1S2, true, false>(&op_Mac_S1S2),
        joinsOf<Macr_S1S2, true, true>(&op_Macr_S1S2),
    };
    return table;
}
}  // namespace

Handler joinedParallel(Handler alu, Handler move, TWord op) {
    const auto& multiplies = joins();
    if (alu == &op_Clr) {
        static const std::array<Handler, 16> clear = clearJoins(std::make_index_sequence<16>{});
        for (std::size_t k = 0; k < 16; ++k)
            if (multiplies[0].moves[k] == move) return clear[k];
        return nullptr;
    }
    for (const MultiplyJoins& group : multiplies) {
        if (group.alu != alu) continue;
        if (move == &op_Move) {
            return group.alone[getFieldValue(group.instruction, Field_QQQ, op) * 2 +
                               getFieldValue(group.instruction, Field_d, op)];
        }
        for (std::size_t k = 0; k < group.moves.size(); ++k) {
            if (group.moves[k] != move) continue;
            const bool loads = (k & 3) == 3;  // W and w set
            if (!loads) return group.joined[k];
            const uint32_t ee = (k >> 2) & 1, ff = (k >> 3) & 1;
            const uint32_t qqq = getFieldValue(group.instruction, Field_QQQ, op);
            const uint32_t d = getFieldValue(group.instruction, Field_d, op);
            return group.loads[((ee * 2 + ff) * 8 + qqq) * 2 + d];
        }
    }
    return nullptr;
}
}  // namespace dsp56k

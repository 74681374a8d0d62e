/*
 * Builds once the table that maps an instruction and its opcode to the function executing it, and
 * makes op_ResolveCache the resolver of DSPs. Generic handlers come first, each at its
 * instruction's own value, and specialised ones are appended family by family. Within a family,
 * one number k yields both the template arguments of a handler and the field values an opcode must
 * have to select it, so the two stay in step. Lookup compares those values and falls back to the
 * generic position.
 */
#include "dsp56k/interpreter/handler_table.h"

#include <utility>

#include "dsp56k/interpreter/single_moves.h"
#include "dsp56k/interpreter/xy_moves.h"

namespace dsp56k {
namespace {
// A family of specialised handlers: the fields it fixes (first field varies fastest) with
// the number of values of each, and the handler instance for entry k.
template <std::size_t N>
struct FamilyShape {
    Instruction instruction;
    std::array<Field, N> fields;
    // Each radix has to equal the number of g_fieldValueTable rows for that instruction and field;
    // beyond them fieldValueAt gives 0, which would repeat a combination.
    std::array<uint32_t, N> radix;
};

// Reads k as a mixed-radix number and returns digit j. For g_xyShape (2, 2, 4, 4), k = 27 gives 27
// % 2 = 1, 13 % 2 = 1, 6 % 4 = 2 and 1 % 4 = 1, hence op_Movexy<1, 1, 2, 1>.
template <std::size_t N>
constexpr uint32_t digitOf(const FamilyShape<N>& s, std::size_t k, std::size_t j) {
    std::size_t div = 1;
    for (std::size_t i = 0; i < j; ++i) div *= s.radix[i];
    return static_cast<uint32_t>((k / div) % s.radix[j]);
}

// The value of field j in entry k of a family.
template <std::size_t N>
constexpr uint32_t familyValue(const FamilyShape<N>& s, std::size_t k, std::size_t j) {
    return fieldValueAt(s.instruction, s.fields[j], digitOf(s, k, j));
}

constexpr FamilyShape<1> g_absShape{Abs, {Field_d}, {2}};
constexpr FamilyShape<2> g_andShape{And_SD, {Field_d, Field_JJ}, {2, 4}};
constexpr FamilyShape<4> g_xyShape{Movexy, {Field_W, Field_w, Field_ee, Field_ff}, {2, 2, 4, 4}};
constexpr FamilyShape<2> g_movexEaShape{Movex_ea, {Field_W, Field_MMM}, {2, 8}};
constexpr FamilyShape<1> g_movexAaShape{Movex_aa, {Field_W}, {2}};
constexpr FamilyShape<2> g_moveyEaShape{Movey_ea, {Field_W, Field_MMM}, {2, 8}};
constexpr FamilyShape<1> g_moveyAaShape{Movey_aa, {Field_W}, {2}};

template <std::size_t K>
constexpr Handler absHandler() {
    // K is a template parameter because the field value becomes a template argument and must be a
    // compile-time constant.
    return &op_Abs<familyValue(g_absShape, K, 0)>;
}
template <std::size_t K>
constexpr Handler andHandler() {
    return &op_And_SD<familyValue(g_andShape, K, 0), familyValue(g_andShape, K, 1)>;
}
template <std::size_t K>
constexpr Handler xyHandler() {
    return &op_Movexy<familyValue(g_xyShape, K, 0), familyValue(g_xyShape, K, 1), familyValue(g_xyShape, K, 2),
                      familyValue(g_xyShape, K, 3)>;
}
template <std::size_t K>
constexpr Handler movexEaHandler() {
    return &op_Movex_ea<familyValue(g_movexEaShape, K, 0), familyValue(g_movexEaShape, K, 1)>;
}
template <std::size_t K>
constexpr Handler movexAaHandler() {
    return &op_Movex_aa<familyValue(g_movexAaShape, K, 0)>;
}
template <std::size_t K>
constexpr Handler moveyEaHandler() {
    return &op_Movey_ea<familyValue(g_moveyEaShape, K, 0), familyValue(g_moveyEaShape, K, 1)>;
}
template <std::size_t K>
constexpr Handler moveyAaHandler() {
    return &op_Movey_aa<familyValue(g_moveyAaShape, K, 0)>;
}

template <std::size_t N>
constexpr std::array<FieldValue, N> constraintsOf(const FamilyShape<N>& s, std::size_t k) {
    std::array<FieldValue, N> c{};
    for (std::size_t j = 0; j < N; ++j) c[j] = FieldValue{static_cast<int32_t>(s.fields[j]), familyValue(s, k, j)};
    return c;
}

// Entry k of the family: its instruction, the instance for the k-th combination and one
// constraint per fixed field.
template <std::size_t N, std::size_t... K>
std::array<SpecialisationEntry<N>, sizeof...(K)> buildSpecialisationEntries(
    const FamilyShape<N>& s, std::index_sequence<K...>, const std::array<Handler, sizeof...(K)>& instances) {
    return {SpecialisationEntry<N>{s.instruction, instances[K], constraintsOf(s, K)}...};
}

template <std::size_t N, std::size_t C>
void registerSpecialisations(HandlerTable& t, const std::array<SpecialisationEntry<N>, C>& entries) {
    // An empty family has no entries[0] to name the instruction.
    if (entries.empty()) return;
    auto& list = t.variants[static_cast<std::size_t>(entries[0].instruction)];
    // An instruction can have one family only: registering a second would discard the variants of
    // the first.
    list.clear();
    for (const auto& e : entries) {
        HandlerVariant v;
        // Taken before the push_back below, so it is the position the handler is about to get.
        v.handlerIndex = static_cast<uint32_t>(t.handlers.size());
        v.constraints.assign(e.constraints.begin(), e.constraints.end());
        t.handlers.push_back(e.handler);
        list.push_back(std::move(v));
    }
}

// Calls FN<0>() to FN<COUNT-1>() and collects the results. It is a macro because a function
// template cannot be passed as an argument. COUNT must be the product of the family's radices;
// with a smaller one, the last combinations would get no variant.
#define DSP56K_FAMILY_INSTANCES(FN, COUNT)                                                                    \
    []<std::size_t... K>(std::index_sequence<K...>) { return std::array<Handler, sizeof...(K)>{FN<K>()...}; } \
    (std::make_index_sequence<COUNT>{})

template <std::size_t N, std::size_t C>
void addFamily(HandlerTable& t, const FamilyShape<N>& s, const std::array<Handler, C>& instances) {
    registerSpecialisations(t, buildSpecialisationEntries(s, std::make_index_sequence<C>{}, instances));
}

HandlerTable buildHandlerTable() {
    HandlerTable t;
    t.handlers.reserve(g_genericHandlerCount + g_specialisedHandlerCount);
    // Instructions that DSP56K_INTERPRETER_HANDLERS omits keep this null, so they depend on their
    // variants matching.
    t.handlers.assign(g_genericHandlerCount, nullptr);
// Without template arguments, &NAME converts to the plain function even where a template shares
// the name.
#define DSP56K_SET_GENERIC(INST, NAME) t.handlers[static_cast<std::size_t>(INST)] = &NAME;
    DSP56K_INTERPRETER_HANDLERS(DSP56K_SET_GENERIC)
#undef DSP56K_SET_GENERIC

    addFamily(t, g_absShape, DSP56K_FAMILY_INSTANCES(absHandler, 2));
    // With 238 generic handlers and two for ABS, these take 240-247: d = 1, JJ = 2 is k = 5, at
    // index 245.
    addFamily(t, g_andShape, DSP56K_FAMILY_INSTANCES(andHandler, 8));
    addFamily(t, g_xyShape, DSP56K_FAMILY_INSTANCES(xyHandler, 64));
    addFamily(t, g_movexEaShape, DSP56K_FAMILY_INSTANCES(movexEaHandler, 16));
    addFamily(t, g_movexAaShape, DSP56K_FAMILY_INSTANCES(movexAaHandler, 2));
    addFamily(t, g_moveyEaShape, DSP56K_FAMILY_INSTANCES(moveyEaHandler, 16));
    addFamily(t, g_moveyAaShape, DSP56K_FAMILY_INSTANCES(moveyAaHandler, 2));
#undef DSP56K_FAMILY_INSTANCES
    return t;
}

// Built before main, so DSP objects built later get the interpreter as their resolver.
struct StaticInit {
    StaticInit() { initHandlerTable(); }
};
const StaticInit g_staticInit;
}  // namespace

const HandlerTable& handlerTable() {
    // A function-local static is built on the first call, so static initialisers elsewhere can use
    // it in any order.
    static const HandlerTable table = buildHandlerTable();
    return table;
}

void initHandlerTable() {
    handlerTable();
    DSP::setDefaultResolver(&op_ResolveCache);
}

void installInterpreter(DSP& dsp) {
    initHandlerTable();
    dsp.setResolver(&op_ResolveCache);
}

// inst indexes the variants directly, so it must be below InstructionCount.
uint32_t lookupHandlerIndex(Instruction inst, TWord op) {
    const HandlerTable& t = handlerTable();
    const auto i = static_cast<std::size_t>(inst);
    // Combinations within a family differ in at least one field, so at most one variant matches.
    for (const HandlerVariant& v : t.variants[i]) {
        bool match = true;
        for (const FieldValue& c : v.constraints) {
            if (getFieldValue(inst, static_cast<Field>(c.field), op) != c.value) {
                match = false;
                break;
            }
        }
        if (match) return v.handlerIndex;
    }
    // The generic handler's position is the instruction's value, as buildHandlerTable placed it.
    return static_cast<uint32_t>(i);
}

Handler lookupHandler(Instruction inst, TWord op) { return handlerTable().handlers[lookupHandlerIndex(inst, op)]; }
}  // namespace dsp56k

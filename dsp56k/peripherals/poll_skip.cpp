#include "dsp56k/peripherals/poll_skip.h"

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/opcode_fields.h"
#include "dsp56k/peripherals/esai.h"
#include "dsp56k/peripherals/essi.h"
#include "dsp56k/peripherals/peripherals_56303.h"
#include "dsp56k/peripherals/peripherals_56362.h"

namespace dsp56k {
namespace {
// qq offsets of the watched status registers ($FFFF80 + qq)
constexpr TWord g_qqSaisr = 0x33;   // X:$FFFFB3, ESAI
constexpr TWord g_qqSsisr0 = 0x37;  // X:$FFFFB7, ESSI0
constexpr TWord g_qqSsisr1 = 0x27;  // X:$FFFFA7, ESSI1

template <typename Set, size_t Port>
uint32_t portStatus(const SampleClock& sc) {
    const Esxi* port = sc.getPort(Port).port;
    if constexpr (std::is_same_v<Set, Peripherals56362>)
        return static_cast<const Esai*>(port)->getStatus();
    else
        return static_cast<const Essi*>(port)->readSR();
}

// One variant: the set, the attached port (in the sample clock's attach order), the bit and
// the value that ends the loop.
template <typename Set, size_t Port, uint32_t Bit, bool Awaited>
uint32_t DSP56K_HOSTCALL pollSkipHost(DSP* dsp) {
    Set& set = *static_cast<Set*>(dsp->getPeripherals(0));
    const SampleClock& sc = set.getSampleClock();
    if (sc.getPortCount() <= Port) return 0;
    if (((portStatus<Set, Port>(sc) >> Bit) & 1) == (Awaited ? 1u : 0u)) return 0;

    uint64_t& instructions = dsp->getInstructionCounter();
    uint64_t& cycles = dsp->getCycles();
    const uint32_t cps = sc.getCyclesPerSample();
    if (cps == 0) return 0;
    // the last tick is a value of the counter that the clock follows
    const uint64_t clockNow = sc.getCounterSource() ? cycles : instructions;
    const uint64_t elapsed = clockNow - sc.getLastTick();
    if (elapsed >= cps - 1) return 0;

    const uint64_t now = instructions;
    const uint64_t next = set.nextExec;
    if (now > next) return 0;
    const uint32_t distance = static_cast<uint32_t>(next - now);
    if (distance == 0) return 0;

    const uint32_t toTick = static_cast<uint32_t>(cps - 1 - elapsed);
    const uint32_t skip = distance - 1 < toTick ? distance - 1 : toTick;
    instructions += skip;
    cycles += skip;
    return skip;
}

template <typename Set, size_t Port, uint32_t Bit>
PollSkipFunction variant(bool awaitSet) {
    return awaitSet ? &pollSkipHost<Set, Port, Bit, true> : &pollSkipHost<Set, Port, Bit, false>;
}
}  // namespace

PollSkipFunction selectPollSkip(const IPeripherals* peripheralsX, Instruction inst, TWord op, bool selfBranch) {
    if (!selfBranch || !peripheralsX) return nullptr;
    bool jump;
    bool awaitSet;  // a CLR form waits for the bit to become set
    switch (inst) {
        case Brclr_qq: jump = false; awaitSet = true; break;
        case Brset_qq: jump = false; awaitSet = false; break;
        case Jclr_qq: jump = true; awaitSet = true; break;
        case Jset_qq: jump = true; awaitSet = false; break;
        default: return nullptr;
    }
    const TWord qq = getFieldValue(inst, Field_qqqqqq, op);
    const uint32_t bit = getFieldValue(inst, Field_bbbbb, op);

    // the kind is the cheap test; a stand-in set of the same kind is not the real one
    if (peripheralsX->kind == IPeripherals::Kind56362) {
        if (qq != g_qqSaisr || !dynamic_cast<const Peripherals56362*>(peripheralsX)) return nullptr;
        if (bit == 13) return variant<Peripherals56362, 0, 13>(awaitSet);
        if (bit == 6 && jump) return variant<Peripherals56362, 0, 6>(awaitSet);
        return nullptr;
    }
    if (peripheralsX->kind == IPeripherals::Kind56303) {
        if (!jump || (qq != g_qqSsisr0 && qq != g_qqSsisr1) || (bit != 2 && bit != 3)) return nullptr;
        if (!dynamic_cast<const Peripherals56303*>(peripheralsX)) return nullptr;
        if (qq == g_qqSsisr0)
            return bit == 2 ? variant<Peripherals56303, 0, 2>(awaitSet) : variant<Peripherals56303, 0, 3>(awaitSet);
        return bit == 2 ? variant<Peripherals56303, 1, 2>(awaitSet) : variant<Peripherals56303, 1, 3>(awaitSet);
    }
    return nullptr;
}
}  // namespace dsp56k

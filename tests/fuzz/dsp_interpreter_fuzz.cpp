// The DSP interpreter on arbitrary code: the input's words fill P memory, repeated to its
// end (its first bytes choose the registers and the peripheral set), then the DSP runs to a
// bounded cycle target. A run may end any way the program chooses, but it must end: no fault, no hang,
// no host recursion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/core/peripheral_interface.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/peripherals/peripherals_56362.h"

namespace {
constexpr uint32_t g_words = 0x1000;
constexpr uint64_t g_cycles = 20000;

void quiet(const std::string&) {}

uint32_t take24(const uint8_t*& p, const uint8_t* end) {
    uint32_t w = 0;
    for (int i = 0; i < 3; ++i) w = (w << 8) | (p < end ? *p++ : 0);
    return w;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dsp56k;
    setLogSink(&quiet);
    if (size < 4) return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const uint8_t mode = *p++;

    const DefaultMemoryValidator validator;
    Memory memory(validator, g_words);
    std::optional<Peripherals56362> set56362;
    PeripheralsNop nopX, nopY;
    IPeripherals* x = &nopX;
    if (mode & 1) {
        set56362.emplace();
        // the audio port hands its frames to nobody and takes silence: nothing blocks
        set56362->getEsai().txFrameSink = [](uint64_t& counter, const Audio::TxFrame&) { ++counter; };
        set56362->getEsai().rxFrameSource = [](uint64_t& counter, Audio::RxFrame& f) {
            ++counter;
            f.count = 0;
        };
        x = &*set56362;
    }
    DSP dsp(memory, x, &nopY);
    installInterpreter(dsp);

    DspRegs& r = dsp.regs;
    for (int i = 0; i < 8; ++i) r.r[i] = take24(p, end) & (g_words - 1);
    r.x = (uint64_t(take24(p, end)) << 24) | take24(p, end);
    r.a = static_cast<int64_t>((uint64_t(take24(p, end)) << 40) | (uint64_t(take24(p, end)) << 16));
    dsp.setSR((mode & 2) ? 0x000000 : 0x000300);  // interrupts open or masked
    const uint8_t* code = p;
    if (end - code < 3) return 0;
    for (TWord a = 0; a < g_words; ++a) {
        if (end - p < 3) p = code;
        dsp.writePMemory(a, take24(p, end));
    }
    for (TWord a = 0; a < 0x100; ++a) memory.set(MemArea_X, a, a * 0x10101);

    dsp.setPC(0x40);
    dsp.execUntil(g_cycles);
    // a queued interrupt or a timer may still want to run: one more bounded stretch
    dsp.execUntil(dsp.getCycles() + g_cycles / 4);
    return 0;
}

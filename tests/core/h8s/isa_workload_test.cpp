// A compiled C workload (tests/fixtures/h8s/isa/workload.c, built with h8300-hms-gcc) run
// instruction by instruction on the interpreter from reset to crt0's end loop; each of its
// results must equal the same source built natively.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/diag/trace_settings.h"
#include "support/h8s_fixture.h"

using namespace mcu;

#define VQ4K_WORKLOAD_HOST 1
#define main workload_main
namespace workload {
#include "fixtures/h8s/isa/workload.c"
}
#undef main

namespace {

uint32_t symbolAddress(const std::string& symbol) {
    std::ifstream in(vq4k_test::h8sFixturePath("isa_workload", ".sym"));
    std::string address, kind, name;
    while (in >> address >> kind >> name)
        if (name == symbol) return static_cast<uint32_t>(std::stoul(address, nullptr, 16));
    return 0;
}

// Both routes into the handlers: everything through runDecoded (the checked path), or the
// direct handler of the first byte where handlerForOpcode has one (the fast path).
class IsaWorkload : public ::testing::TestWithParam<bool> {};

TEST_P(IsaWorkload, CompiledProgramMatchesTheNativeBuild) {
    const bool direct = GetParam();
    const int expectedSum = workload::workload_main();

    h8s_trace::setQuiet(true);
    auto m = H8S2350Emulator::create();
    ASSERT_TRUE(m->flashChip.loadImage(vq4k_test::h8sFixturePath("isa_workload", ".bin")));
    testing::internal::CaptureStdout();
    m->reset();
    // crt0's two loops, from the listing (the layout puts them at the start of the code).
    const auto endLoop = vq4k_test::symbolFromListing("isa_workload", "_vq4k_end");
    const auto unhandled = vq4k_test::symbolFromListing("isa_workload", "_vq4k_unhandled");
    ASSERT_TRUE(endLoop && unhandled) << "objdump listing of the fixture";
    const uint32_t kEndLoop = *endLoop, kUnhandled = *unhandled;
    uint64_t steps = 0;
    while (!m->halted && m->pc != kEndLoop && m->pc != kUnhandled && steps < 20000000) {
        const uint32_t at = m->pc;
        const DecodedInstruction d = m->decodeInstruction(at);
        m->pc = (at + d.size) & 0xFFFFFF;
        const InstructionHandler h = direct ? H8S2350Emulator::handlerForOpcode(d.opcode) : nullptr;
        if (h)
            m->invokeHandler(h, d);
        else
            m->runDecoded(d, at);
        ++steps;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(m->halted) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    ASSERT_EQ(m->pc, kEndLoop) << "after " << steps << " instructions";

    const uint32_t results = symbolAddress("_results");
    ASSERT_NE(results, 0u);
    for (int i = 0; i < RESULT_COUNT; ++i)
        EXPECT_EQ(m->readLong(results + 4u * static_cast<uint32_t>(i)), workload::results[i]) << "result " << i;
    EXPECT_EQ(static_cast<int>(m->er[0]), expectedSum);
    EXPECT_EQ(m->sp, 0x180000u) << "every call returned";
}

INSTANTIATE_TEST_SUITE_P(Routes, IsaWorkload, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DirectHandlers" : "RunDecoded"; });

}  // namespace

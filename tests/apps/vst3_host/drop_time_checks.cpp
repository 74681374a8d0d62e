// The engine's lines about dropped blocks reach standard error through its log ring, with the
// host's time: without a machine every block is dropped, and the host's time goes on while the
// machine's stands still.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/vst3_host/check_registry.h"
#include "tests/apps/vst3_host/host_session.h"
#include "support/redirected_stderr.h"

namespace vst3host {
namespace {

// The "t=" times of the dropped-block lines in text.
std::vector<double> dropTimes(const std::string& text) {
    std::vector<double> times;
    for (size_t at = text.find("[PB-DROP]"); at != std::string::npos; at = text.find("[PB-DROP]", at + 1)) {
        const size_t t = text.find(" t=", at);
        if (t != std::string::npos) times.push_back(std::strtod(text.c_str() + t + 3, nullptr));
    }
    return times;
}

Outcome droppedBlockTimes(const Options& o) {
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 480);
    HOST_EXPECT(p != nullptr, "not created");
    vq4k_test::RedirectedStderr err;
    err.startReading();
    p->prepareToPlay(48000.0, 480);  // no machine folder: every block is dropped
    processBlocks(*p, 20, 480, 480);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dropTimes(err.text()).size() < 12 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    err.restore();
    const std::vector<double> times = dropTimes(err.text());
    std::printf("%zu dropped-block lines, times:", times.size());
    for (double t : times) std::printf(" %.2f", t);
    std::printf("\n");
    HOST_EXPECT(times.size() == 12, "%zu lines, not the first 12 blocks", times.size());
    for (size_t i = 0; i < times.size(); ++i)
        HOST_EXPECT(std::fabs(times[i] - 0.01 * static_cast<double>(i)) < 0.006, "line %zu at %.2f s, not %.2f s", i,
                    times[i], 0.01 * static_cast<double>(i));
    return Outcome::pass;
}

const Register r1("pb-drop-time", "the dropped-block lines give the host's time, blocks without a machine",
                  droppedBlockTimes);

}  // namespace
}  // namespace vst3host

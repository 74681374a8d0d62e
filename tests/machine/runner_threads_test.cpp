// The runner's cross-thread operations: MIDI input while the host stops the runner, flash
// copies while the host renders. Short, so that the sanitizer builds run them too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "machine/runner_fixture.h"

namespace {

using VQ4400::Vq4kRunner;
using vq4k_test::LogLines;
using vq4k_test::MachineFolder;
using vq4k_test::runnerConfig;

class RunnerThreads : public ::testing::Test {
protected:
    void SetUp() override { vq4k_test::freshProcessState(); }
    MachineFolder folder;
    LogLines log;
};

// pushMidi from another thread while the host stops the runner (which destroys the
// machine): every push lands in a live machine or is only reported.
TEST_F(RunnerThreads, PushMidiDoesNotRaceWithStop) {
    for (int round = 0; round < 3; ++round) {
        Vq4kRunner runner(runnerConfig(folder), Vq4kRunner::Callbacks{});
        ASSERT_TRUE(runner.init());
        ASSERT_TRUE(runner.startManual());
        std::atomic<bool> done{false};
        std::atomic<int> pushes{0};
        std::thread midi([&] {
            const uint8_t clock = 0xF8;
            while (!done.load()) {
                runner.pushMidi(&clock, 1);
                ++pushes;
            }
        });
        while (pushes.load() < 100) std::this_thread::yield();
        runner.stop();
        const int atStop = pushes.load();
        while (pushes.load() < atStop + 100) std::this_thread::yield();
        done = true;
        midi.join();
        EXPECT_EQ(runner.machine(), nullptr);
    }
}

// The flash copy is taken between steps, from any thread, while render runs.
TEST_F(RunnerThreads, FlashCopiesAreWholeWhileRendering) {
    Vq4kRunner runner(runnerConfig(folder), vq4k_test::loggingCallbacks(log));
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.startManual());
    std::atomic<bool> done{false};
    std::thread host([&] {
        std::vector<float> l(512), r(512);
        for (int i = 0; i < 40; ++i) runner.render(l.data(), r.data(), 512, nullptr, 0, nullptr);
        done = true;
    });
    int copies = 0;
    while (!done.load()) {
        const Vq4kRunner::FlashCopy copy = runner.copyFlash();
        EXPECT_EQ(copy.image.size(), 1048576u);
        ++copies;
    }
    host.join();
    EXPECT_GT(copies, 0);
    runner.stop();
    EXPECT_TRUE(runner.copyFlash().image.empty());
}

}  // namespace

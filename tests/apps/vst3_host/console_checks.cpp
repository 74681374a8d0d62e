// The audio thread never waits on the console: the machine runs inside the host's blocks, and
// everything it prints there (the firmware's and the DSP program's start, notes, System
// Exclusive and the firmware's answers, the engine's own lines) goes out without the audio
// thread writing to standard output or standard error itself. Both are replaced by pipes that
// are full and read by nobody while the blocks run on a thread of their own; the check waits
// for the blocks (a deadline only as a last guard), then lets the console go.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/apps/vst3_host/check_registry.h"
#include "tests/apps/vst3_host/host_session.h"
#include "tests/apps/vst3_host/machine_run.h"
#include "tests/support/redirected_stderr.h"

namespace vst3host {
namespace {

Outcome audioThreadConsole(const Options& o) {
    MachineHome home;
    HostSession s;
    constexpr int kBlock = 480;
    auto p = s.create(o.bundle, 48000.0, kBlock);
    HOST_EXPECT(p != nullptr, "not created");
    std::fflush(nullptr);
    p->prepareToPlay(48000.0, kBlock);  // the machine is built; it boots inside the blocks

    constexpr int kBlocks = 150;  // 1.5 s of machine time
    std::atomic<int> done{0};
    size_t echoes = 0;
    int finished = 0;
    {
        vq4k_test::RedirectedDescriptor out(1), err(2);  // full: any write waits
        out.fill();
        err.fill();
        std::thread audio([&] {
            juce::AudioBuffer<float> buffer(2, kBlock);
            const uint8_t inquiry[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
            for (int b = 0; b < kBlocks; ++b) {
                juce::MidiBuffer midi;
                if (b >= 50 && b % 4 == 0) midi.addEvent(juce::MidiMessage::noteOn(1, 48 + b % 24, 0.8f), 100);
                if (b >= 50 && b % 4 == 2) midi.addEvent(juce::MidiMessage::noteOff(1, 46 + b % 24), 100);
                if (b >= 50 && b % 10 == 5) midi.addEvent(inquiry, sizeof inquiry, 0);
                buffer.clear();
                p->processBlock(buffer, midi);
                echoes += static_cast<size_t>(midi.getNumEvents());
                done.fetch_add(1);
            }
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (done.load() < kBlocks && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        finished = done.load();
        out.restore();
        err.restore();
        audio.join();
    }
    std::printf("%d of %d blocks with the console full, %zu MIDI messages back from the machine\n", finished, kBlocks,
                echoes);
    HOST_EXPECT(finished == kBlocks, "the audio thread waited on the console after %d blocks", finished);
    HOST_EXPECT(echoes > 40, "the machine did not run (%zu messages back)", echoes);
    return Outcome::pass;
}

const Register r1("console-full", "with standard output and error full, the machine's blocks go on",
                  audioThreadConsole);

}  // namespace
}  // namespace vst3host

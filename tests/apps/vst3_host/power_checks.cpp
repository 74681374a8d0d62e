// The POWER switch on the master VOLUME in a host without a message loop, as offline renderers
// drive plug-ins: processing set to offline, fixed blocks back to back, and the host never runs
// its message loop. VOLUME automated to its minimum switches the machine off at that block: a
// note held before it does not sound again and MIDI sent after it is not echoed. Raising VOLUME
// boots a new machine there: silent while it boots, then playing and echoing the notes it gets.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/plugin_engine/host_parameter_table.h"
#include "tests/apps/vst3_host/check_registry.h"
#include "tests/apps/vst3_host/host_session.h"
#include "tests/apps/vst3_host/machine_run.h"

namespace vst3host {
namespace {

constexpr double kBootSeconds = 0.4;  // the test firmware's start, with its DSP program
constexpr int kBlock = 256;

double peakOf(const std::vector<float>& s, long long from, long long to) {
    double peak = 0.0;
    for (long long i = from; i < to && i < static_cast<long long>(s.size()); ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(s[static_cast<size_t>(i)])));
    return peak;
}

// The MIDI OUT messages at or after sample `from`.
size_t messagesFrom(const Player& pl, long long from) {
    return static_cast<size_t>(std::count_if(pl.midiOut().begin(), pl.midiOut().end(),
                                             [&](const TimedMessage& m) { return m.at >= from; }));
}

Outcome powerWithoutMessageLoop(const Options& o) {
    MachineHome home;
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, kBlock);
    HOST_EXPECT(p != nullptr, "not created");
    const int vol = hostparams::indexOf("vol");
    HOST_EXPECT(vol >= 0, "no VOLUME parameter");
    p->setNonRealtime(true);
    p->prepareToPlay(48000.0, kBlock);
    Player pl(*p, kBlock);
    const double rate = pl.rate();
    pl.playFor(kBootSeconds);

    // A note held: its tone and its echo.
    const long long on = pl.now() + kBlock / 2;
    pl.send(on, {0x90, 64, 100});
    pl.playFor(0.1);
    const ToneReport held = analyseTone(pl.left(), rate, on, 0.05);
    std::printf("held note: level %.4f at %.2f Hz\n", held.level, held.frequency);
    HOST_EXPECT(held.found && std::fabs(held.level - 0.25) < 0.01, "no tone for the held note");
    HOST_EXPECT(messagesFrom(pl, on) == 1, "%zu echoes of the note", messagesFrom(pl, on));

    // VOLUME to its minimum for the next block: the machine is off from there.
    p->getParameters()[vol]->setValueNotifyingHost(0.0f);
    const long long offAt = pl.now();
    pl.send(offAt + kBlock + 10, {0x90, 67, 100});
    pl.playFor(0.1);
    std::printf("switched off at %lld: %zu messages from the machine after it\n", offAt, messagesFrom(pl, offAt));
    HOST_EXPECT(messagesFrom(pl, offAt) == 0, "the machine echoed a note after it was switched off");
    HOST_EXPECT(peakOf(pl.left(), offAt, pl.now()) == 0.0, "sound after the switch-off");

    // VOLUME up again: a new machine boots at that block. The held note is gone and the new
    // machine is silent while it starts.
    p->getParameters()[vol]->setValueNotifyingHost(1.0f);
    const long long onAt = pl.now();
    pl.playFor(0.05);
    const double booting = peakOf(pl.left(), onAt, pl.now());
    std::printf("switched on at %lld: peak %.4f in the first 50 ms\n", onAt, booting);
    HOST_EXPECT(booting < 0.01, "%.4f right after the switch-on: the old machine still plays its note", booting);
    pl.playTo(onAt + static_cast<long long>(kBootSeconds * rate));

    // The new machine plays and echoes the notes it gets.
    const long long next = pl.now() + 100;
    pl.send(next, {0x90, 69, 100});
    pl.playFor(0.1);
    const ToneReport t = analyseTone(pl.left(), rate, next, 0.05);
    std::printf("new machine: level %.4f at %.2f Hz\n", t.level, t.frequency);
    HOST_EXPECT(t.found && std::fabs(t.level - 0.25) < 0.01, "the new machine does not play");
    HOST_EXPECT(std::fabs(t.frequency - noteFrequency(69)) < 2.0, "%.2f Hz, not %.2f", t.frequency,
                noteFrequency(69));
    HOST_EXPECT(messagesFrom(pl, next) == 1, "%zu echoes from the new machine", messagesFrom(pl, next));
    HOST_EXPECT(pl.nonFinite() == 0, "%lld non-finite samples", pl.nonFinite());
    return Outcome::pass;
}

const Register r1("power-offline", "offline, no message loop: VOLUME at 0 switches off at that block, up boots anew",
                  powerWithoutMessageLoop);

}  // namespace
}  // namespace vst3host

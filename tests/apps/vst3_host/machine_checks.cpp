// The checks that run the machine: a machine folder with our test firmware and DSP boot ROM,
// whose DSP program plays a square wave of a quarter of full scale at the pitch of the newest
// note and whose firmware echoes every MIDI byte it receives. Through JUCE's VST3 hosting and
// the shim: the tone of a note-on at its sample offset and pitch at 44.1, 48 and 96 kHz and
// block sizes from 1 to 4,096, the MIDI echo at its offset, two instances with two machines
// side by side, and the changed flash carried by the state into another instance.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "apps/plugin_engine/host_parameter_table.h"
#include "tests/apps/vst3_host/check_registry.h"
#include "tests/apps/vst3_host/host_session.h"
#include "tests/apps/vst3_host/machine_run.h"

namespace vst3host {
namespace {

// The firmware's start: the DSP program runs and the panel is scanned well before this.
constexpr double kBootSeconds = 0.4;
// A note-on's three bytes take 0.96 ms at 31,250 baud before the firmware has them; the
// firmware passes the note to the DSP within its next millisecond tick or two. The output
// adds the plug-in's few frames of delay.
constexpr double kMinToneDelay = 0.00096, kMaxToneDelay = 0.0045;

// Plays a note and checks its tone: silent before, then the square wave from shortly after
// the note-on, at the note's pitch and a quarter of full scale on both channels.
Outcome playNote(Player& pl, int note, double offsetSeconds, const char* what) {
    const double rate = pl.rate();
    const long long on = pl.now() + static_cast<long long>(offsetSeconds * rate);
    pl.send(on, {0x90, static_cast<uint8_t>(note), 100});
    pl.playTo(on + static_cast<long long>(0.07 * rate));
    pl.send(pl.now(), {0x80, static_cast<uint8_t>(note), 0});
    pl.playFor(0.03);
    const ToneReport t = analyseTone(pl.left(), rate, on, 0.05);
    const double delay = t.found ? static_cast<double>(t.onset - on) / rate : -1.0;
    const double want = noteFrequency(note);
    std::printf("%s: onset %.3f ms after the note-on, %.2f Hz (want %.2f), level %.4f, %.5f before\n", what,
                delay * 1e3, t.frequency, want, t.level, t.peakBefore);
    HOST_EXPECT(pl.nonFinite() == 0, "%s: %lld non-finite samples", what, pl.nonFinite());
    HOST_EXPECT(t.onset >= 0, "%s: no tone after the note-on", what);
    HOST_EXPECT(t.found, "%s: the tone's window runs past the output", what);
    HOST_EXPECT(t.peakBefore < 0.01, "%s: %.4f before the note-on", what, t.peakBefore);
    HOST_EXPECT(delay >= kMinToneDelay && delay <= kMaxToneDelay, "%s: the tone starts %.3f ms after the note-on",
                what, delay * 1e3);
    HOST_EXPECT(std::fabs(t.frequency - want) < want * 0.003, "%s: %.2f Hz, not %.2f", what, t.frequency, want);
    HOST_EXPECT(std::fabs(t.level - 0.25) < 0.01, "%s: level %.4f, not 0.25", what, t.level);
    double channelDifference = 0.0;
    for (long long i = on; i < pl.now(); ++i)
        channelDifference = std::max(channelDifference, static_cast<double>(std::fabs(
                                                            pl.left()[static_cast<size_t>(i)] -
                                                            pl.right()[static_cast<size_t>(i)])));
    HOST_EXPECT(channelDifference < 1e-6, "%s: the channels differ by %.6f", what, channelDifference);
    return Outcome::pass;
}

Outcome noteOnTone(const Options& o) {
    MachineHome home;
    HostSession s;
    const double rates[] = {44100.0, 48000.0, 96000.0};
    // The first size boots the machine; the others follow on the running machine after a
    // re-prepare, as a host changes its block size.
    const int sizes[] = {4096, 1, 37, 512, 1024};
    for (double rate : rates) {
        auto p = s.create(o.bundle, rate, 4096);
        HOST_EXPECT(p != nullptr, "not created");
        bool booted = false;
        int note = 64;
        for (int n : sizes) {
            p->prepareToPlay(rate, n);
            Player pl(*p, n);
            pl.playFor(booted ? 0.02 : kBootSeconds);
            booted = true;
            char what[64];
            std::snprintf(what, sizeof what, "%.0f Hz, blocks of %d", rate, n);
            // An offset that lands inside a block, not at its start.
            if (playNote(pl, ++note, 0.0123, what) != Outcome::pass) return Outcome::fail;
        }
        p->releaseResources();
    }
    return Outcome::pass;
}

// The host's MIDI comes back from the firmware's echo in order, each message a little after
// it was sent: the echo of its last byte leaves once that byte has arrived at 31,250 baud.
Outcome midiEcho(const Options& o) {
    MachineHome home;
    HostSession s;
    struct Case {
        double rate;
        int block;
    };
    const Case cases[] = {{44100.0, 256}, {48000.0, 64}, {96000.0, 1000}};
    for (const Case& c : cases) {
        auto p = s.create(o.bundle, c.rate, c.block);
        HOST_EXPECT(p != nullptr, "not created");
        p->prepareToPlay(c.rate, c.block);
        Player pl(*p, c.block);
        pl.playFor(kBootSeconds);
        const long long t0 = pl.now() + static_cast<long long>(0.0107 * c.rate);
        const long long step = static_cast<long long>(0.01 * c.rate);
        const std::vector<TimedMessage> sent = {
            {t0, {0x90, 0x3C, 0x64}},
            {t0 + step, {0x80, 0x3C, 0x00}},
            {t0 + 2 * step, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        };
        for (const TimedMessage& m : sent) pl.send(m.at, m.bytes);
        pl.playFor(0.06);
        // The echoes, then the firmware's answer to the device inquiry (channel 1).
        const std::vector<uint8_t> reply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x42, 0x58, 0x00,
                                            0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};
        std::printf("%.0f Hz, blocks of %d: %zu messages back\n", c.rate, c.block, pl.midiOut().size());
        for (const TimedMessage& m : pl.midiOut()) {
            std::printf("  at %+.3f ms:", static_cast<double>(m.at - t0) * 1e3 / c.rate);
            for (uint8_t b : m.bytes) std::printf(" %02X", b);
            std::printf("\n");
        }
        HOST_EXPECT(pl.midiOut().size() == sent.size() + 1, "%zu messages back, not %zu", pl.midiOut().size(),
                    sent.size() + 1);
        for (size_t i = 0; i < sent.size(); ++i) {
            const TimedMessage& got = pl.midiOut()[i];
            HOST_EXPECT(got.bytes == sent[i].bytes, "message %zu is not the echo of what was sent", i);
            // A short message reaches the machine at its frame, a little early by the frames
            // the output holds back; System Exclusive at the start of its block. MIDI OUT is
            // stamped with the DSP's frame count, which runs up to a slice of MCU steps ahead
            // of the frames a block takes (a few tenths of a millisecond).
            const bool sysex = sent[i].bytes[0] == 0xF0;
            const long long from = sysex ? pl.blockStartFor(sent[i].at) : sent[i].at;
            const double bytesTime = static_cast<double>(sent[i].bytes.size()) * 10.0 / 31250.0;
            const double delay = static_cast<double>(got.at - from) / c.rate;
            HOST_EXPECT(delay >= bytesTime - 0.0005 && delay <= bytesTime + 0.0015,
                        "message %zu came back %.3f ms after it reached the machine (its bytes take %.3f ms)", i,
                        delay * 1e3, bytesTime * 1e3);
        }
        HOST_EXPECT(pl.midiOut().back().bytes == reply, "no device inquiry reply");
        HOST_EXPECT(pl.midiOut().back().at > pl.midiOut()[sent.size() - 1].at, "the reply came before the echo");
    }
    return Outcome::pass;
}

// Two instances, two engine modules, two machines: each plays its own note on its own thread
// at its own rate.
Outcome shimTwoMachines(const Options& o) {
    MachineHome home;
    HostSession s;
    auto a = s.create(o.bundle, 48000.0, 256);
    auto b = s.create(o.bundle, 44100.0, 441);
    HOST_EXPECT(a && b, "not created");
    HOST_EXPECT(engineMappings(o.bundle).size() == 2, "%zu engine modules", engineMappings(o.bundle).size());
    a->prepareToPlay(48000.0, 256);
    b->prepareToPlay(44100.0, 441);
    Outcome outA = Outcome::fail, outB = Outcome::fail;
    std::thread ta([&] {
        Player pl(*a, 256);
        pl.playFor(kBootSeconds);
        outA = playNote(pl, 69, 0.01, "instance A, 48 kHz");
    });
    std::thread tb([&] {
        Player pl(*b, 441);
        pl.playFor(kBootSeconds);
        outB = playNote(pl, 57, 0.02, "instance B, 44.1 kHz");
    });
    ta.join();
    tb.join();
    HOST_EXPECT(outA == Outcome::pass && outB == Outcome::pass, "the instances did not play their own notes");
    return Outcome::pass;
}

// A panel key held through its host parameter reaches the firmware, which steps its MIDI
// channel and keeps it in flash; the state carries the changed sector into another instance,
// whose machine boots with it and answers the device inquiry on the new channel.
Outcome stateFlash(const Options& o) {
    MachineHome home;
    HostSession s;
    auto a = s.create(o.bundle, 48000.0, 512);
    HOST_EXPECT(a != nullptr, "not created");
    a->prepareToPlay(48000.0, 512);
    Player pa(*a, 512);
    pa.playFor(kBootSeconds);
    const juce::MemoryBlock factory = stateOf(*a);
    // Switch 3 (row 0, column 3: the SEQ EDIT SELECT key) steps the MIDI channel up.
    const int key = hostparams::indexOf("k_seqsel");
    HOST_EXPECT(key >= 0, "no k_seqsel parameter");
    a->getParameters()[key]->setValueNotifyingHost(1.0f);
    pa.playFor(0.1);
    a->getParameters()[key]->setValueNotifyingHost(0.0f);
    pa.playFor(0.15);
    const juce::MemoryBlock changed = stateOf(*a);
    HOST_EXPECT(!(changed == factory), "the state did not change with the flash");

    auto b = s.create(o.bundle, 48000.0, 512);
    HOST_EXPECT(b != nullptr, "second instance not created");
    b->setStateInformation(changed.getData(), static_cast<int>(changed.getSize()));
    b->prepareToPlay(48000.0, 512);
    Player pb(*b, 512);
    pb.playFor(kBootSeconds);
    const juce::MemoryBlock loaded = stateOf(*b);
    HOST_EXPECT(loaded == changed, "the other instance saves %zu bytes, not the %zu it loaded", loaded.getSize(),
                changed.getSize());
    pb.send(pb.now(), {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    pb.playFor(0.05);
    bool answered = false;
    for (const TimedMessage& m : pb.midiOut()) {
        if (m.bytes.size() < 5 || m.bytes[1] != 0x7E || m.bytes[3] != 0x06 || m.bytes[4] != 0x02) continue;
        std::printf("device inquiry answered on channel %d\n", m.bytes[2] + 1);
        HOST_EXPECT(m.bytes[2] == 0x01, "the answer names channel %d, not 2", m.bytes[2] + 1);
        answered = true;
    }
    HOST_EXPECT(answered, "no device inquiry reply from the other instance");
    return Outcome::pass;
}

const Register r1("note-on-tone", "the DSP's tone for a note-on at its offset and pitch, 44.1/48/96 kHz, blocks 1-4,096",
                  noteOnTone);
const Register r2("midi-echo", "the firmware's MIDI echo reaches the host in order at its offsets", midiEcho);
const Register r3("shim-two-machines", "two instances run two machines and play their own notes side by side",
                  shimTwoMachines);
const Register r4("state-flash", "flash changed by the firmware travels in the state to another instance",
                  stateFlash);

}  // namespace
}  // namespace vst3host

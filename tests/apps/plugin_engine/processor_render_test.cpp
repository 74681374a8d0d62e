// Block rendering against a scripted machine that renders a known sine at 48 kHz and sends
// scripted MIDI OUT bytes: the frames each block renders, the frames host events reach the
// machine at, the rate conversion both ways, the machine's MIDI OUT as host messages, and the
// host's tempo as MIDI clock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "support/redirected_stderr.h"
#include "tests/apps/plugin_engine/processor_fixture.h"

namespace {

using vq4k_test::ProcessorTest;

struct HostMessage {
    int offset;
    std::vector<uint8_t> bytes;
    bool operator==(const HostMessage& o) const { return offset == o.offset && bytes == o.bytes; }
};

std::vector<HostMessage> messagesOf(const juce::MidiBuffer& midi) {
    std::vector<HostMessage> out;
    for (const juce::MidiMessageMetadata m : midi)
        out.push_back({m.samplePosition, std::vector<uint8_t>(m.data, m.data + m.numBytes)});
    return out;
}

class Render : public ProcessorTest {
protected:
    // A processor with a running scripted machine at this rate and largest block.
    std::unique_ptr<Vq4kProcessor> running(double rate, int block) {
        useMachineFolder();
        auto p = scripted();
        p->prepareToPlay(rate, block);
        EXPECT_TRUE(p->hasMachine());
        return p;
    }
    // One block of n samples with the given MIDI; the MIDI the block returned.
    std::vector<HostMessage> block(Vq4kProcessor& p, int n, juce::MidiBuffer midi = {}) {
        m_buffer.setSize(2, n, false, false, true);
        m_buffer.clear();
        p.processBlock(m_buffer, midi);
        for (int i = 0; i < n; ++i) m_out.push_back(m_buffer.getSample(0, i));
        return messagesOf(midi);
    }
    juce::AudioBuffer<float> m_buffer{2, 1};
    std::vector<float> m_out;
};

TEST_F(Render, At48kHzBlocksRenderTheirFramesAndCopyThem) {
    m_log.toneHz = 750.0;
    auto p = running(48000.0, 512);
    block(*p, 512);
    block(*p, 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 100);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
    block(*p, 512, midi);
    // The first block renders 4 frames ahead; from then on each block renders its own.
    EXPECT_EQ(m_log.renderCalls, (std::vector<uint32_t>{516, 512, 512}));
    ASSERT_EQ(m_log.renderedEvents.size(), 2u);
    EXPECT_EQ(m_log.renderedEvents[0].frame, 0u);   // sample 0, 4 frames waiting: at once
    EXPECT_EQ(m_log.renderedEvents[1].frame, 96u);  // sample 100 less the 4 frames waiting
    EXPECT_EQ(m_log.renderedEvents[1].length, 3);
    EXPECT_EQ(m_log.renderedEvents[1].data[0], 0x90);
    // Plain copies of the machine's frames.
    for (size_t i = 0; i < m_out.size(); ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        ASSERT_EQ(m_out[i], static_cast<float>(0.5 * std::sin(2.0 * M_PI * m_log.toneHz * t))) << i;
    }
    EXPECT_EQ(p->outFifo[0].size(), 4u);
    EXPECT_EQ(p->totalFrames.load(), 3u * 512u);
}

// Other rates: the pitch and level come through the conversion, the machine runs for just
// the frames the host plays, and the output FIFO neither runs dry nor grows.
TEST_F(Render, OtherRatesKeepPitchLevelAndMachineTime) {
    struct Case {
        double rate;
        int block;
    };
    for (const Case c : {Case{44100.0, 441}, Case{96000.0, 256}, Case{44100.0, 1}, Case{96000.0, 4096},
                         Case{88200.0, 100}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        m_log = {};
        m_out.clear();
        m_log.toneHz = 1000.0;
        auto p = running(c.rate, c.block);
        const int samples = static_cast<int>(0.2 * c.rate);
        size_t fifoMin = SIZE_MAX, fifoMax = 0;
        for (int done = 0; done < samples; done += c.block) {
            block(*p, c.block);
            fifoMin = std::min(fifoMin, p->outFifo[0].size());
            fifoMax = std::max(fifoMax, p->outFifo[0].size());
        }
        EXPECT_GE(fifoMin, 2u);
        EXPECT_LE(fifoMax, 8u);
        uint64_t rendered = 0;
        for (uint32_t f : m_log.renderCalls) rendered += f;
        const double played = static_cast<double>(m_out.size()) * 48000.0 / c.rate;
        EXPECT_NEAR(static_cast<double>(rendered), played, 8.0);
        // From 5 ms on: rising zero crossings give the pitch, the largest magnitude the level.
        std::vector<double> edges;
        float peak = 0.0f;
        for (size_t i = static_cast<size_t>(0.005 * c.rate); i < m_out.size(); ++i) {
            peak = std::max(peak, std::fabs(m_out[i]));
            if (m_out[i - 1] <= 0.0f && m_out[i] > 0.0f)
                edges.push_back(static_cast<double>(i - 1) + m_out[i - 1] / (m_out[i - 1] - m_out[i]));
        }
        ASSERT_GE(edges.size(), 100u);
        const double hz = static_cast<double>(edges.size() - 1) * c.rate / (edges.back() - edges.front());
        EXPECT_NEAR(hz, 1000.0, 0.5);
        EXPECT_NEAR(peak, 0.5f, 0.005f);
        p.reset();
    }
}

// Every host event reaches the machine, also in blocks too short to render a frame.
TEST_F(Render, TinyBlocksDeliverEveryEvent) {
    auto p = running(96000.0, 1);
    int sent = 0, unrendered = 0;
    for (int b = 0; b < 200; ++b) {
        const size_t renders = m_log.renderCalls.size();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, b % 128, 0.5f), 0);
        ++sent;
        block(*p, 1, midi);
        if (m_log.renderCalls.size() == renders) ++unrendered;
    }
    EXPECT_GT(unrendered, 50);  // half the blocks need no new frame
    EXPECT_EQ(static_cast<int>(m_log.renderedEvents.size() + m_log.midiIn.size() / 3), sent);
    // System Exclusive goes to the machine at once, ahead of the block's timed events.
    m_log.midiIn.clear();
    juce::MidiBuffer midi;
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    midi.addEvent(sysex, sizeof sysex, 0);
    block(*p, 64, midi);
    EXPECT_EQ(m_log.midiIn, std::vector<uint8_t>(sysex, sysex + sizeof sysex));
}

// The machine's MIDI OUT bytes become host messages at the offsets of the frames they were
// sent at, with running status, real-time bytes inside System Exclusive and abandoned System
// Exclusive handled as MIDI defines them.
TEST_F(Render, MachineMidiOutBecomesHostMessages) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* what;
        double rate;
        bool sysexOut;
        Bytes sent;  // one byte every 10 frames from frame 10
        std::vector<HostMessage> want;
    };
    const Case cases[] = {
        {"running status", 48000.0, true, {0x90, 0x3C, 0x64, 0x3C, 0x00}, {{30, {0x90, 0x3C, 0x64}}, {50, {0x90, 0x3C, 0x00}}}},
        {"program changes", 48000.0, true, {0xC0, 0x05, 0x06}, {{20, {0xC0, 0x05}}, {30, {0xC0, 0x06}}}},
        {"real time inside System Exclusive", 48000.0, true, {0xF0, 0x01, 0xF8, 0x02, 0xF7},
         {{30, {0xF8}}, {50, {0xF0, 0x01, 0x02, 0xF7}}}},
        {"interrupted System Exclusive", 48000.0, true, {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x64}, {{60, {0x90, 0x3C, 0x64}}}},
        {"song position, then a stray data byte", 48000.0, true, {0xF2, 0x10, 0x20, 0x30}, {{30, {0xF2, 0x10, 0x20}}}},
        {"tune request; undefined status", 48000.0, true, {0xF6, 0xF4, 0x3C}, {{10, {0xF6}}}},
        {"System Exclusive switched off", 48000.0, false, {0xF0, 0x01, 0xF7, 0x80, 0x3C, 0x00},
         {{60, {0x80, 0x3C, 0x00}}}},
        {"offsets at 96 kHz", 96000.0, true, {0x90, 0x3C, 0x64}, {{60, {0x90, 0x3C, 0x64}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log = {};
        auto p = running(c.rate, 256);
        p->sysexOut.store(c.sysexOut);
        block(*p, 256);
        for (size_t i = 0; i < c.sent.size(); ++i)
            m_log.midiOutScript.push_back({static_cast<uint32_t>(10 * (i + 1)), c.sent[i]});
        EXPECT_EQ(block(*p, 256), c.want);
        p.reset();
    }
}

TEST_F(Render, TheParserCarriesOverBlocksAndResets) {
    auto p = running(48000.0, 128);
    block(*p, 128);
    m_log.midiOutScript = {{1, 0xF0}, {2, 0x11}};
    EXPECT_TRUE(block(*p, 128).empty());
    m_log.midiOutScript = {{1, 0x22}, {2, 0xF7}, {3, 0x90}, {4, 0x40}};
    EXPECT_EQ(block(*p, 128), (std::vector<HostMessage>{{2, {0xF0, 0x11, 0x22, 0xF7}}}));
    // A reset forgets the half message: its data byte alone is nothing.
    p->resetStreams();
    m_log.midiOutScript = {{1, 0x7F}};
    EXPECT_TRUE(block(*p, 128).empty());
}

// A play head of fixed tempo and transport for the clock tests.
struct FixedPlayHead : juce::AudioPlayHead {
    double bpm = 120.0;
    bool playing = false;
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setBpm(bpm);
        info.setIsPlaying(playing);
        info.setPpqPosition(ppq);
        return info;
    }
};

TEST_F(Render, HostTempoBecomesMidiClock) {
    auto p = running(48000.0, 1000);
    FixedPlayHead head;
    p->setPlayHead(&head);
    auto sentToMachine = [&](int n) {
        m_log.renderedEvents.clear();
        block(*p, n);
        std::vector<std::pair<uint32_t, uint8_t>> got;
        for (const auto& e : m_log.renderedEvents) got.push_back({e.frame, e.data[0]});
        return got;
    };
    using Got = std::vector<std::pair<uint32_t, uint8_t>>;
    // Stopped at 120 BPM: 48 clocks a second, one every 1000 samples; the first block's
    // clock at sample 0 reaches the machine at once.
    for (int b = 0; b < 5; ++b) EXPECT_EQ(sentToMachine(1000), (Got{{0, 0xF8}})) << b;
    // Playing from the start: Start, then the clock at sample 0.
    head.playing = true;
    head.ppq = 0.0;
    EXPECT_EQ(sentToMachine(1000), (Got{{0, 0xFA}, {0, 0xF8}}));
    head.ppq = 1000.0 * 120.0 / 60.0 / 48000.0;  // where the host's transport is now
    EXPECT_EQ(sentToMachine(1000), (Got{{0, 0xF8}}));
    // A loop back to the start sends Start again.
    head.ppq = 0.0;
    EXPECT_EQ(sentToMachine(1000), (Got{{0, 0xFA}, {0, 0xF8}}));
    head.playing = false;
    EXPECT_EQ(sentToMachine(1000)[0], (std::pair<uint32_t, uint8_t>{0, 0xFC}));
    // No usable tempo, or the setting off: no clock.
    head.bpm = 1.0;
    EXPECT_TRUE(sentToMachine(1000).empty());
    head.bpm = 120.0;
    p->hostClock.store(false);
    EXPECT_TRUE(sentToMachine(1000).empty());
    p->setPlayHead(nullptr);
}

// Host audio into the machine's AUDIO IN: at 48 kHz as it is, at other rates converted, a
// mono input into both inputs, no input bus into neither.
TEST_F(Render, HostAudioReachesAudioIn) {
    struct Case {
        juce::AudioChannelSet input;
        double rate;
        size_t wantPerChannel;  // after four blocks of 512
    };
    const Case cases[] = {{juce::AudioChannelSet::stereo(), 48000.0, 4 * 512},
                          {juce::AudioChannelSet::mono(), 48000.0, 4 * 512},
                          {juce::AudioChannelSet::stereo(), 96000.0, 4 * 256 - 2},
                          {juce::AudioChannelSet::disabled(), 48000.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input.getDescription() << " at " << c.rate);
        m_log = {};
        useMachineFolder();
        auto p = scripted();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(p->setBusesLayout(layout));
        p->prepareToPlay(c.rate, 512);
        for (int b = 0; b < 4; ++b) block(*p, 512);
        EXPECT_NEAR(static_cast<double>(m_log.audioIn[0]), static_cast<double>(c.wantPerChannel), 1.0);
        EXPECT_EQ(m_log.audioIn[1], m_log.audioIn[0]);
        p.reset();
    }
}

// Blocks dropped without a machine, and blocks with host MIDI, as the first of a module: their
// log lines never make the audio thread wait on the console. The blocks run on their own
// thread while standard error is full; the test waits for them to finish (a deadline only as a
// last guard) and then lets the console go.
TEST_F(Render, TheAudioThreadNeverWritesToStandardError) {
    std::unique_ptr<Vq4kProcessor> p = running(48000, 256);
    auto silent = scripted();  // the module's machine is the other's: every block is dropped
    silent->prepareToPlay(48000, 256);
    ASSERT_FALSE(silent->hasMachine());
    constexpr int kBlocks = 64;
    std::atomic<int> done{0};
    vq4k_test::RedirectedStderr blocked;
    blocked.fill();
    std::thread audio([&] {
        for (int b = 0; b < kBlocks; ++b) {
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 60 + b % 12, 0.8f), 3);
            if (b % 16 == 8) {
                const uint8_t inquiry[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
                midi.addEvent(inquiry, sizeof inquiry, 0);
            }
            juce::MidiBuffer none;
            juce::AudioBuffer<float> buffer(2, 256);
            silent->processBlock(buffer, none);
            p->processBlock(buffer, midi);
            done.fetch_add(1);
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done.load() < kBlocks && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int finished = done.load();
    blocked.restore();
    audio.join();
    EXPECT_EQ(finished, kBlocks) << "the audio thread waited on standard error";
    EXPECT_EQ(m_log.renderCalls.size(), static_cast<size_t>(kBlocks));
}

}  // namespace

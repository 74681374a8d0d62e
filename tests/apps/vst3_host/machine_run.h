// Running the plug-in's machine from the test host: a machine folder of the check's own with
// our test firmware and DSP boot ROM (named in VQ4K_HOME, which the engine's folder search
// reads first), and a player that feeds an instance host blocks with timed MIDI and keeps
// everything it returns, the left channel and the MIDI with absolute sample positions.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_images_folder.h"

namespace vst3host {

class MachineHome {
public:
    MachineHome() { ::setenv("VQ4K_HOME", m_folder.path().c_str(), 1); }
    ~MachineHome() { ::unsetenv("VQ4K_HOME"); }
    const std::string& path() const { return m_folder.path(); }

private:
    vq4k_test::TestImagesFolder m_folder;
};

struct TimedMessage {
    long long at = 0;  // host sample from the start of the player's run
    std::vector<uint8_t> bytes;
};

class Player {
public:
    // Block size 0: sizes from `sizes` in turn.
    Player(juce::AudioPluginInstance& p, int blockSize, std::vector<int> sizes = {});

    // Plays until the run holds `untilSample` host samples, sending each queued message in
    // the block that holds its sample.
    void playTo(long long untilSample);
    void playFor(double seconds) { playTo(now() + static_cast<long long>(seconds * rate())); }
    void send(long long at, std::vector<uint8_t> bytes) { m_queue.push_back({at, std::move(bytes)}); }

    long long now() const { return m_done; }
    double rate() const { return m_plugin.getSampleRate(); }
    const std::vector<float>& left() const { return m_left; }
    const std::vector<float>& right() const { return m_right; }
    const std::vector<TimedMessage>& midiOut() const { return m_midiOut; }
    long long nonFinite() const { return m_nonFinite; }
    // The first sample of the block that played `sample`.
    long long blockStartFor(long long sample) const;

private:
    juce::AudioPluginInstance& m_plugin;
    int m_blockSize;
    std::vector<int> m_sizes;
    size_t m_nextSize = 0;
    juce::AudioBuffer<float> m_buffer;
    std::vector<TimedMessage> m_queue;
    std::vector<float> m_left, m_right;
    std::vector<TimedMessage> m_midiOut;
    std::vector<long long> m_blockStarts;
    long long m_done = 0, m_nonFinite = 0;
};

// What a note looked like in the output.
struct ToneReport {
    bool found = false;
    long long onset = -1;     // first sample above an eighth of full scale after the note-on
    double frequency = 0.0;   // from the rising edges over the window
    double level = 0.0;       // median magnitude over the window
    double peakBefore = 0.0;  // largest magnitude in the window before the note-on
};

// Looks for the test DSP's square wave from `noteOn` on: `window` seconds of it.
ToneReport analyseTone(const std::vector<float>& samples, double rate, long long noteOn, double window);

// Equal temperament, note 69 = 440 Hz.
double noteFrequency(int note);

}  // namespace vst3host

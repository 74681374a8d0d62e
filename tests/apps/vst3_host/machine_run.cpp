/*
 * Plays an instance through consecutive blocks and measures the tone in what it returned. The
 * player keeps one running sample count, m_done, which places queued MIDI, recorded audio and
 * returned MIDI on the same time line. analyseTone works on the recorded samples alone, so it is
 * called after playing far enough past the note.
 */
#include "tests/apps/vst3_host/machine_run.h"

#include <algorithm>
#include <cmath>

namespace vst3host {

Player::Player(juce::AudioPluginInstance& p, int blockSize, std::vector<int> sizes)
    : m_plugin(p), m_blockSize(blockSize), m_sizes(std::move(sizes)) {
    int largest = blockSize;
    for (int s : m_sizes) largest = std::max(largest, s);
    const int channels = std::max({p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), 2});
    m_buffer.setSize(channels, std::max(largest, 1));
}

void Player::playTo(long long untilSample) {
    while (m_done < untilSample) {
        // With a block size of 0 the list of sizes must not be empty, since its length is the
        // divisor here.
        int n = m_blockSize > 0 ? m_blockSize : m_sizes[m_nextSize++ % m_sizes.size()];
        // The last block is cut to end exactly at the target: 4,800 samples in blocks of 256 are
        // 18 full blocks and one of 192.
        n = static_cast<int>(std::min<long long>(n, untilSample - m_done));
        m_buffer.setSize(m_buffer.getNumChannels(), n, false, false, true);
        m_buffer.clear();
        juce::MidiBuffer midi;
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            // The whole queue is searched, so messages may be queued in any order. One whose time
            // has already passed goes out at offset 0; later ones stay queued.
            if (it->at < m_done + n) {
                const int at = static_cast<int>(std::max<long long>(0, it->at - m_done));
                midi.addEvent(it->bytes.data(), static_cast<int>(it->bytes.size()), at);
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
        m_blockStarts.push_back(m_done);
        m_plugin.processBlock(m_buffer, midi);
        // processBlock returns the plug-in's MIDI in the same buffer. Its positions count from the
        // block's start, so this must run before m_done moves on.
        for (const juce::MidiMessageMetadata m : midi)
            m_midiOut.push_back({m_done + m.samplePosition, std::vector<uint8_t>(m.data, m.data + m.numBytes)});
        const float* l = m_buffer.getReadPointer(0);
        const float* r = m_buffer.getReadPointer(1);
        for (int i = 0; i < n; ++i) {
            if (!std::isfinite(l[i]) || !std::isfinite(r[i])) ++m_nonFinite;
            m_left.push_back(l[i]);
            m_right.push_back(r[i]);
        }
        m_done += n;
    }
}

long long Player::blockStartFor(long long sample) const {
    // Finds the first start after the sample and steps back one: with starts 0, 256 and 512,
    // sample 300 gives 256.
    const auto it = std::upper_bound(m_blockStarts.begin(), m_blockStarts.end(), sample);
    return it == m_blockStarts.begin() ? 0 : *(it - 1);
}

double noteFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

ToneReport analyseTone(const std::vector<float>& s, double rate, long long noteOn, double window) {
    ToneReport t;
    const long long before = std::max<long long>(0, noteOn - static_cast<long long>(0.02 * rate));
    for (long long i = before; i < noteOn && i < static_cast<long long>(s.size()); ++i)
        t.peakBefore = std::max(t.peakBefore, static_cast<double>(std::fabs(s[static_cast<size_t>(i)])));
    for (long long i = noteOn; i < static_cast<long long>(s.size()); ++i)
        if (s[static_cast<size_t>(i)] > 0.125f) {
            t.onset = i;
            break;
        }
    const long long end = t.onset + static_cast<long long>(window * rate);
    // Without an onset, or with too little output after it, `found` stays false, but onset and
    // peakBefore are already filled in for the caller's messages.
    if (t.onset < 0 || end > static_cast<long long>(s.size())) return t;
    // Rising edges through zero, at sub-sample positions.
    std::vector<double> edges;
    for (long long i = t.onset + 1; i < end; ++i) {
        const double a = s[static_cast<size_t>(i - 1)], b = s[static_cast<size_t>(i)];
        if (a <= 0.0 && b > 0.0) edges.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
    }
    // Edges enclose one period fewer than their number: 11 edges over 1,200 samples at 48 kHz give
    // 10 * 48000 / 1200 = 400 Hz.
    if (edges.size() >= 2)
        t.frequency = static_cast<double>(edges.size() - 1) * rate / (edges.back() - edges.front());
    std::vector<float> magnitude;
    for (long long i = t.onset; i < end; ++i) magnitude.push_back(std::fabs(s[static_cast<size_t>(i)]));
    // Only the middle element has to be in place, so a partial sort is enough. The median keeps
    // the few samples near the square wave's edges from shifting the level.
    std::nth_element(magnitude.begin(), magnitude.begin() + static_cast<std::ptrdiff_t>(magnitude.size() / 2),
                     magnitude.end());
    t.level = magnitude[magnitude.size() / 2];
    t.found = true;
    return t;
}

}  // namespace vst3host

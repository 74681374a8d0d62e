/*
 * Wraps JUCE's plug-in hosting for the checks. A session scans a bundle once and makes instances
 * from the description it keeps; the free functions then work on an instance the caller owns.
 * processBlocks does not prepare the instance, so callers run prepareToPlay first, with a block
 * size no smaller than the blocks they ask for.
 */
#include "tests/apps/vst3_host/host_session.h"

#include "support/engine_modules.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <climits>
#include <cstdlib>

namespace vst3host {

HostSession::HostSession() { m_formats.addFormat(new juce::VST3PluginFormat()); }

juce::OwnedArray<juce::PluginDescription> HostSession::scan(const std::string& bundle) {
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : m_formats.getFormats()) format->findAllTypesForFile(found, juce::String(bundle));
    return found;
}

// The first successful scan fixes what the session creates: later calls go by m_scanned and ignore
// `bundle`. A failed scan stores nothing, so the next call scans again.
std::unique_ptr<juce::AudioPluginInstance> HostSession::create(const std::string& bundle, double rate, int block) {
    if (!m_scanned) {
        juce::OwnedArray<juce::PluginDescription> found = scan(bundle);
        if (found.size() != 1) {
            std::printf("the bundle holds %d plug-ins, not 1\n", found.size());
            return nullptr;
        }
        // Copied because `found` owns its descriptions and deletes them when it goes out of scope.
        m_scanned = std::make_unique<juce::PluginDescription>(*found[0]);
    }
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> p = m_formats.createPluginInstance(*m_scanned, rate, block, error);
    if (!p) std::printf("cannot create the plug-in: %s\n", error.toRawUTF8());
    return p;
}

OutputCheck processBlocks(juce::AudioPluginInstance& p, int blocks, int blockSize, int maxBlock, unsigned seed) {
    OutputCheck r;
    std::mt19937 rng(seed);
    const int channels = std::max(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(std::max(channels, 2), maxBlock);
    for (int b = 0; b < blocks; ++b) {
        // The remainder runs from 0 to maxBlock - 1, so adding 1 rules out empty blocks: a
        // maxBlock of 128 gives 1 to 128.
        const int n = blockSize > 0 ? blockSize : 1 + static_cast<int>(rng() % static_cast<unsigned>(maxBlock));
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i) buffer.setSample(c, i, 0.25f * std::sin(0.01f * static_cast<float>(i + c)));
        juce::MidiBuffer midi;
        if (b == 0) midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), n / 2);
        if (b == blocks / 2) midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
        p.processBlock(buffer, midi);
        for (int c = 0; c < p.getTotalNumOutputChannels(); ++c) {
            const float* d = buffer.getReadPointer(c);
            for (int i = 0; i < n; ++i) {
                const float x = d[i];
                ++r.samples;
                // Non-finite values are sorted out first, so a NaN cannot reach the peak. Exact
                // zero is no denormal and falls through to the last branch.
                if (!std::isfinite(x)) {
                    ++r.nonFinite;
                } else if (x != 0.0f && std::fabs(x) < FLT_MIN) {
                    ++r.denormals;
                } else {
                    r.peak = std::max(r.peak, std::fabs(x));
                }
            }
        }
    }
    return r;
}

juce::MemoryBlock stateOf(juce::AudioPluginInstance& p) {
    juce::MemoryBlock mb;
    p.getStateInformation(mb);
    return mb;
}

std::vector<std::string> engineMappings(const std::string& bundle) {
    char real[PATH_MAX];
    const std::string engine = bundle + "/Contents/Resources/VQ4400R_engine.so";
    // The memory map lists resolved paths, so symbolic links are followed first; if that fails,
    // the path is used as built.
    return vq4k_test::engineModuleMappings(::realpath(engine.c_str(), real) ? std::string(real) : engine);
}

}  // namespace vst3host

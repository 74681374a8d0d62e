// The test host's use of JUCE's VST3 hosting: finding the plug-in in a bundle, creating
// instances, and processing blocks with checks of every output sample.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace vst3host {

class HostSession {
public:
    HostSession();

    // The plug-in types the bundle holds (the scan).
    juce::OwnedArray<juce::PluginDescription> scan(const std::string& bundle);

    // A new instance of the bundle's one instrument, from the session's first scan (as hosts
    // keep what they scanned); null with the error printed.
    std::unique_ptr<juce::AudioPluginInstance> create(const std::string& bundle, double rate, int block);

    juce::AudioPluginFormatManager& formats() { return m_formats; }

private:
    juce::AudioPluginFormatManager m_formats;
    std::unique_ptr<juce::PluginDescription> m_scanned;
};

// What a run of blocks produced.
struct OutputCheck {
    long long samples = 0;
    long long nonFinite = 0;
    long long denormals = 0;
    float peak = 0.0f;
    bool ok() const { return nonFinite == 0 && denormals == 0; }
};

// Processes `blocks` blocks of the given size (a size of 0: random sizes from 1 to maxBlock),
// with a note-on in the first block and its note-off later, and checks every output sample.
OutputCheck processBlocks(juce::AudioPluginInstance& p, int blocks, int blockSize, int maxBlock, unsigned seed = 1);

// The instance's state chunk as the host saves it.
juce::MemoryBlock stateOf(juce::AudioPluginInstance& p);

// The paths in /proc/self/maps that name an engine module: the bundle's engine file or a
// private copy.
std::vector<std::string> engineMappings(const std::string& bundle);

}  // namespace vst3host

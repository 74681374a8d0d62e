// The bridge's ports over JUCE's MIDI devices: device lists by name, the input opened by
// identifier with a callback that queues every message's raw bytes, the output opened by
// identifier and sent to at once.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

#include "apps/ipl_bridge/bridge_ports.h"

namespace ipl_bridge {

class JuceMidiPorts : public BridgePorts, private juce::MidiInputCallback {
public:
    ~JuceMidiPorts() override;

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    bool open(const std::string& input, const std::string& output, MidiInputQueue& queue) override;
    void startInput() override;
    void stopInput() override;
    void send(const std::vector<uint8_t>& message) override;
    void close() override;

private:
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    std::unique_ptr<juce::MidiInput> m_input;
    std::unique_ptr<juce::MidiOutput> m_output;
    MidiInputQueue* m_queue = nullptr;
};

}  // namespace ipl_bridge

// The update-mode client's transport over one MIDI input and one MIDI output of the host:
// System Exclusive messages out at once, System Exclusive messages in through a bounded
// queue that the MIDI input thread fills.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <string>

#include "apps/flash_tool/ipl/ipl_transport.h"
#include "apps/flash_tool/ipl/sysex_queue.h"

class JuceTransport : public vq4kipl::Transport, public juce::MidiInputCallback {
public:
    JuceTransport() = default;
    // Stops the input first, so that no callback comes in any more.
    ~JuceTransport() override;
    JuceTransport(const JuceTransport&) = delete;
    JuceTransport& operator=(const JuceTransport&) = delete;

    bool send(const std::vector<uint8_t>& message) override;
    bool receive(std::vector<uint8_t>& message, int timeoutMs) override;
    void pause(int ms) override;

    // Opens the devices with these identifiers (an empty identifier opens nothing) and starts
    // the input; on failure sets error, closes both and returns false.
    bool openPorts(const juce::String& inputIdentifier, const juce::String& outputIdentifier, std::string& error);
    void closePorts();
    // Drops every message received so far.
    void clearInput() { receiveQueue.clear(); }
    size_t queuedMessages() const { return receiveQueue.size(); }

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    std::unique_ptr<juce::MidiInput> input;
    std::unique_ptr<juce::MidiOutput> output;
    vq4kipl::SysexQueue receiveQueue;
};

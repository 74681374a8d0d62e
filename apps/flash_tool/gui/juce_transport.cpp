/*
 * Carries whole System Exclusive messages between the client and two JUCE MIDI devices. JUCE
 * handles the payload without the F0 and F7 framing, so sending strips these bytes and receiving
 * puts them back. Incoming messages pass from the MIDI callback through receiveQueue to receive,
 * which waits there up to its timeout.
 */
#include "apps/flash_tool/gui/juce_transport.h"

#include <chrono>
#include <thread>

#include "apps/flash_tool/ipl/ipl_messages.h"

JuceTransport::~JuceTransport() {
    if (input) input->stop();
    input.reset();
    output.reset();
}

bool JuceTransport::send(const std::vector<uint8_t>& message) {
    if (!output || !vq4kipl::isCompleteSysEx(message)) return false;
    // createSysExMessage adds F0 and F7 itself: of a 6-byte message it gets the 4 bytes from index
    // 1. The completeness check above must come first, as the size is reduced by 2.
    output->sendMessageNow(
        juce::MidiMessage::createSysExMessage(message.data() + 1, static_cast<int>(message.size()) - 2));
    return true;
}

bool JuceTransport::receive(std::vector<uint8_t>& message, int timeoutMs) {
    return receiveQueue.pop(message, timeoutMs);
}

void JuceTransport::pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool JuceTransport::openPorts(const juce::String& inputIdentifier, const juce::String& outputIdentifier,
                              std::string& error) {
    // Releases the devices held so far, so the same ports can be opened again, and empties the
    // queue of their messages.
    closePorts();
    if (inputIdentifier.isNotEmpty()) input = juce::MidiInput::openDevice(inputIdentifier, this);
    if (outputIdentifier.isNotEmpty()) output = juce::MidiOutput::openDevice(outputIdentifier);
    if (input && output) {
        input->start();
        return true;
    }
    error = "could not open the MIDI ports (in use by another program?)";
    closePorts();
    return false;
}

void JuceTransport::closePorts() {
    if (input) input->stop();
    input.reset();
    output.reset();
    // Cleared after the input has stopped, so no late callback can refill it.
    receiveQueue.clear();
}

void JuceTransport::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) {
    if (!message.isSysEx()) return;
    const uint8_t* data = message.getSysExData();
    std::vector<uint8_t> bytes;
    // Two more than the payload size, for the framing bytes: 4 data bytes are queued as 6.
    bytes.reserve(static_cast<size_t>(message.getSysExDataSize()) + 2);
    bytes.push_back(0xF0);
    bytes.insert(bytes.end(), data, data + message.getSysExDataSize());
    bytes.push_back(0xF7);
    receiveQueue.push(std::move(bytes));
}

/*
 * Connects the bridge to the host's MIDI devices through JUCE. Names are looked up in a fresh
 * device list at each open, and the devices are opened by identifier. Received messages reach the
 * bridge's queue through the callback, while sending goes straight to the output.
 */
#include "apps/ipl_bridge/juce_midi_ports.h"

namespace ipl_bridge {

namespace {

std::vector<std::string> namesOf(const juce::Array<juce::MidiDeviceInfo>& devices) {
    std::vector<std::string> names;
    for (const auto& d : devices) names.push_back(d.name.toStdString());
    return names;
}

// Device names need not be unique: the last match wins, and no match gives an empty identifier,
// which open takes as missing.
juce::String lastIdentifierNamed(const juce::Array<juce::MidiDeviceInfo>& devices, const std::string& name) {
    juce::String id;
    for (const auto& d : devices)
        if (d.name.toStdString() == name) id = d.identifier;
    return id;
}

}  // namespace

JuceMidiPorts::~JuceMidiPorts() { close(); }

std::vector<std::string> JuceMidiPorts::inputNames() { return namesOf(juce::MidiInput::getAvailableDevices()); }

std::vector<std::string> JuceMidiPorts::outputNames() { return namesOf(juce::MidiOutput::getAvailableDevices()); }

bool JuceMidiPorts::open(const std::string& input, const std::string& output, MidiInputQueue& queue) {
    close();
    // Set before the input is opened, so the callback has its queue from the first message. The
    // queue must outlive the open input.
    m_queue = &queue;
    const juce::String in = lastIdentifierNamed(juce::MidiInput::getAvailableDevices(), input);
    const juce::String out = lastIdentifierNamed(juce::MidiOutput::getAvailableDevices(), output);
    if (in.isNotEmpty()) m_input = juce::MidiInput::openDevice(in, this);
    if (out.isNotEmpty()) m_output = juce::MidiOutput::openDevice(out);
    if (m_input && m_output) return true;
    // One of the two may have opened; it must not stay held after a failure.
    close();
    return false;
}

void JuceMidiPorts::startInput() {
    if (m_input) m_input->start();
}

void JuceMidiPorts::stopInput() {
    if (m_input) m_input->stop();
}

void JuceMidiPorts::send(const std::vector<uint8_t>& message) {
    if (!m_output || message.size() < 2) return;
    // createSysExMessage adds F0 and F7 itself, so both are stripped: for F0 43 10 F7 it gets the
    // 2 bytes from 43 on.
    m_output->sendMessageNow(
        juce::MidiMessage::createSysExMessage(message.data() + 1, static_cast<int>(message.size()) - 2));
}

void JuceMidiPorts::close() {
    if (m_input) m_input->stop();
    m_input.reset();
    m_output.reset();
}

// Called on JUCE's MIDI thread, so it touches nothing but the locked queue.
void JuceMidiPorts::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) {
    if (m_queue) m_queue->append(message.getRawData(), static_cast<size_t>(message.getRawDataSize()));
}

}  // namespace ipl_bridge

/*
 * Lists and opens MIDI ports through RtMidi, turning the library's exceptions along the way into
 * empty lists, null results or error texts. Listing and opening both ask available() first, which
 * checks the ALSA sequencer's device node before an RtMidi client is built. openOutput wraps the
 * opened client in an RtMidiOutPort, which owns the connection until it is destroyed.
 * MidiOutPort::reset works for every kind of port, because it goes through the virtual
 * sendMessage.
 */
#include "apps/emulator/host/midi_system.h"

#include <unistd.h>

#include <RtMidi.h>

namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";

// The sequencer API: ALSA where RtMidi was built with it (JACK MIDI reaches it through the
// usual bridges).
RtMidi::Api api() {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api a : apis)
        if (a == RtMidi::LINUX_ALSA) return a;
    // With UNSPECIFIED RtMidi picks among its compiled APIs itself, and available() then skips the
    // sequencer check.
    return RtMidi::UNSPECIFIED;
}

template <class Port>
std::vector<std::string> names() {
    std::vector<std::string> out;
    if (!midi_system::available()) return out;
    try {
        Port port(api(), midi_system::kClientName);
        const unsigned count = port.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            std::string name;
            // A port can vanish between the count and this call; its "?" entry keeps the later
            // names at their own port numbers.
            try {
                name = port.getPortName(i);
            } catch (const RtMidiError&) {}
            out.push_back(name.empty() ? "?" : name);
        }
    } catch (const RtMidiError&) {
        // A failure part way through drops the names gathered so far, so callers never see a
        // partial list.
        out.clear();
    }
    return out;
}

class RtMidiOutPort final : public MidiOutPort {
public:
    explicit RtMidiOutPort(std::unique_ptr<RtMidiOut> port) : m_port(std::move(port)) {}
    ~RtMidiOutPort() override {
        // An exception leaving a destructor would end the program, so a failed close is swallowed.
        try {
            m_port->closePort();
        } catch (const RtMidiError&) {}
    }
    void sendMessage(const uint8_t* bytes, size_t length) override {
        try {
            m_port->sendMessage(bytes, length);
        } catch (const RtMidiError&) {
            // A message the system refuses is dropped; the port stays usable.
        }
    }

private:
    std::unique_ptr<RtMidiOut> m_port;
};

}  // namespace

void MidiOutPort::reset() {
    // For ch = 2 this sends B2 40 00, then B2 7B 00. Sustain goes off first, since a held pedal
    // would keep the released notes sounding.
    for (uint8_t ch = 0; ch < 16; ++ch) {
        const uint8_t sustainOff[3] = {static_cast<uint8_t>(0xB0 | ch), 64, 0};
        const uint8_t allNotesOff[3] = {static_cast<uint8_t>(0xB0 | ch), 123, 0};
        sendMessage(sustainOff, 3);
        sendMessage(allNotesOff, 3);
    }
}

namespace midi_system {

bool available(std::string* reason) {
    // A node that exists but that this process may not both read and write counts as no MIDI
    // system too.
    if (api() == RtMidi::LINUX_ALSA && ::access(kSequencerDevice, R_OK | W_OK) != 0) {
        if (reason) *reason = std::string("no MIDI system (no ALSA sequencer at ") + kSequencerDevice + ")";
        return false;
    }
    return true;
}

std::vector<std::string> inputNames() { return names<RtMidiIn>(); }
std::vector<std::string> outputNames() { return names<RtMidiOut>(); }

std::unique_ptr<RtMidiIn> makeInput(std::string& error) {
    if (!available(&error)) return nullptr;
    try {
        return std::make_unique<RtMidiIn>(api(), kClientName);
    } catch (const RtMidiError& e) {
        error = "no MIDI system (" + e.getMessage() + ")";
        return nullptr;
    }
}

std::unique_ptr<MidiOutPort> openOutput(int index, const std::string& virtualName, std::string& error) {
    if (!available(&error)) return nullptr;
    std::unique_ptr<RtMidiOut> port;
    try {
        port = std::make_unique<RtMidiOut>(api(), kClientName);
    } catch (const RtMidiError& e) {
        error = "no MIDI system (" + e.getMessage() + ")";
        return nullptr;
    }
    try {
        if (!virtualName.empty()) {
            port->openVirtualPort(virtualName);
        } else {
            if (index < 0 || static_cast<unsigned>(index) >= port->getPortCount()) {
                error = "MIDI output " + std::to_string(index) + " does not exist";
                return nullptr;
            }
            port->openPort(static_cast<unsigned>(index), std::string(kClientName) + " out");
        }
    } catch (const RtMidiError& e) {
        error = e.getMessage();
        return nullptr;
    }
    return std::make_unique<RtMidiOutPort>(std::move(port));
}

}  // namespace midi_system

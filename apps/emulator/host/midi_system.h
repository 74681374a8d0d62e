// The host's MIDI system (the ALSA sequencer, reached through RtMidi): whether it exists, its
// port lists, and opening ports. Used by HostMidiIn and HostMidiOut; nothing here keeps state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apps/emulator/host/midi_out_port.h"

class RtMidiIn;

namespace midi_system {

// Client name under which the program's ports appear to other programs.
constexpr const char* kClientName = "VQ4400 emulator";

// True when a MIDI system is present; otherwise why not in `reason`.
bool available(std::string* reason = nullptr);

// Port names, indexed by port number; "?" for a port whose name cannot be read. Empty without
// a MIDI system.
std::vector<std::string> inputNames();
std::vector<std::string> outputNames();

// A new input client (not yet connected), or null with the reason in `error`.
std::unique_ptr<RtMidiIn> makeInput(std::string& error);

// Opens output port `index`, or (virtualName not empty) a new port other programs can connect
// to. Null with the reason in `error` on failure.
std::unique_ptr<MidiOutPort> openOutput(int index, const std::string& virtualName, std::string& error);

}  // namespace midi_system

// The device lists of the program's MIDI controls.
inline std::vector<std::string> listMidiInDevices() { return midi_system::inputNames(); }
inline std::vector<std::string> listMidiOutDevices() { return midi_system::outputNames(); }

// The flash tool's command line: which mode it runs (the window, the test mode, the snapshot,
// the help text), the options' values, and the refusal of a command line that would leave
// something asked for undone. Also the texts the program prints about its ports.
#pragma once

#include <string>
#include <vector>

namespace vq4kipl {

// The program's exit codes.
inline constexpr int kToolExitOk = 0;
inline constexpr int kToolExitJobFailed = 1;  // the check, the update file, the install or the read failed
inline constexpr int kToolExitRefused = 2;    // a bad command line, no display, a file that could not be written
inline constexpr int kToolExitNoPorts = 3;    // the MIDI ports were not found or did not open

struct ToolCommand {
    enum class Mode { Window, Test, Shot, Help };
    Mode mode = Mode::Window;
    std::string log;  // --log: the test log, appended to; empty: none
    std::string in;   // --in: the MIDI input connected to the unit's MIDI OUT
    std::string out;  // --out: the MIDI output connected to the unit's MIDI IN
    bool install = false;
    std::string sys;    // --sys: the maker's update file
    std::string dump;   // --dump: the file the whole flash is read into; empty: no read
    std::string shot;   // --shot: the PNG file
    std::string error;  // not empty: the command line is refused, for this reason
};

// tokens: the arguments, already split and unquoted.
ToolCommand parseToolCommandLine(const std::vector<std::string>& tokens);

// The --help text; the host's MIDI ports are listed after it, by name.
std::string toolUsageText(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// Empty when a port has each name; otherwise "no MIDI input is named 'x'" and/or "no MIDI
// output is named 'y'", joined by "; ".
std::string missingPortsText(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                             const std::string& in, const std::string& out);

// "MIDI inputs: a, b; MIDI outputs: none", for the messages about ports.
std::string portListText(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

}  // namespace vq4kipl

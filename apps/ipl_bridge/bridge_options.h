// The bridge's command line: --image <work.bin> --in <MIDI in> --out <MIDI out> [--normal]
// [--secs N], in any order, or --help (-h) for the usage text. Any other argument, an option
// that needs a value given as the last argument, and a --secs value that is not a number of
// seconds (0 or more) are a bad command line (`error`): a mistyped option such as "--sec 5"
// or "--secs 5s" would otherwise run the bridge for its default time or for none.
#pragma once

#include <string>
#include <vector>

namespace ipl_bridge {

struct BridgeOptions {
    std::string image;    // the work flash image, as typed
    std::string input;    // host MIDI input whose messages go to the emulated MIDI IN
    std::string output;   // host MIDI output that gets the firmware's System Exclusive messages
    bool normal = false;  // power on without WRITE and TYPE held
    double secs = 1e9;    // run time in seconds: a decimal number, 0 or more (anything else is refused)
    bool help = false;    // --help or -h anywhere: the usage text, nothing run
    std::string error;    // the first argument that is not understood, said in one line; empty when none
};

// args: the arguments after the program name.
BridgeOptions parseBridgeOptions(const std::vector<std::string>& args);

// The number of one-millisecond passes a run time asks for (negative and NaN give 0).
unsigned long long runLengthOf(double secs);

}  // namespace ipl_bridge

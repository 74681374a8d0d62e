// Entry point of the update-mode bridge. Run it in the machine folder (flash.bin,
// boot-362.bin, vq4400.nvram); see ipl_bridge.h for the options and the exit codes.
#include <juce_events/juce_events.h>

#include <iostream>

#include "apps/ipl_bridge/ipl_bridge.h"
#include "apps/ipl_bridge/juce_midi_ports.h"
#include "machine/console_stop.h"

namespace {

class JucePaceClock : public ipl_bridge::PaceClock {
public:
    double nowMs() override { return juce::Time::getMillisecondCounterHiRes(); }
    void sleepMs(int ms) override { juce::Thread::sleep(ms); }
};

}  // namespace

int main(int argc, char** argv) {
    juce::ScopedJuceInitialiser_GUI juce;
    installConsoleStopHandlers();
    const std::vector<std::string> args(argv + 1, argv + argc);
    ipl_bridge::JuceMidiPorts ports;
    JucePaceClock clock;
    return ipl_bridge::runBridgeProgram(args, ports, clock, std::cout, consoleStopRequested);
}

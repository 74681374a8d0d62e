// The update-mode bridge: boots the emulated machine from a work flash image with WRITE and
// TYPE held (the firmware then runs its update program), gives it the MIDI that arrives on
// one host input, sends the System Exclusive messages it answers with on one host output,
// runs it one emulated millisecond per pass, and at the end writes the changed flash back
// to the work image (never to flash.bin).
//
// Exit codes (all messages on the output stream):
//   0  the run time elapsed, or a stop was asked for (SIGINT, SIGTERM); the flash was saved;
//      or --help: the usage text and the host's MIDI devices, nothing started
//   2  an argument not understood (its line first; also a --secs value that is not a number
//      of seconds, 0 or more), or --image, --in or --out missing or empty: the usage text and
//      the host's MIDI devices;
//      the work image is flash.bin (by name or as the same file), is not a regular file, has
//      the wrong size, or its folder does not exist: "refused: ..."
//   3  no input or no output device has the given name
//   4  the machine did not start
//   5  the work image could not be written (at boot, or when the changed flash was saved), or
//      the machine's clock (vq4400.nvram) could not be saved at the end
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "apps/ipl_bridge/bridge_options.h"
#include "apps/ipl_bridge/bridge_ports.h"
#include "apps/ipl_bridge/sysex_out_filter.h"

namespace VQ4400 {
class Vq4kRunner;
}

namespace ipl_bridge {

enum ExitCode : int {
    kExitOk = 0,
    kExitRefused = 2,
    kExitNoPorts = 3,
    kExitNoMachine = 4,
    kExitNotSaved = 5,
};

// The host's millisecond counter and sleep, for pacing to wall-clock time.
class PaceClock {
public:
    virtual ~PaceClock() = default;
    virtual double nowMs() = 0;
    virtual void sleepMs(int ms) = 0;
};

class IplBridge {
public:
    static constexpr uint64_t kSwitchReleasePass = 2000;
    static constexpr uint64_t kLcdPeriod = 500;

    // machineFolder: where flash.bin, boot-362.bin and vq4400.nvram are (empty: the current
    // folder, as the program runs). A relative image path is taken in the current folder.
    IplBridge(BridgeOptions options, BridgePorts& ports, std::ostream& out, std::string machineFolder = {});
    ~IplBridge();
    IplBridge(const IplBridge&) = delete;
    IplBridge& operator=(const IplBridge&) = delete;

    // Checks, opens the ports, boots the machine and starts the input: kExitOk when the
    // bridge runs, else the exit code (everything it opened is closed again).
    int start();
    // One pass: the waiting MIDI input to the machine, one tick, the switches released
    // after pass 2000, the firmware's SysEx messages to the output, the LCD every 500th.
    void pass();
    // Stops the input and the machine, which writes the changed flash to the work image;
    // then closes the ports. The exit code. Only the first call does anything.
    int finish();
    // start, passes paced to clock until the run length or until stopRequested returns
    // true (checked before every pass), then finish. With --help only the usage text.
    int run(PaceClock& clock, const std::function<bool()>& stopRequested);

    uint64_t passes() const { return m_passes; }
    uint64_t runLength() const { return m_runLength; }
    const std::string& workImagePath() const { return m_workImage; }
    const std::string& flashBinPath() const { return m_flashBin; }
    // The machine's runner while the bridge runs (null before start and after finish).
    VQ4400::Vq4kRunner* runner() const { return m_runner.get(); }

    static std::string usageText();
    // The usage text followed by the host's MIDI inputs and outputs, one line each.
    std::string usageWithPorts() const;

private:
    void print(const std::string& text);
    void releaseUpdateSwitches();
    void forwardMidiOut();
    void showLcd();

    BridgeOptions m_options;
    BridgePorts& m_ports;
    std::ostream& m_out;
    std::string m_machineFolder;
    std::string m_workImage;
    std::string m_flashBin;
    uint64_t m_runLength = 0;
    uint64_t m_passes = 0;
    bool m_portsOpen = false;
    bool m_running = false;

    MidiInputQueue m_input;
    std::mutex m_midiOutMutex;
    std::vector<uint8_t> m_midiOut;
    SysexOutFilter m_sysex;
    std::string m_lastLcd;
    std::unique_ptr<VQ4400::Vq4kRunner> m_runner;
};

// Builds the options from the program's arguments and runs a bridge to its end.
int runBridgeProgram(const std::vector<std::string>& args, BridgePorts& ports, PaceClock& clock, std::ostream& out,
                     const std::function<bool()>& stopRequested);

}  // namespace ipl_bridge

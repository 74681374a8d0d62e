/*
 * Runs the emulated machine as a MIDI device, from the checks through the passes to the final
 * save. Each pass moves queued input bytes to the runner, ticks it once, and filters the bytes its
 * callback collected into whole messages for the output port. m_passes is both the emulated time
 * in milliseconds and the loop's bound. m_running and m_portsOpen record what is still to be
 * undone, so finish can follow any outcome of start and can be called again.
 */
#include "apps/ipl_bridge/ipl_bridge.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "apps/ipl_bridge/work_image.h"
#include "core/board/file_replace.h"
#include "core/board/flash_chip.h"
#include "machine/vq4k_runner.h"

namespace ipl_bridge {

namespace {

// WRITE (switch row 2, column 1: mask bit 17) and TYPE (row 4, column 1: bit 33).
constexpr uint32_t kWriteRow = 2, kTypeRow = 4, kSwitchColumn = 1;

void quietLog(const char*) {}

// An absolute path is returned as it is; a relative one is joined to folder, or to the current
// folder when that is empty. Links and ".." are not resolved.
std::string absoluteIn(const std::string& folder, const std::string& path) {
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.is_relative()) p = (folder.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(folder)) / p;
    return p.string();
}

// The file's bytes; empty when it is not a regular file.
std::vector<uint8_t> readWhole(const std::string& path) {
    if (mcu::fileSize(path) < 0) return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

IplBridge::IplBridge(BridgeOptions options, BridgePorts& ports, std::ostream& out, std::string machineFolder)
    : m_options(std::move(options)), m_ports(ports), m_out(out), m_machineFolder(std::move(machineFolder)) {
    m_runLength = runLengthOf(m_options.secs);
}

// The port object holds a pointer to m_input, so the ports are closed here, before the members are
// destroyed. After an earlier finish this does nothing, and an exit code from this call is lost.
IplBridge::~IplBridge() { finish(); }

std::string IplBridge::usageText() {
    return "usage: VQ4400IplBridge --image <work.bin> --in <MIDI in port> --out <MIDI out port> [--normal] "
           "[--secs N]\n";
}

std::string IplBridge::usageWithPorts() const {
    std::string text = usageText();
    for (const std::string& name : m_ports.inputNames()) text += "  in:  " + name + "\n";
    for (const std::string& name : m_ports.outputNames()) text += "  out: " + name + "\n";
    return text;
}

void IplBridge::print(const std::string& text) { m_out << text << std::flush; }

// The order matters: options and work image are checked before a port opens, and the input starts
// last, when the runner exists to take its bytes. Each failure after the ports open undoes the
// earlier steps itself and clears m_portsOpen, so that finish has nothing left to close.
int IplBridge::start() {
    if (m_running) return kExitOk;
    if (!m_options.error.empty()) {
        print(m_options.error + "\n" + usageWithPorts());
        return kExitRefused;
    }
    if (m_options.image.empty() || m_options.input.empty() || m_options.output.empty()) {
        print(usageWithPorts());
        return kExitRefused;
    }
    // Made absolute against the current folder, since the runner is given a machine folder of its
    // own.
    m_workImage = absoluteIn({}, m_options.image);
    m_flashBin = absoluteIn(m_machineFolder, "flash.bin");
    if (const std::string refusal = refuseWorkImage(m_workImage, m_flashBin); !refusal.empty()) {
        print(refusal);
        return kExitRefused;
    }

    // The port keeps a reference to m_input from here on, though nothing arrives before
    // startInput.
    if (!m_ports.open(m_options.input, m_options.output, m_input)) {
        print("cannot open MIDI in '" + m_options.input + "' / out '" + m_options.output + "'\n");
        return kExitNoPorts;
    }
    m_portsOpen = true;

    VQ4400::Vq4kRunner::Config config;
    config.machineFolder = m_machineFolder.empty() ? std::string() : absoluteIn({}, m_machineFolder);
    config.romPath = "flash.bin";
    config.stepsPerTick = 20000;
    config.sampleRate = 48000;
    config.quietBoot = true;
    config.restoreFlashState = false;
    config.saveFlashState = false;
    config.flashImagePath = m_workImage;
    VQ4400::Vq4kRunner::Callbacks callbacks;
    callbacks.logLine = quietLog;
    m_runner = std::make_unique<VQ4400::Vq4kRunner>(config, callbacks);
    if (!m_runner->init() || !m_runner->startManual()) {
        print("machine did not start\n");
        m_runner.reset();
        m_ports.close();
        m_portsOpen = false;
        return kExitNoMachine;
    }
    // The runner made the work image from flash.bin when it did not exist; without it the
    // firmware's writes would reach no file.
    if (mcu::fileSize(m_workImage) != mcu::FlashChip::kSize) {
        print("the work image " + m_workImage + " could not be written\n");
        m_runner.reset();
        m_ports.close();
        m_portsOpen = false;
        return kExitNotSaved;
    }

    // The callback only stores the byte under the mutex; filtering and sending wait for
    // forwardMidiOut in the pass.
    m_runner->setMidiOutCallback([this](uint8_t b) {
        std::lock_guard<std::mutex> lock(m_midiOutMutex);
        m_midiOut.push_back(b);
    });
    // Both switches go down before the first tick, so the firmware finds them held when it starts
    // to run.
    if (!m_options.normal) {
        m_runner->setSwitchInput(kWriteRow, kSwitchColumn, true);
        m_runner->setSwitchInput(kTypeRow, kSwitchColumn, true);
    }
    m_ports.startInput();
    m_running = true;

    char banner[2048];
    std::snprintf(banner, sizeof banner, "VQ4400R (emulated) on MIDI in '%s' / out '%s', %s, image %s\n",
                  m_options.input.c_str(), m_options.output.c_str(),
                  m_options.normal ? "normal power-on" : "UPDATE MODE (WRITE + TYPE held)", m_workImage.c_str());
    print(banner);
    return kExitOk;
}

void IplBridge::releaseUpdateSwitches() {
    m_runner->setSwitchInput(kWriteRow, kSwitchColumn, false);
    m_runner->setSwitchInput(kTypeRow, kSwitchColumn, false);
}

// The swap empties m_midiOut under the lock, and the slower sending happens after it is released.
// A message split over two passes still comes out whole, because m_sysex keeps the unfinished part
// between calls.
void IplBridge::forwardMidiOut() {
    std::vector<uint8_t> bytes;
    {
        std::lock_guard<std::mutex> lock(m_midiOutMutex);
        bytes.swap(m_midiOut);
    }
    for (uint8_t b : bytes) m_sysex.feed(b, [this](const std::vector<uint8_t>& message) { m_ports.send(message); });
}

// Prints only when the text differs from the last one printed, so an unchanged display adds no
// lines. The time is the emulated one: pass 1500 shows as 1.5 s.
void IplBridge::showLcd() {
    const LcdSnapshot s = m_runner->getLcdSnapshot();
    const std::string text = std::string(s.line1.data()) + " | " + std::string(s.line2.data());
    if (text == m_lastLcd) return;
    char line[128];
    std::snprintf(line, sizeof line, "[%7.1f s] LCD %s\n", static_cast<double>(m_passes) / 1000.0, text.c_str());
    print(line);
    m_lastLcd = text;
}

void IplBridge::pass() {
    if (!m_running) return;
    // Input goes in before the tick, so bytes that have arrived can be used in this same
    // millisecond.
    m_input.takeAll([this](const uint8_t* bytes, size_t n) { m_runner->pushMidi(bytes, n); });
    m_runner->tick();
    // m_passes counts the passes completed before this one, so the release comes after the tick of
    // pass index 2000, the 2001st call. The equality makes it happen once.
    if (m_passes == kSwitchReleasePass && !m_options.normal) releaseUpdateSwitches();
    forwardMidiOut();
    if (m_passes % kLcdPeriod == 0) showLcd();
    ++m_passes;
}

// Returns kExitOk when nothing was running, which is also what a second call gives.
int IplBridge::finish() {
    int code = kExitOk;
    if (m_running) {
        m_running = false;
        // The input stops first, so that no more bytes are queued while the machine shuts down.
        m_ports.stopInput();
        // What stop writes when the flash changed; the file must hold it afterwards.
        const std::vector<uint8_t> flash = m_runner->copyFlash().image;
        // The expected flash had to be copied before this call, as the runner is gone by the time
        // the file is compared.
        m_runner->stop();
        const std::vector<std::string> failures = m_runner->saveFailures();
        m_runner.reset();
        for (const std::string& line : failures) print(line + "\n");
        // The file itself is the proof of the save. A missing or unreadable file reads as empty
        // and so counts as not saved.
        if (readWhole(m_workImage) != flash) {
            print("the work image " + m_workImage + " could not be written - the flash of this run is not saved\n");
            code = kExitNotSaved;
        } else if (!failures.empty()) {
            print("the machine's clock (vq4400.nvram) could not be saved\n");
            code = kExitNotSaved;
        }
    }
    if (m_portsOpen) {
        m_ports.close();
        m_portsOpen = false;
    }
    return code;
}

// Help is handled before start, so it wins over a bad argument on the same line. A stop request
// leaves the loop between passes and goes through the same finish as a normal end.
int IplBridge::run(PaceClock& clock, const std::function<bool()>& stopRequested) {
    if (m_options.help) {
        print(usageWithPorts());
        return kExitOk;
    }
    if (const int code = start(); code != kExitOk) return code;
    const double startMs = clock.nowMs();
    bool stopped = false;
    while (m_passes < m_runLength) {
        if (stopRequested && stopRequested()) {
            stopped = true;
            break;
        }
        pass();
        // Emulated minus elapsed host time: after 100 passes in 97.4 ms it is 2.6, so the loop
        // sleeps 2 ms. Measuring from startMs keeps rounding from adding up, and a late loop runs
        // without sleeping until it has caught up.
        const double ahead = static_cast<double>(m_passes) + startMs - clock.nowMs();
        if (ahead > 1.0) clock.sleepMs(static_cast<int>(ahead));
    }
    if (stopped) {
        char line[128];
        std::snprintf(line, sizeof line, "stop requested after %.3f s: saving the work image\n",
                      static_cast<double>(m_passes) / 1000.0);
        print(line);
    }
    return finish();
}

// No machine folder is passed, so flash.bin is taken from the current folder.
int runBridgeProgram(const std::vector<std::string>& args, BridgePorts& ports, PaceClock& clock, std::ostream& out,
                     const std::function<bool()>& stopRequested) {
    IplBridge bridge(parseBridgeOptions(args), ports, out);
    return bridge.run(clock, stopRequested);
}

}  // namespace ipl_bridge

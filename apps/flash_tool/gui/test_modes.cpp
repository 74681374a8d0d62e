/*
 * Runs the tool from the command line without showing a window. A test run passes through gates in
 * order: the log is opened, both port names are checked, the ports are opened, and only then does
 * runTestSession work over the transport; a gate that fails ends the run with a message on err and
 * an exit code. A snapshot run builds the main component, encodes its picture in memory and then
 * replaces the target file.
 */
#include "apps/flash_tool/gui/test_modes.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "apps/flash_tool/gui/juce_transport.h"
#include "apps/flash_tool/gui/main_component.h"
#include "apps/flash_tool/ipl/byte_file.h"
#include "apps/flash_tool/jobs/test_session.h"

namespace {

// A relative path is taken from the current working directory, while getChildFile returns an
// absolute path as it stands.
juce::File fileFromArgument(const std::string& path) {
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

std::vector<std::string> namesOf(const juce::Array<juce::MidiDeviceInfo>& devices) {
    std::vector<std::string> names;
    for (const auto& d : devices) names.push_back(d.name.toStdString());
    return names;
}

// The last device of that name, as the test mode takes it.
juce::String lastIdentifierNamed(const juce::Array<juce::MidiDeviceInfo>& devices, const std::string& name) {
    // Each match overwrites the one before, so of two devices with the same name the second is
    // used. The result stays empty when no device has the name.
    juce::String id;
    for (const auto& d : devices)
        if (d.name.toStdString() == name) id = d.identifier;
    return id;
}

}  // namespace

std::vector<std::string> midiInputNames() { return namesOf(juce::MidiInput::getAvailableDevices()); }
std::vector<std::string> midiOutputNames() { return namesOf(juce::MidiOutput::getAvailableDevices()); }

int runTestMode(const vq4kipl::ToolCommand& command, std::ostream& err) {
    std::unique_ptr<juce::FileOutputStream> logStream;
    if (!command.log.empty()) {
        const juce::File logFile = fileFromArgument(command.log);
        // FileOutputStream opens an existing file at its end, so a second run with the same log
        // path adds its lines after those of the first.
        logStream = std::make_unique<juce::FileOutputStream>(logFile, 16384);
        if (!logStream->openedOk()) {
            err << "VQ4400 Flash Tool: cannot open the log " << logFile.getFullPathName() << ": "
                << logStream->getStatus().getErrorMessage() << "\n";
            return vq4kipl::kToolExitRefused;
        }
    }
    // Does nothing when no log was asked for. The flush after each line puts finished lines in the
    // file even if a later step hangs or crashes.
    auto log = [&logStream](const std::string& line) {
        if (!logStream) return;
        logStream->writeText(juce::String(line) + "\n", false, false, nullptr);
        logStream->flush();
    };
    auto failed = [&err](int code, const std::string& line) {
        err << "VQ4400 Flash Tool: " << line << "\n";
        return code;
    };

    // One listing serves both the name check and the lookup of identifiers below, so the two
    // cannot disagree about which devices are present.
    const juce::Array<juce::MidiDeviceInfo> inputs = juce::MidiInput::getAvailableDevices();
    const juce::Array<juce::MidiDeviceInfo> outputs = juce::MidiOutput::getAvailableDevices();
    if (const std::string missing =
            vq4kipl::missingPortsText(namesOf(inputs), namesOf(outputs), command.in, command.out);
        !missing.empty()) {
        log("ports: " + missing);
        return failed(vq4kipl::kToolExitNoPorts,
                      "ports: " + missing + " (" + vq4kipl::portListText(namesOf(inputs), namesOf(outputs)) + ")");
    }
    JuceTransport transport;
    transport.closePorts();
    std::string error;
    if (!transport.openPorts(lastIdentifierNamed(inputs, command.in), lastIdentifierNamed(outputs, command.out),
                             error)) {
        log("ports: " + error);
        return failed(vq4kipl::kToolExitNoPorts, "ports: " + error);
    }

    vq4kipl::TestSessionOptions options;
    options.install = command.install;
    if (!command.sys.empty()) options.sysPath = fileFromArgument(command.sys).getFullPathName().toStdString();
    if (!command.dump.empty()) options.dumpPath = fileFromArgument(command.dump).getFullPathName().toStdString();
    const vq4kipl::TestSessionOutcome outcome =
        vq4kipl::runTestSession(transport, options, log, [] { return juce::Time::getMillisecondCounterHiRes(); });
    transport.closePorts();
    if (outcome.exitCode != vq4kipl::kToolExitOk) return failed(outcome.exitCode, outcome.failure);
    return vq4kipl::kToolExitOk;
}

int runSnapshotMode(const vq4kipl::ToolCommand& command, std::ostream& err) {
    const std::string path = fileFromArgument(command.shot).getFullPathName().toStdString();
    MainComponent component;
    const juce::Image image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    juce::MemoryOutputStream png;
    // Encoding into memory first means that a failed encoding leaves an older picture at path
    // untouched.
    if (!juce::PNGImageFormat().writeImageToStream(image, png)) {
        err << "VQ4400 Flash Tool: the window could not be drawn as PNG; " << path << " not written\n";
        return vq4kipl::kToolExitRefused;
    }
    const auto* data = static_cast<const uint8_t*>(png.getData());
    if (!vq4kipl::replaceFile(path, std::vector<uint8_t>(data, data + png.getDataSize()))) {
        err << "VQ4400 Flash Tool: cannot write " << path << "\n";
        return vq4kipl::kToolExitRefused;
    }
    return vq4kipl::kToolExitOk;
}

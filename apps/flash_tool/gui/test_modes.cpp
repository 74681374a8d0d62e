#include "apps/flash_tool/gui/test_modes.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "apps/flash_tool/gui/juce_transport.h"
#include "apps/flash_tool/gui/main_component.h"
#include "apps/flash_tool/ipl/byte_file.h"
#include "apps/flash_tool/jobs/test_session.h"

namespace {

juce::File fileFromArgument(const juce::String& path) {
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

juce::String lastIdentifierNamed(const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& name) {
    juce::String id;
    for (const auto& d : devices)
        if (d.name == name) id = d.identifier;
    return id;
}

}  // namespace

juce::StringArray commandLineTokens(const juce::String& commandLine) {
    return juce::StringArray::fromTokens(commandLine, " \t", "\"");
}

juce::String optionValue(const juce::StringArray& tokens, const juce::String& name) {
    const int at = tokens.indexOf(name);
    if (at < 0 || at + 1 >= tokens.size()) return {};
    return tokens[at + 1].unquoted();
}

void runTestMode(const juce::String& commandLine) {
    const juce::StringArray tokens = commandLineTokens(commandLine);
    std::unique_ptr<juce::FileOutputStream> logStream;
    if (const juce::String logPath = optionValue(tokens, "--log"); logPath.isNotEmpty()) {
        logStream = std::make_unique<juce::FileOutputStream>(fileFromArgument(logPath), 16384);
        if (!logStream->openedOk()) logStream.reset();
    }
    auto log = [&logStream](const std::string& line) {
        if (!logStream) return;
        logStream->writeText(juce::String(line) + "\n", false, false, nullptr);
        logStream->flush();
    };

    JuceTransport transport;
    transport.closePorts();
    const juce::String in = lastIdentifierNamed(juce::MidiInput::getAvailableDevices(), optionValue(tokens, "--in"));
    const juce::String out = lastIdentifierNamed(juce::MidiOutput::getAvailableDevices(), optionValue(tokens, "--out"));
    std::string error;
    if (!transport.openPorts(in, out, error)) {
        log("ports: " + error);
        return;
    }

    vq4kipl::TestSessionOptions options;
    options.install = tokens.contains("--install");
    if (const juce::String sys = optionValue(tokens, "--sys"); sys.isNotEmpty())
        options.sysPath = fileFromArgument(sys).getFullPathName().toStdString();
    if (const juce::String dump = optionValue(tokens, "--dump"); dump.isNotEmpty())
        options.dumpPath = fileFromArgument(dump).getFullPathName().toStdString();
    vq4kipl::runTestSession(transport, options, log, [] { return juce::Time::getMillisecondCounterHiRes(); });
    transport.closePorts();
}

void runSnapshotMode(const juce::String& commandLine) {
    const juce::StringArray tokens = commandLineTokens(commandLine);
    const juce::String path = optionValue(tokens, "--shot");
    if (path.isEmpty()) return;
    MainComponent component;
    const juce::Image image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    juce::MemoryOutputStream png;
    if (!juce::PNGImageFormat().writeImageToStream(image, png)) return;
    const auto* data = static_cast<const uint8_t*>(png.getData());
    vq4kipl::replaceFile(fileFromArgument(path).getFullPathName().toStdString(),
                         std::vector<uint8_t>(data, data + png.getDataSize()));
}

/*
 * Checks the named MIDI ports, brings up a first runner and hands it to the window together with a
 * factory for further ones. Runners from the factory get the same configuration and callbacks as
 * the first. A missing port or a failed init ends the mode with kExitIoError before the window is
 * started.
 */
#include "apps/emulator/program/window_mode.h"

#include <algorithm>
#include <iostream>

#include "apps/emulator/host/midi_system.h"

namespace {

// Why a MIDI port named on the command line cannot be used; empty when it is listed.
std::string missingPort(const char* option, const char* kind, const std::string& name,
                        const std::vector<std::string>& ports) {
    if (std::find(ports.begin(), ports.end(), name) != ports.end()) return {};
    std::string text = std::string(option) + ": no MIDI " + kind + " port is named '" + name + "'";
    std::string reason;
    // The causes are tried from the broadest down: no MIDI system, no ports of this kind, and last
    // a name that does not match, where the existing names are listed to choose from.
    if (!midi_system::available(&reason)) return text + " (no MIDI system: " + reason + ")";
    if (ports.empty()) return text + " (there are no MIDI " + kind + " ports)";
    text += " (the ports:";
    for (const std::string& p : ports) text += " '" + p + "'";
    return text + ")";
}

}  // namespace

int runWindowMode(const ProgramContext& context) {
    const CommandLineOptions& o = context.options;
    auto enabled = [](bool on) { return on ? "ENABLED" : "DISABLED"; };
    std::cout << "VQ4400 Emulator - GUI Mode (GLFW/OpenGL)\n"
              << "ROM:  " << romPath(context) << "\n"
              << "Audio: " << enabled(o.audio) << "\n"
              << "MMCSS: " << enabled(o.mmcss) << "\n"
              << std::flush;
    // An option left empty is not checked and its ports are not listed. If both names are wrong,
    // only the input's problem is printed, since the loop returns at the first one.
    const std::string problems[] = {
        o.midiIn.empty() ? "" : missingPort("--midi-in", "input", o.midiIn, midi_system::inputNames()),
        o.midiOut.empty() ? "" : missingPort("--midi-out", "output", o.midiOut, midi_system::outputNames())};
    for (const std::string& problem : problems) {
        if (problem.empty()) continue;
        std::cerr << "ERROR: " << problem << "\n";
        return kExitIoError;
    }
    const VQ4400::Vq4kRunner::Config config = windowRunnerConfig(context);
    const VQ4400::Vq4kRunner::Callbacks callbacks = printingCallbacks();
    auto runner = std::make_unique<VQ4400::Vq4kRunner>(config, callbacks);
    if (!runner->init()) {
        std::cerr << "ERROR: Failed to initialize VQ4400 runner (ROM load/mapping failed)\n";
        return kExitIoError;
    }
    // The factory refers to the local config and callbacks, so it must not be kept or called after
    // runWindowMode returns. It gives nullptr when init fails, which its caller has to test.
    const RunnerFactory factory = [&config, &callbacks]() -> std::unique_ptr<VQ4400::Vq4kRunner> {
        auto r = std::make_unique<VQ4400::Vq4kRunner>(config, callbacks);
        if (!r->init()) return nullptr;
        return r;
    };
    std::cout << "Starting test GUI (GLFW/OpenGL + ImGui)...\n" << std::flush;
    const int code = runThinGui(runner, factory, ThinGuiChoices{o.midiIn, o.midiOut});
    // runThinGui takes the pointer by reference and may have exchanged the runner, so this
    // destroys whichever one it holds now.
    runner.reset();
    // A negative code from the window becomes kExitIoError; zero and positive codes pass through
    // unchanged.
    return code < 0 ? kExitIoError : code;
}

VQ4400::Vq4kRunner::Config windowRunnerConfig(const ProgramContext& context) {
    const CommandLineOptions& o = context.options;
    VQ4400::Vq4kRunner::Config c = baseRunnerConfig(context);
    // The rate is set in two places, here and in the audio settings, and both must get the same
    // value.
    c.sampleRate = static_cast<uint32_t>(o.sampleRate);
    c.audioSettings.audioSampleRate = static_cast<uint32_t>(o.sampleRate);
    c.mmcss = o.mmcss;
    c.audioSettings.audio = o.audio;
    c.audioSettings.bufferFrames = static_cast<uint32_t>(o.bufferFrames);
    c.audioSettings.audioMode = o.audioMode;
    c.quietBoot = true;
    return c;
}

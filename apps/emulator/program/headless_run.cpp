/*
 * Builds a runner from the command-line options, lets the machine run for the requested time,
 * prints the LCD and turns save failures into the exit code. The flash operations and the offline
 * render branch off on the way and return their own exit codes, the first before init() and the
 * second after it. Recording and replay are set up before init(), then start() sets the machine
 * going while this thread waits for the deadline or a console stop. On the way out the recording,
 * the replay and the panel monitoring end before stop(), and save failures are asked for last.
 */
#include "apps/emulator/program/headless_run.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "machine/console_stop.h"
#include "apps/emulator/program/offline_render.h"
#include "apps/emulator/program/panel_and_flash_modes.h"
#include "machine/lcd_text_model.h"

namespace {

// Pads with spaces or cuts to exactly 16 columns, so "AB" gets 14 spaces after it and the frame
// printed around the LCD stays straight. The text must end in a null character.
std::string sixteen(const char* text) {
    std::string s(text);
    s.resize(16, ' ');
    return s;
}

// The LCD as the headless console shows it: one line whenever the text changes.
VQ4400::Vq4kRunner::Callbacks headlessCallbacks() {
    VQ4400::Vq4kRunner::Callbacks cb = printingCallbacks();
    // A null character prints as a blank, so no zero byte reaches the output.
    cb.lcdCharacter = [](int row, int column, char c) {
        std::printf("[LCD] (%d,%d) '%c'\n", row, column, c ? c : ' ');
    };
    // The last printed pair sits behind a shared pointer because the lambda outlives this
    // function, and copies of it must compare against the same text. It starts as two empty
    // strings, which no padded 16-character line can equal, so the first change is printed even
    // when the LCD is blank.
    auto last = std::make_shared<std::pair<std::string, std::string>>();
    cb.lcdChanged = [last] {
        const LcdSnapshot s = lcdTextModel().snapshot();
        const std::string l1 = sixteen(s.line1.data()), l2 = sixteen(s.line2.data());
        if (l1 == last->first && l2 == last->second) return;
        *last = {l1, l2};
        std::printf("[LCD] [%s] / [%s]\n", l1.c_str(), l2.c_str());
        std::fflush(stdout);
    };
    return cb;
}

}  // namespace

int runHeadless(const ProgramContext& context) {
    const CommandLineOptions& o = context.options;
    std::vector<TimedMidi> renderEvents;
    // A bad render request is refused here, before a runner exists. With a flash option present
    // the check is skipped, since the flash operations return before the render is reached.
    if (!o.renderTest.empty() && !o.anyFlashOption()) {
        std::string error;
        if (!checkRenderRequest(o, renderEvents, error)) {
            std::cerr << "ERROR: " << error << "\n";
            return kExitIoError;
        }
    }
    std::cout << "VQ4400 Emulator - Production Ready\n"
              << "Mode: HEADLESS\n"
              << "ROM:  " << romPath(context) << "\n"
              << "Duration: " << o.duration << "s\n";
    const std::string record = userPath(o.record), replay = userPath(o.replay);
    if (!o.record.empty()) std::cout << "Recording to: " << record << "\n";
    if (!o.replay.empty()) std::cout << "Replaying from: " << replay << "\n";

    VQ4400::Vq4kRunner::Config config = baseRunnerConfig(context);
    // The runner's own rate is fixed at 48000, the same figure the offline render counts its
    // frames with. The user's sample rate goes only into the audio settings below.
    config.sampleRate = 48000;
    config.mmcss = o.mmcss;
    config.audioSettings.audio = o.audio;
    config.audioSettings.audioSampleRate = static_cast<uint32_t>(o.sampleRate);
    config.audioSettings.bufferFrames = static_cast<uint32_t>(o.bufferFrames);
    config.audioSettings.audioMode = o.audioMode;
    config.traceCpuAlways = o.traceCpuAlways;
    config.quietBoot = o.quietBoot;
    // Recording and replaying take the same fixed seed and the same 1 ms clock step, so a replay
    // starts from the settings its recording was made with.
    if (!o.record.empty() || !o.replay.empty()) {
        config.deterministic.seed = 12345;
        config.deterministic.seedFixed = true;
        config.deterministic.deterministicClock = true;
        config.deterministic.deterministicStepMs = 1;
        std::cout << "Deterministic mode: ENABLED (seed=12345)\n";
    } else {
        config.deterministic.seedFixed = false;
        config.deterministic.deterministicClock = false;
        std::cout << "Deterministic mode: DISABLED (real-time)\n";
    }
    std::cout.flush();

    VQ4400::Vq4kRunner runner(config, headlessCallbacks());
    if (o.anyFlashOption()) return runFlashOperations(runner, context);
    // From here on Ctrl-C ends the run the normal way, also while the machine is still loading.
    installConsoleStopHandlers();

    // Both recording and replay are set up before init() and start(), so they are in place by the
    // time the machine runs.
    if (!o.record.empty()) {
        std::cout << "Starting recording to: " << record << "\n";
        runner.startPanelRecording(record);
        std::cout << "Recording started successfully\n"
                  << (runner.isRecording() ? "Recording IS active\n" : "Recording is NOT active!\n");
    }
    if (!o.replay.empty()) {
        std::cout << "Loading replay file: " << replay << "\n";
        if (!runner.loadReplay(replay)) {
            std::cerr << "ERROR: Failed to load replay file: " << replay << "\n";
            return kExitIoError;
        }
        runner.startReplay();
        std::cout << "Replay started\n";
    }
    std::cout.flush();
    if (!runner.init()) {
        std::cerr << "ERROR: Failed to initialize VQ4400 runner (ROM load/mapping failed)\n";
        return kExitIoError;
    }
    // The render needs a machine that is initialised but not started, because it calls
    // startManual() itself. This branch therefore has to stay between init() and start().
    if (!o.renderTest.empty()) return runOfflineRender(runner, context, renderEvents);

    std::cout << "Starting VQ4400 emulation...\n" << std::flush;
    runner.start();
    if (o.panelMonitor) {
        std::cout << "Starting continuous panel I/O monitoring...\n" << std::flush;
        runner.startPanelMonitoring();
    }
    // The time counts from after start(), so loading does not shorten the run. The steady clock
    // keeps a change of the system time from moving the deadline, and a duration of 0 goes
    // straight on to the LCD printout.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o.duration);
    while (std::chrono::steady_clock::now() < end && !consoleStopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The clock advances once per pass. Each sleep lasts at least 1 ms, so a run of 10 s makes
        // at most about 10,000 advances and fewer on a busy host.
        if (config.deterministic.deterministicClock) runner.deterministicState().advance();
    }
    if (consoleStopRequested()) std::cout << "Stop requested - ending the run early\n";

    const LcdSnapshot lcd = runner.getLcdSnapshot();
    std::cout << "\n==================== VQ4400 LCD ====================\n"
              << "        +------------------+\n"
              << "        |" << sixteen(lcd.line1.data()) << "|\n"
              << "        |" << sixteen(lcd.line2.data()) << "|\n"
              << "        +------------------+\n"
              << "  Display ON: " << (lcd.displayOn ? "YES" : "NO") << "\n"
              << "====================================================\n\n"
              << "Stopping VQ4400 emulation...\n"
              << std::flush;
    // A recording that cannot be saved is only noted here, so that the replay, the monitoring and
    // the runner are still shut down before the exit code reports it.
    bool recordingLost = false;
    if (runner.isRecording()) {
        if (runner.stopPanelRecording()) {
            std::cout << "Recording saved to: " << record << "\n";
        } else {
            std::cerr << "ERROR: the recording could not be saved to " << record << "\n";
            recordingLost = true;
        }
    }
    if (runner.isReplaying()) {
        runner.stopReplay();
        std::cout << "Replay completed\n";
    }
    if (o.panelMonitor) {
        runner.stopPanelMonitoring();
        std::cout << "Panel monitoring stopped\n";
    }
    runner.stop();
    const bool stateLost = reportSaveFailures(runner);
    if (recordingLost || stateLost) return kExitIoError;
    std::cout << "\xE2\x9C\x85 VQ4400 emulator completed successfully\n" << std::flush;
    return kExitOk;
}

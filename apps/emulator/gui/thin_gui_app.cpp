// The panel window application: start, the frame loop, the POWER switch and the exit.
#include "apps/emulator/gui/thin_gui_app.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "apps/emulator/gui/glyph_rom_file.h"
#include "apps/emulator/gui/host_window.h"
#include "apps/emulator/gui/wav_recorder.h"
#include "apps/emulator/library/program_librarian.h"
#include "imgui.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/machine.h"
#include "machine/vq4k_runner.h"
#include "vpanel/imgui/imgui_lcd.h"

namespace {

// Runs the panel window from opening to exit: runThinGui loads the settings, connects the first
// machine to audio and MIDI, then repeats input, power check, UI, render, screenshot and hook
// until a close is requested. The app's runner is the machine in use, either the one main owns or
// one from the factory held in ownedRunner, and is null while the power is off. With the power
// switch enabled, the volume at its minimum leads to powerOff and turning it up to powerOn, which
// makes a new machine and hands it the window's state before starting it.
ThinGuiFrameHook& frameHook() {
    static ThinGuiFrameHook hook;
    return hook;
}

ThinGuiClock& clockRecord() {
    static ThinGuiClock clock;
    return clock;
}

// SIGINT (Ctrl-C in the terminal that started the window) and SIGTERM close the window the
// normal way, so the settings, the clock and the changed flash are saved.
volatile sig_atomic_t g_closeSignal = 0;

// Only sets a flag, because little else is allowed in a signal handler. The frame loop reads it
// after polling events, so the close takes effect at the next frame.
void onCloseSignal(int) { g_closeSignal = 1; }

// Installs the handler for the object's lifetime and then restores the previous actions.
// runThinGui creates it once the window is open and before the app, so it still holds during the
// saving at exit: a second Ctrl-C then just sets the flag again.
class CloseSignals {
public:
    CloseSignals() {
        // Clears a signal left from an earlier run in the same process, which would close the new
        // window at once.
        g_closeSignal = 0;
        struct sigaction sa {};
        sa.sa_handler = onCloseSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &m_int);
        sigaction(SIGTERM, &sa, &m_term);
    }
    ~CloseSignals() {
        sigaction(SIGINT, &m_int, nullptr);
        sigaction(SIGTERM, &m_term, nullptr);
    }

private:
    struct sigaction m_int {};
    struct sigaction m_term {};
};

// The process-wide records of the window (one window per process).
VPanel::PanelModel& panelModel() {
    static VPanel::PanelModel model;
    return model;
}
std::array<std::uint8_t, 56>& widgetSwitchStateRecord() {
    static std::array<std::uint8_t, 56> state{};
    return state;
}
std::array<std::uint16_t, 32>& shownKnobValuesRecord() {
    static std::array<std::uint16_t, 32> values{};
    return values;
}
ProgramLibrarian& librarianRecord() {
    static ProgramLibrarian librarian;
    return librarian;
}
// The folder counts on the first call only; later calls return the same recorder with the folder
// it was built with.
WavRecorder& recorderRecord(const std::string& folder) {
    static WavRecorder recorder(WavRecorder::Options{folder, kWavMaxFrames});
    return recorder;
}

// Seconds from an environment switch as a time from now; 0 when it is not set.
std::uint64_t timeFromSwitch(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return 0;
    const double s = std::atof(v);
    // The extra millisecond keeps a switch that is set from giving 0, which means not set. With
    // the clock at 5000, "2.5" gives 7501, while "0", a negative number or plain text gives 5001,
    // due almost at once.
    return thinGuiNowMs() + static_cast<std::uint64_t>(s > 0 ? s * 1000.0 : 0.0) + 1;
}

std::string joined(const std::string& folder, const std::string& name) {
    // An absolute name is kept as it is, and an empty folder leaves a relative name to the current
    // directory.
    if (folder.empty() || std::filesystem::path(name).is_absolute()) return name;
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace

std::uint64_t thinGuiNowMs() {
    if (const ThinGuiClock& clock = clockRecord()) return clock();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void setThinGuiFrameHook(ThinGuiFrameHook hook) { frameHook() = std::move(hook); }

void setThinGuiClock(ThinGuiClock clock) { clockRecord() = std::move(clock); }

// The recorder's path is built from the member folder, since the parameter has been moved from.
// Members are initialised in the order of their declaration, so folder has to be declared before
// recorder.
ThinGuiApp::ThinGuiApp(HostWindow& w, VQ4400::Vq4kRunner* r, RunnerFactory f, std::string machineFolder)
    : window(w),
      runner(r),
      factory(std::move(f)),
      folder(std::move(machineFolder)),
      recorder(recorderRecord(joined(folder, "recordings"))),
      librarian(librarianRecord()),
      model(panelModel()),
      widgetSwitchState(widgetSwitchStateRecord()),
      shownKnobValues(shownKnobValuesRecord()) {}

ThinGuiApp::~ThinGuiApp() = default;

std::string ThinGuiApp::inFolder(const std::string& name) const { return joined(folder, name); }

// Brings a machine in line with what the window already shows. powerOn calls it before start(), so
// the machine begins running with these inputs set. With a null runner only the audio side is
// updated.
void ThinGuiApp::applyGuiStateToMachine() {
    dsp = runner && runner->machine() ? runner->machine()->dsp() : nullptr;
    audio->setMachine(runner, dsp);
    if (dsp) {
        dsp->enableAudioOutput();
        dsp->setInputLevels(settings.in1_level, settings.in2_level, settings.in2_mic);
        dsp->dac20.store(settings.dac20 ? 1 : 0);
    }
    audio->installMidiOutCallback();
    if (!runner) return;
    // Knob i is mux i / 8, channel i % 8: knob 19 is mux 2, channel 3. Values are capped at 1023,
    // as the settings may hold larger ones.
    for (int i = 0; i < 32; ++i)
        runner->setKnobInput(static_cast<uint32_t>(i / 8), static_cast<uint32_t>(i % 8),
                             std::min<std::uint16_t>(settings.knobs[static_cast<size_t>(i)], 1023));
    // A switch counts as on when either panel's record has it on. The widget record is flat: row
    // 2, column 3 is entry 19, and 7 x 8 fills its 56 entries.
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 8; ++column)
            if (model.switchState[row][column] || widgetSwitchState[static_cast<size_t>(row * 8 + column)])
                runner->setSwitchInput(static_cast<uint32_t>(row), static_cast<uint32_t>(column), true);
}

void ThinGuiApp::stopRunner() {
    if (!runner) return;
    runner->setAudioPacing(false, WindowAudio::kPaceThreshold);
    runner->stop();
    // Read after stop(). The flag is not cleared again here, so a failed save at an earlier
    // power-off still makes runThinGui return 2 at the end.
    for (const std::string& line : runner->saveFailures()) {
        std::fprintf(stderr, "ERROR: %s\n", line.c_str());
        stateNotSaved = true;
    }
}

// The order matters: streams and the MIDI callback go before the machine stops, and audio lets go
// of its pointers before ownedRunner.reset() destroys the machine. The first machine belongs to
// main, so it is only stopped and stays allocated.
void ThinGuiApp::powerOff() {
    audio->closeStreams();
    if (runner) {
        runner->setMidiOutCallback({});
        stopRunner();
    }
    runner = nullptr;
    audio->setMachine(nullptr, nullptr);
    ownedRunner.reset();
    dsp = nullptr;
    poweredOff = true;
    audio->audioStarted().exchange(false);
    std::printf("[THIN-GUI] POWER off (VOLUME at its minimum)\n");
    std::fflush(stdout);
}

void ThinGuiApp::powerOn() {
    const std::uint64_t now = thinGuiNowMs();
    // The frame loop calls this every frame while power is wanted, so attempts are kept 2000 ms
    // apart: after one at 10000 the next can come at 12000. powerAttempted lets the first through
    // whatever the clock reads. The wait also follows a successful boot that was switched off
    // again quickly.
    if (powerAttempted && now - lastPowerAttempt < 2000) return;
    powerAttempted = true;
    lastPowerAttempt = now;
    // A missing factory counts as a failed boot; poweredOff then stays true and the loop tries
    // again later.
    ownedRunner = factory ? factory() : nullptr;
    powerOnFailed = !ownedRunner;
    if (ownedRunner) {
        runner = ownedRunner.get();
        poweredOff = false;
        applyGuiStateToMachine();
        runner->start();
        audio->reopenAudioOut();
        audio->reopenAudioIn();
        audio->reopenMidiIn();
        std::printf("[THIN-GUI] POWER on - cold boot\n");
    } else {
        std::printf("[THIN-GUI] power on FAILED (machine did not init)\n");
    }
    std::fflush(stdout);
}

int runThinGui(std::unique_ptr<VQ4400::Vq4kRunner>& mainRunner, const RunnerFactory& factory,
               const ThinGuiChoices& choices) {
    VQ4400::Vq4kRunner* first = mainRunner.get();
    // Without a machine the folder is empty, and the file names below refer to the current
    // directory.
    const std::string folder = first ? first->config().machineFolder : std::string();

    std::string error;
    HostWindowOptions options;
    auto window = HostWindow::open(options, error);
    if (!window) {
        std::fprintf(stderr, "ERROR: [THIN-GUI] %s\n", error.c_str());
        return -1;
    }
    CloseSignals signals;
    ThinGuiApp app(*window, first, factory, folder);
    std::vector<std::string> romCandidates;
    for (const std::string& c : glyphRomCandidates()) romCandidates.push_back(app.inFolder(c));
    app.glyphRom = loadGlyphRom(romCandidates);
    app.settings = loadGuiSettingsFile(app.inFolder(kGuiSettingsFile));
    // Names from the command line replace the loaded ones before the port lookups below, and reach
    // the file when the settings are saved at exit.
    if (!choices.midiIn.empty()) app.settings.midi = choices.midiIn;
    if (!choices.midiOut.empty()) app.settings.midi_out = choices.midiOut;

    app.audio = std::make_unique<WindowAudio>(app.settings, app.recorder, app.librarian);
    WindowAudio& audio = *app.audio;
    app.dsp = first && first->machine() ? first->machine()->dsp() : nullptr;
    audio.setMachine(first, app.dsp);
    if (app.dsp) app.dsp->enableAudioOutput();
    audio.updateGain();

    audio.listMidiOut();
    audio.midiOutIndex = WindowAudio::findByName(audio.midiOutNames(), app.settings.midi_out);
    // Reads app.runner at each call, so after a power cycle the bytes go to the new machine, and
    // with the power off they are dropped. The lambda refers to the local app, so it is cleared
    // before this function returns.
    app.librarian.send = [&app](const std::uint8_t* bytes, size_t length) {
        if (app.runner) app.runner->pushMidi(bytes, length);
    };
    audio.installMidiOutCallback();

    audio.listRenderEndpoints();
    audio.listMidiIn();
    audio.audioOutIndex = WindowAudio::findEndpoint(audio.renderEndpoints(), app.settings.audio);
    // When the saved device is not found, the first one listed is used. The environment switch
    // comes after this so that it overrides both choices with -1.
    if (audio.audioOutIndex < 0 && !audio.renderEndpoints().empty()) audio.audioOutIndex = 0;
    if (std::getenv("VQ4K_GUI_NOAUDIO")) audio.audioOutIndex = -1;
    audio.midiInIndex = WindowAudio::findByName(audio.midiInNames(), app.settings.midi);
    audio.listCaptureEndpoints();
    if (app.dsp) {
        app.dsp->setInputLevels(app.settings.in1_level, app.settings.in2_level, app.settings.in2_mic);
        app.dsp->dac20.store(app.settings.dac20 ? 1 : 0);
    }
    if (first)
        for (int i = 0; i < 32; ++i)
            first->setKnobInput(static_cast<uint32_t>(i / 8), static_cast<uint32_t>(i % 8),
                                std::min<std::uint16_t>(app.settings.knobs[static_cast<size_t>(i)], 1023));
    audio.reopenMidiOut();
    // Starting with the volume at its minimum leaves the first machine unstarted and still owned
    // by main. Turning the volume up then boots another one from the factory instead of this one.
    if (app.settings.power_switch && app.settings.volume <= 0.001f) {
        app.runner = nullptr;
        app.dsp = nullptr;
        audio.removeMidiOutCallback();
        audio.setMachine(nullptr, nullptr);
        app.poweredOff = true;
    } else if (first) {
        first->start();
    }
    audio.reopenAudioOut();
    audio.reopenAudioIn();
    audio.reopenMidiIn();
    // Both times count from here, after the devices have been set up, not from the start of the
    // program.
    app.shotTime = timeFromSwitch("VQ4K_GUISHOT");
    app.demoTime = timeFromSwitch("VQ4K_GUI_DEMO");

    std::uint64_t frames = 0;
    while (true) {
        window->pollEvents();
        if (g_closeSignal) window->requestClose();
        // Leaving before beginFrame means no UI frame is left half built.
        if (window->closeRequested()) break;

        // Done before the UI frame begins, so the whole frame sees one power state. Disabling the
        // power switch while the power is off also leads to powerOn.
        if (app.settings.power_switch && app.settings.volume <= 0.001f) {
            if (!app.poweredOff) app.powerOff();
        } else if (app.poweredOff) {
            app.powerOn();
        }

        window->beginFrame();
        // Read once so that the timed checks in this function agree within a frame.
        const std::uint64_t now = thinGuiNowMs();
        if (frames == 0) {
            app.firstFrameMs = now;
            app.timedRecording = std::make_unique<TimedRecording>(std::getenv("VQ4K_GUI_REC"));
            app.ledLog = std::getenv("VQ4K_GUILEDLOG") != nullptr;
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("main", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);

        audio.updatePacing();
        if (audio.outputEndedAndDue(now)) {
            std::printf("[THIN-GUI] audio out ended (%s) - reopening\n", audio.output().lastError().c_str());
            std::fflush(stdout);
            audio.reopenAudioOut();
        }
        if (audio.inputEndedAndDue(now)) {
            std::printf("[THIN-GUI] audio in ended - reopening\n");
            std::fflush(stdout);
            audio.reopenAudioIn();
        }

        app.deviceRow();
        if (!app.settings.vector_panel) {
            VPanel::drawLcd(app.currentLcdCells(), app.glyphRom, 5.0f);
            ImGui::Spacing();
        }
        app.controlRows();

        app.leds = app.runner ? app.runner->snapshotLedDuty() : mcu::LedDutySnapshot{};
        // The flat index splits into row i / 12 and column i % 12: cell 29 is duty[2][5].
        for (int i = 0; i < VPanel::kLedCells; ++i) app.ledLevels[i] = app.leds.duty[i / 12][i % 12];
        if (app.ledLog && now - app.lastLedLog >= 1000) {
            app.lastLedLog = now;
            std::string line;
            char part[40];
            // Time is counted in audio frames at 48000 a second: 96000 frames print as 2.00. It is
            // 0 without a DSP.
            std::snprintf(part, sizeof part, "[GUI-LEDS] emu=%.2f",
                          app.dsp ? static_cast<double>(app.dsp->framesProduced()) / 48000.0 : 0.0);
            line += part;
            for (int i = 0; i < VPanel::kLedCells; ++i)
                if (app.ledLevels[i] > 0.25f) {
                    std::snprintf(part, sizeof part, " LS%u.LD%02u(%.2f)", i / 12, i % 12, app.ledLevels[i]);
                    line += part;
                }
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }

        // Cleared before the panel is drawn; a cell above 0.25 that is still unmarked afterwards
        // is listed as lit elsewhere.
        std::fill(std::begin(app.ledPresent), std::end(app.ledPresent), 0);
        app.drewVectorPanel = false;
        app.widgetKnobCentres = {};
        if (app.settings.vector_panel)
            app.vectorPanel();
        else
            app.drawWidgetPanel();
        if (app.leds.mute != 0) {
            ImGui::SameLine();
            ImGui::TextColored(ImVec4(1, 0.5f, 0.3f, 1), "CODEC_MUTE");
        }
        std::string elsewhere;
        for (int i = 0; i < VPanel::kLedCells; ++i)
            if (app.ledLevels[i] > 0.25f && !app.ledPresent[i]) {
                char part[16];
                std::snprintf(part, sizeof part, " LS%u.LD%02u", i / 12, i % 12);
                elsewhere += part;
            }
        if (!elsewhere.empty()) ImGui::TextDisabled("lit, not on this panel:%s", elsewhere.c_str());

        app.demoButton();
        app.timedRecording->update(static_cast<double>(now - app.firstFrameMs) / 1000.0, app.recorder);
        // The record button, and the R key that does the same.
        const bool recordKey = window->keyPressed(HostKey::R);
        // ImGui takes the widget's identity from the part after ###, so the button stays the same
        // one while its label changes. Button() stands first in each condition because a key press
        // would otherwise skip drawing it for that frame.
        if (!app.recorder.active()) {
            if (ImGui::Button("Record WAV###recbtn") || recordKey) app.recorder.start();
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "Stop recording (%.1f s)###recbtn", app.recorder.seconds());
            if (ImGui::Button(text) || recordKey) app.recorder.stop();
        }
        app.librarianControls();
        app.demoSequence();
        ImGui::Separator();
        app.statusLines();
        if (!app.glyphRom.found) ImGui::TextDisabled("hd44780_a00.bin not found - LCD drawn as text");
        ImGui::End();
        window->render(0.08f, 0.09f, 0.10f, 1.0f);
        ++frames;

        // The timed screenshot (VQ4K_GUISHOT) and the F5 key's.
        const bool shotKey = window->keyPressed(HostKey::F5);
        const bool shotDue = app.shotTime && now >= app.shotTime;
        // Sits between render and present because the picture is read from the back buffer.
        // Zeroing shotTime makes the timed shot happen once, even if saving fails, and success is
        // reported for the key only.
        if (shotDue || shotKey) {
            if (shotDue) app.shotTime = 0;
            const std::string bmp = app.inFolder("thin_gui_shot.bmp"), png = app.inFolder("thin_gui_shot.png");
            const bool bmpSaved = saveWindowBmp(*window, bmp);
            const bool pngSaved = saveWindowPng(*window, png);
            if (shotKey && bmpSaved && pngSaved) {
                std::printf("[THIN-GUI] window screenshot saved to %s and %s\n", bmp.c_str(), png.c_str());
                std::fflush(stdout);
            }
        }
        if (frameHook()) {
            ThinGuiFrame f;
            f.number = frames;
            f.window = window.get();
            f.runner = app.runner;
            f.vectorPanel = app.drewVectorPanel;
            f.panelPosition = app.panelPosition;
            f.panelScale = app.panelScale;
            f.widgetKnobs = app.widgetKnobCentres;
            f.machineStatus = app.machineStatusLine;
            frameHook()(f);
        }
        window->present();
    }

    // Settings are written first. The pacer thread and the streams then end before the machine
    // stops, and the audio object is gone before ownedRunner is destroyed, so it cannot outlive a
    // machine it was given. A machine owned by main is left for main to destroy.
    saveGuiSettingsFile(app.inFolder(kGuiSettingsFile), app.settings);
    audio.removeMidiOutCallback();
    audio.pacer().stopThread();
    audio.closeStreams();
    app.recorder.stop();
    app.stopRunner();
    app.librarian.send = nullptr;
    audio.setMachine(nullptr, nullptr);
    app.audio.reset();
    app.ownedRunner.reset();
    return app.stateNotSaved ? 2 : 0;
}

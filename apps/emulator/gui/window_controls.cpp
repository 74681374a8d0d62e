// The panel window's controls, drawn in each frame in the loop's order: the device row, the
// VOLUME and AUDIO IN rows with the test note, the vector panel with knob follow, the demo key
// sequence, the librarian's buttons and the status lines; and the panel's host callbacks.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "apps/emulator/gui/file_browser_view.h"
#include "apps/emulator/gui/host_window.h"
#include "apps/emulator/gui/thin_gui_app.h"
#include "apps/emulator/library/file_name.h"
#include "apps/emulator/library/program_librarian.h"
#include "core/h8s/h8s2350_emulator.h"
#include "imgui.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/machine.h"
#include "machine/vq4k_runner.h"
#include "vpanel/imgui/imgui_backend.h"
#include "vpanel/imgui/imgui_lcd.h"
#include "vpanel/panel_layout.h"
#include "vpanel/program_knobs.h"

namespace {

constexpr std::uint32_t kProgramAddress = 0x402E0E;  // the program being played, in the machine's RAM
// Index 62 in ledLevels.
constexpr int kTimbre2Led = 5 * 12 + 2;              // lit: the second timbre is selected
constexpr std::uint64_t kKnobTouchMs = 300;
// Switch bits count row * 8 + column, as setSwitchBit splits them: 32 is row 4, column 0 and 30 is
// row 3, column 6.
constexpr int kExitBit = 32, kGlobalBit = 30;

// Values other than 1 and 2 read as left, the same fallback that feedInputRings uses.
const char* channelSuffix(int channel) { return channel == 1 ? " - R" : channel == 2 ? " - L+R" : " - L"; }

// The distance between the write and read counters at 48 frames a millisecond: 480 frames are 10
// ms.
double ringMs(const InputRing& ring) { return static_cast<double>(ring.write.load() - ring.read.load()) / 48.0; }

}  // namespace

LcdSnapshot ThinGuiApp::currentLcd() const { return runner ? runner->getLcdSnapshot() : LcdSnapshot{}; }

VPanel::LcdCells ThinGuiApp::currentLcdCells() const {
    const LcdSnapshot s = currentLcd();
    return VPanel::makeLcdCells(s.line1.data(), s.line2.data(), s.displayOn, s.cgram.data());
}

// Has no demoRunning() test, unlike onSwitch, so demoSequence can work its keys through here while
// the panel's keys are refused.
void ThinGuiApp::setSwitchBit(int bit, bool pressed) {
    if (runner) runner->setSwitchInput(static_cast<uint32_t>(bit / 8), static_cast<uint32_t>(bit % 8), pressed);
}

void ThinGuiApp::onSwitch(int row, int column, bool pressed) {
    // Keys from the panel are dropped while the demo sequence runs, so they cannot disturb the
    // combination it holds. Valid positions are rows 0 to 6 and columns 0 to 7.
    if (demoRunning() || !runner || row < 0 || column < 0 || row > 6 || column > 7) return;
    runner->setSwitchInput(static_cast<uint32_t>(row), static_cast<uint32_t>(column), pressed);
}

void ThinGuiApp::onKnob(int mux, int channel, std::uint16_t value) {
    if (mux < 0 || channel < 0 || mux >= 4 || channel >= 8) return;
    // Flat index from 0 to 31: mux 2, channel 3 is knob 19.
    const int k = mux * 8 + channel;
    // Stored as given and also without a machine; only the value sent to the runner is limited to
    // 1023.
    settings.knobs[static_cast<size_t>(k)] = value;
    if (runner)
        runner->setKnobInput(static_cast<uint32_t>(mux), static_cast<uint32_t>(channel),
                             std::min<std::uint16_t>(value, 1023));
    // vectorPanel uses the knob and the time to keep the program's value from overriding a knob in
    // use.
    lastTouchedKnob = k;
    lastKnobTouchTime = thinGuiNowMs();
}

void ThinGuiApp::deviceRow() {
    WindowAudio& a = *audio;
    const auto& render = a.renderEndpoints();
    ImGui::SetNextItemWidth(320);
    // An index outside the list shows as "(none)", so a stale selection cannot read past the end.
    const char* preview = a.audioOutIndex >= 0 && a.audioOutIndex < static_cast<int>(render.size())
                              ? render[static_cast<size_t>(a.audioOutIndex)].name.c_str()
                              : "(none)";
    if (ImGui::BeginCombo("Audio out", preview)) {
        if (ImGui::Selectable("(none)", a.audioOutIndex == -1)) {
            a.audioOutIndex = -1;
            a.reopenAudioOut();
            // reopenAudioOut returns early for -1 and leaves the stored name alone, so it is
            // cleared here.
            settings.audio.clear();
        }
        for (size_t i = 0; i < render.size(); ++i) {
            // The index as ID keeps two devices with the same name apart for ImGui.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(render[i].name.c_str(), a.audioOutIndex == static_cast<int>(i))) {
                a.audioOutIndex = static_cast<int>(i);
                a.reopenAudioOut();
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Draws one MIDI combo on the current row and writes the choice straight into the caller's
    // index. It returns true only in the frame of a choice, so the port is not reopened in each
    // frame.
    auto midiCombo = [](const char* label, const std::vector<std::string>& names, int& index) {
        bool changed = false;
        ImGui::SameLine();
        ImGui::SetNextItemWidth(220);
        const char* p =
            index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)].c_str() : "(none)";
        if (ImGui::BeginCombo(label, p)) {
            if (ImGui::Selectable("(none)", index == -1)) {
                index = -1;
                changed = true;
            }
            for (size_t i = 0; i < names.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(names[i].c_str(), index == static_cast<int>(i))) {
                    index = static_cast<int>(i);
                    changed = true;
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        return changed;
    };
    if (midiCombo("MIDI in", a.midiInNames(), a.midiInIndex)) a.reopenMidiIn();
    if (midiCombo("MIDI out", a.midiOutNames(), a.midiOutIndex)) a.reopenMidiOut();
    ImGui::SameLine();
    if (ImGui::Button("Rescan")) {
        // The names are copied before the lists are filled again. The indices mean nothing in the
        // new lists, and render refers to the very vector that is about to be replaced.
        const std::string out = a.audioOutIndex >= 0 && a.audioOutIndex < static_cast<int>(render.size())
                                    ? render[static_cast<size_t>(a.audioOutIndex)].name
                                    : std::string();
        const std::string in = a.midiInIndex >= 0 && a.midiInIndex < static_cast<int>(a.midiInNames().size())
                                   ? a.midiInNames()[static_cast<size_t>(a.midiInIndex)]
                                   : std::string();
        a.listRenderEndpoints();
        a.listMidiIn();
        a.listCaptureEndpoints();
        // Works from the names in the settings, so it needs the new capture list but no saved
        // index.
        a.reopenAudioIn();
        // Audio out and MIDI in are not reopened here: just the index moves to the device's place
        // in the new list, or to -1 if it has gone. With the device at 2 before and a new one
        // listed ahead of it, the index becomes 3.
        a.audioOutIndex = out.empty() ? -1 : WindowAudio::findEndpoint(a.renderEndpoints(), out);
        a.midiInIndex = in.empty() ? -1 : WindowAudio::findByName(a.midiInNames(), in);
        const std::string outName = a.midiOutIndex >= 0 && a.midiOutIndex < static_cast<int>(a.midiOutNames().size())
                                        ? a.midiOutNames()[static_cast<size_t>(a.midiOutIndex)]
                                        : std::string();
        a.listMidiOut();
        a.midiOutIndex = outName.empty() ? -1 : WindowAudio::findByName(a.midiOutNames(), outName);
        // Unlike the other two, the MIDI output is closed and opened again; if that fails, the
        // index returns to -1 and the stored name is cleared.
        a.reopenMidiOut();
    }
}

void ThinGuiApp::controlRows() {
    WindowAudio& a = *audio;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("VOLUME", &settings.volume, 0.0f, 1.0f, "%.2f")) a.updateGain();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(130);
    if (ImGui::SliderInt("Output boost", &settings.boost_db, 0, 12, "+%d dB")) a.updateGain();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "Master output boost after the VOLUME pot, 1 dB steps (above 0 dB full scale the output clips)");
    ImGui::SameLine();
    ImGui::Checkbox("POWER switch", &settings.power_switch);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("The VOLUME pot's switch: at the minimum the machine is off, as on the unit");
    if (poweredOff) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(1, 0.45f, 0.35f, 1), "POWER OFF - turn VOLUME up");
    }

    bool levelsChanged = false;
    const auto& capture = a.captureEndpoints();
    for (int k = 0; k < 2; ++k) {
        AudioInSource& src = k == 0 ? settings.in1_src : settings.in2_src;
        float& level = k == 0 ? settings.in1_level : settings.in2_level;
        // The IDs 1 and 2 also keep the two sliders apart, as both are labelled "level".
        ImGui::PushID(k + 1);  // socket 2 starts its own line after socket 1's slider
        std::string preview = src.name.empty() ? "(none)" : src.name + channelSuffix(src.channel);
        ImGui::SetNextItemWidth(300);
        if (ImGui::BeginCombo(k == 0 ? "AUDIO IN 1" : "AUDIO IN 2", preview.c_str())) {
            bool chose = false;
            if (ImGui::Selectable("(none)", src.name.empty())) {
                src = {};
                chose = true;
            }
            for (size_t i = 0; i < capture.size(); ++i)
                for (int c = 0; c < 3; ++c) {
                    // Three entries per device need IDs of their own: device 2 with channel 1 gets
                    // 2 * 3 + 1 = 7.
                    ImGui::PushID(static_cast<int>(i * 3 + static_cast<size_t>(c)));
                    const std::string entry = capture[i].name + channelSuffix(c);
                    if (ImGui::Selectable(entry.c_str(), src.name == capture[i].name && src.channel == c)) {
                        src = {capture[i].name, c};
                        chose = true;
                    }
                    ImGui::PopID();
                }
            ImGui::EndCombo();
            // Both sockets are reopened for a change to one, because they may share a single
            // capture stream.
            if (chose) a.reopenAudioIn();
        }
        ImGui::SameLine();
        ImGui::SetNextItemWidth(110);
        if (ImGui::SliderFloat("level", &level, 0.0f, 1.0f, "%.2f")) levelsChanged = true;
        ImGui::PopID();
    }
    ImGui::SameLine();
    if (ImGui::Checkbox("IN2 MIC", &settings.in2_mic)) levelsChanged = true;
    ImGui::SameLine();
    // The checkbox is drawn before dsp is tested, so it can be changed with the power off; the
    // setting keeps the value.
    const bool dacChanged = ImGui::Checkbox("DAC 20-bit", &settings.dac20);
    // Both levels and the MIC switch go over in one call, so a change to one of them sends all
    // three.
    if (levelsChanged && dsp) dsp->setInputLevels(settings.in1_level, settings.in2_level, settings.in2_mic);
    if (dacChanged && dsp) dsp->dac20.store(settings.dac20 ? 1 : 0);
    // The input figures appear only while at least one input ring is active.
    if (dsp && (dsp->inputRing(0).active.load() || dsp->inputRing(1).active.load())) {
        const Dsp56362Wrapper::Counters c = dsp->counters();
        const InputRing& r1 = dsp->inputRing(0);
        const InputRing& r2 = dsp->inputRing(1);
        ImGui::Text("ADC clip %llu/%llu  in %.0f/%.0f ms  in-underrun %llu",
                    static_cast<unsigned long long>(c.adcClips[0]), static_cast<unsigned long long>(c.adcClips[1]),
                    ringMs(r1), ringMs(r2), static_cast<unsigned long long>(r1.underruns + r2.underruns));
    }
    // Here k counts streams in the order they were opened, which need not be the socket order. An
    // error is shown only for a stream that is running.
    for (int k = 0; k < 2; ++k) {
        HostAudioInput& in = a.input(k);
        const std::string e = in.lastError();
        if (in.running() && !e.empty()) {
            ImGui::SameLine();
            ImGui::TextColored(ImVec4(1, 0.4f, 0.4f, 1), "%s", e.c_str());
        }
    }
    ImGui::SameLine();
    ImGui::Button("Test note C4 (hold)");
    const bool held = ImGui::IsItemActive();
    // Sends on the change and not in each frame: a button held for 100 frames gives one note-on
    // and one note-off.
    if (held != testNoteHeld) {
        testNoteHeld = held;
        // Status 0x90 is note-on and 0x80 note-off, both on the first MIDI channel. Key 0x3C is
        // 60, middle C, and the velocity is 100.
        const std::uint8_t note[3] = {static_cast<std::uint8_t>(held ? 0x90 : 0x80), 0x3C, 0x64};
        if (runner) runner->pushMidi(note, 3);
    }
    ImGui::SameLine();
    ImGui::Checkbox("Vector panel", &settings.vector_panel);
    if (settings.vector_panel) {
        ImGui::SameLine();
        ImGui::Checkbox("Knobs show the program", &settings.knob_follow);
        ImGui::SameLine();
        ImGui::TextDisabled("(Shift+click a key: it stays held)");
    }
}

void ThinGuiApp::vectorPanel() {
    // The model is filled again in each frame, as dsp-side and setting values may have moved.
    // Volume and input levels are pointers into the settings, so a drag on the panel edits the
    // settings themselves.
    model.ledLevels = ledLevels;
    model.ledPresent = ledPresent;
    model.knobValues = settings.knobs.data();
    model.volume = &settings.volume;
    model.audioIn1Level = &settings.in1_level;
    model.audioIn2Level = &settings.in2_level;
    model.onSwitch = [this](int row, int column, bool pressed) { onSwitch(row, column, pressed); };
    model.onKnob = [this](int mux, int channel, std::uint16_t value) { onKnob(mux, channel, value); };

    // With knob follow on, the knobs show the values of the program in the machine's RAM in place
    // of the stored positions.
    if (settings.knob_follow && runner && runner->machine()) {
        const std::vector<std::uint8_t>& ram = runner->machine()->board().external;
        std::uint8_t program[VPanel::kProgramSize];
        // Addresses past the end of the RAM read as 0, so a short memory cannot cause an overrun.
        for (std::uint32_t i = 0; i < VPanel::kProgramSize; ++i)
            program[i] = kProgramAddress + i < ram.size() ? ram[kProgramAddress + i] : 0;
        std::uint16_t values[32] = {};
        bool valid[32] = {};
        // The LED decides which timbre's values are taken; above half brightness counts as lit.
        VPanel::programToKnobs(program, ledLevels[kTimbre2Led] > 0.5f, values, valid);
        // The touched knob is left alone while the left mouse button is down and for 300 ms after
        // its last change, so that the program's value does not pull it back. Touched at 1000 ms,
        // it is held at 1250 and follows again from 1300 with the button up.
        const bool busy = ImGui::IsMouseDown(0) || thinGuiNowMs() - lastKnobTouchTime < kKnobTouchMs;
        for (int k = 0; k < 32; ++k) {
            // Skips just the last touched knob, whose entry in shownKnobValues stays as it was.
            // The other 31 go on following the program.
            if (busy && k == lastTouchedKnob) continue;
            // A knob for which the program gives no valid value falls back to its stored position.
            shownKnobValues[static_cast<size_t>(k)] = valid[k] ? values[k] : settings.knobs[static_cast<size_t>(k)];
        }
        model.knobValues = shownKnobValues.data();
    }

    VPanel::ImGuiBackend backend(window.panelFont());
    const VPanel::LcdCells lcd = currentLcdCells();
    // Captures lcd by reference, which holds because drawPanel below runs while that local is
    // alive.
    backend.lcdPainter = [this, &lcd](VPanel::Point min, VPanel::Point max) {
        VPanel::drawLcdCells(lcd, glyphRom, min, max);
    };
    // Both flags are cleared before drawing and read after it, so each tells about this frame
    // alone.
    model.audioInChanged = 0;
    model.volumeChanged = 0;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 size = ImGui::GetContentRegionAvail();
    // Leaves room for about three rows below the panel: the buttons and the status lines.
    size.y -= 3.2f * ImGui::GetFrameHeightWithSpacing();
    size.x = std::max(size.x, 0.0f);
    // In a low window the reserve can exceed the space left, which would make the height negative.
    size.y = std::max(size.y, 0.0f);
    VPanel::drawPanel(model, backend, {pos.x, pos.y}, {size.x, size.y});
    const float scale = VPanel::panelScale({size.x, size.y});
    // The cursor is set by hand to 6 pixels below the scaled panel. The Dummy then gives ImGui an
    // item of the panel's width, so the layout takes account of it.
    ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + scale * VPanel::kDesignHeight + 6));
    ImGui::Dummy(ImVec2(scale * VPanel::kDesignWidth, 1));
    drewVectorPanel = true;
    panelPosition = {pos.x, pos.y};
    panelScale = scale;
    // The panel has already written the new volume to the settings; the render callback only sees
    // it once the gain has been worked out again.
    if (model.volumeChanged) audio->updateGain();
    if (model.audioInChanged && dsp) dsp->setInputLevels(settings.in1_level, settings.in2_level, settings.in2_mic);
}

void ThinGuiApp::demoButton() {
    // The button is always drawn, but a click counts only while no sequence is running, so a
    // second click cannot restart the timing.
    if (ImGui::Button("Demo songs (EXIT + GLOBAL)") && demoState == 0) {
        demoState = 1;
        demoStart = thinGuiNowMs();
    }
    ImGui::SameLine();
}

// Holds EXIT, adds GLOBAL, then lets both go, using demoState: 0 idle, 1 requested, 2 EXIT held, 3
// both held. It must run in each frame, since time is only looked at here. Started at 10000 ms, it
// presses EXIT in the first call, GLOBAL in the first call from 10200 on, and releases both in the
// first call from 11400 on.
void ThinGuiApp::demoSequence() {
    const std::uint64_t now = thinGuiNowMs();
    // A nonzero demoTime is a scheduled start. It waits until a running sequence has ended and is
    // then cleared, so it fires once.
    if (demoTime && now >= demoTime && demoState == 0) {
        demoTime = 0;
        demoState = 1;
        demoStart = now;
    }
    const std::uint64_t elapsed = now - demoStart;
    // At most one step is taken per call, so after a long stall the presses and the release still
    // fall in separate frames.
    if (demoState == 1) {
        setSwitchBit(kExitBit, true);
        demoState = 2;
    } else if (demoState == 2 && elapsed > 199) {
        setSwitchBit(kGlobalBit, true);
        demoState = 3;
    } else if (demoState == 3 && elapsed > 1399) {
        // GLOBAL is released ahead of EXIT, the reverse of the order in which they were pressed.
        setSwitchBit(kGlobalBit, false);
        setSwitchBit(kExitBit, false);
        demoState = 0;
    }
    ImGui::SameLine();
    ImGui::TextDisabled("%s", demoState == 2 ? "EXIT held" : demoState == 3 ? "EXIT + GLOBAL held" : "");
}

void ThinGuiApp::librarianControls() {
    // Taken once at the top for both buttons, which are drawn at all times but open a browser only
    // when the librarian is idle.
    const bool idle = librarian.state == ProgramLibrarian::kIdle;
    if (ImGui::Button("Load .syx") && idle) {
        openBrowser = std::make_unique<FileBrowser>(FileBrowser::Mode::Open, std::filesystem::current_path(),
                                                    syxFileFilters(), "syx");
        openBrowserShown = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Save programs .syx") && idle) {
        saveBrowser = std::make_unique<FileBrowser>(FileBrowser::Mode::Save, std::filesystem::current_path(),
                                                    syxFileFilters(), "syx");
        saveBrowserShown = true;
    }
    // The browser is drawn in each frame, and the load starts in the frame it returns true.
    if (openBrowser && drawFileBrowser("Load .syx##browser", *openBrowser, openBrowserShown))
        librarian.loadSyx(openBrowser->chosen().string());
    // The state is checked again here, because the librarian may have become busy since the Save
    // button was clicked, even through the load just above.
    if (saveBrowser && drawFileBrowser("Save programs .syx##browser", *saveBrowser, saveBrowserShown) &&
        librarian.state == ProgramLibrarian::kIdle) {
        // The path and the name are set before askChannel starts the request, so they are in place
        // by the time programs arrive.
        librarian.savePath = saveBrowser->chosen().string();
        librarian.displayName = fileNameOf(librarian.savePath);
        librarian.askChannel(ProgramLibrarian::kReceiveAll);
    }
    // Polled after the buttons and before the status text, so a request made in this frame is
    // already taken up and the text shows the result.
    librarian.poll();
    const std::string status = librarian.statusText();
    if (!status.empty()) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", status.c_str());
    }
}

void ThinGuiApp::statusLines() {
    WindowAudio& a = *audio;
    const std::uint64_t now = thinGuiNowMs();
    if (dsp) {
        const Dsp56362Wrapper::Counters c = dsp->counters();
        // Frames at 48 kHz turned into time: 96000 frames produced are 2.0 s, and 480 frames
        // waiting in the ring are 10.0 ms.
        const double emu = static_cast<double>(dsp->framesProduced()) / 48000.0;
        const double ring = static_cast<double>(dsp->outputFill()) / 48.0;
        const auto underrun = static_cast<unsigned long long>(a.output().underrunFrames.load());
        const auto overflow = static_cast<unsigned long long>(c.outputOverflows);
        // The console line comes at most once a second, while the text in the window is renewed in
        // each frame. Wall time beside emulated time shows whether the machine keeps up.
        if (now - lastStatusLine >= 1000) {
            lastStatusLine = now;
            const InputRing& r1 = dsp->inputRing(0);
            const InputRing& r2 = dsp->inputRing(1);
            std::printf(
                "[THIN-GUI] wall=%.1f s emu=%.2f s ring=%.1f ms underrun=%llu overflow=%llu | in: fill=%.1f/%.1f ms "
                "underrun=%llu skip=%llu clip=%llu/%llu | shi-ovr=%llu | midi-out delay %.1f ms\n",
                static_cast<double>(now - firstFrameMs) / 1000.0, emu, ring, underrun, overflow, ringMs(r1), ringMs(r2),
                static_cast<unsigned long long>(r1.underruns + r2.underruns),
                static_cast<unsigned long long>(r1.skips + r2.skips), static_cast<unsigned long long>(c.adcClips[0]),
                static_cast<unsigned long long>(c.adcClips[1]), static_cast<unsigned long long>(c.rxOverruns),
                a.pacer().meanDelayMs());
            std::fflush(stdout);
        }
        char text[200];
        // The size argument bounds the write, so a longer text would be cut off and not overrun
        // the buffer.
        std::snprintf(
            text, sizeof text,
            "Emulated audio time: %.1f s   ring: %.1f ms   host underrun frames: %llu   ring overflow frames: %llu",
            emu, ring, underrun, overflow);
        machineStatusLine = text;
        ImGui::TextUnformatted(text);
    } else if (poweredOff) {
        // Off by the VOLUME pot, waiting for the next power-on, or a power-on whose machine
        // did not boot (tried again every 2 s).
        machineStatusLine = powerOnFailed ? "The machine did not start (see the console) - no audio."
                            : settings.power_switch && settings.volume <= 0.001f
                                ? "The machine is off (VOLUME at its minimum) - no audio."
                                : "The machine is off - no audio.";
        ImGui::TextColored(ImVec4(1, 0.45f, 0.35f, 1), "%s", machineStatusLine.c_str());
    } else {
        machineStatusLine = "No DSP (boot ROM missing?) - no audio.";
        ImGui::TextColored(ImVec4(1, 0.4f, 0.3f, 1), "%s", machineStatusLine.c_str());
    }
    // A rate of 0 leaves the mix part out of the line.
    const int rate = a.output().deviceMixRate.load();
    const std::string mix = rate ? " (" + std::to_string(rate) + " Hz mix)" : std::string();
    // Needs the runner as well as the flag, because setMachine does not change the pacing flag
    // when the machine goes away.
    ImGui::Text("Audio device: %s%s   MIDI in bytes: %llu   pacing: %s", a.output().running() ? "open" : "closed",
                mix.c_str(), static_cast<unsigned long long>(a.midiIn().bytesReceived.load()),
                runner && a.pacingOn() ? "audio clock" : "wall clock");
    // Shown whether or not the output is running, so the reason for a stream that did not open
    // stays visible.
    const std::string e = a.output().lastError();
    if (!e.empty()) ImGui::TextColored(ImVec4(1, 0.4f, 0.3f, 1), "Audio: %s", e.c_str());
}

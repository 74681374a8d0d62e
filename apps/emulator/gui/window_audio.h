// The panel window's four streams: the audio output (the DSP's output frames, scaled by the
// VOLUME pot and the output boost, to a host render stream), the two AUDIO IN sockets (host
// capture streams into the DSP link's input rings), the MIDI input (a host port into the
// machine) and the MIDI output (the firmware's MIDI OUT bytes to a host port, held back by the
// pacer so that they leave in step with the audio the listener hears).
//
// Everything here is called on the window thread, except the callbacks it hands out: the
// render callback (host render thread), the capture sinks (host capture threads), the MIDI-in
// callback (the MIDI system's thread) and the machine's MIDI-out callback (emulation thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/emulator/gui/gui_settings.h"
#include "apps/emulator/host/audio_endpoint.h"
#include "apps/emulator/host/host_audio_input.h"
#include "apps/emulator/host/host_audio_output.h"
#include "apps/emulator/host/host_midi_in.h"
#include "apps/emulator/host/host_midi_out.h"
#include "apps/emulator/host/midi_out_pacer.h"

class Dsp56362Wrapper;
class ProgramLibrarian;
class WavRecorder;

namespace VQ4400 {
class Vq4kRunner;
}

class WindowAudio {
public:
    static constexpr uint32_t kPaceThreshold = 2400;  // frames (50 ms) in the output ring
    static constexpr int kOutputBufferMs = 20;

    // The settings are the window's; the recorder and the librarian live for the process.
    WindowAudio(GuiSettings& settings, WavRecorder& recorder, ProgramLibrarian& librarian);
    ~WindowAudio();
    WindowAudio(const WindowAudio&) = delete;
    WindowAudio& operator=(const WindowAudio&) = delete;

    // The machine the streams serve (both null while the power is off).
    void setMachine(VQ4400::Vq4kRunner* runner, Dsp56362Wrapper* dsp);

    // The output gain from the settings' VOLUME and boost.
    void updateGain();
    float gain() const { return m_gain.load(); }

    // Device lists, filled by rescan (and at start).
    void listRenderEndpoints();
    void listCaptureEndpoints();
    void listMidiIn();
    void listMidiOut();
    const std::vector<AudioEndpoint>& renderEndpoints() const { return m_render; }
    const std::vector<AudioEndpoint>& captureEndpoints() const { return m_capture; }
    const std::vector<std::string>& midiInNames() const { return m_midiInNames; }
    const std::vector<std::string>& midiOutNames() const { return m_midiOutNames; }

    // Selected indices, -1 for "(none)".
    int audioOutIndex = -1;
    int midiInIndex = -1;
    int midiOutIndex = -1;
    // The last index whose name is `name`, -1 when none.
    static int findByName(const std::vector<std::string>& names, const std::string& name);
    static int findEndpoint(const std::vector<AudioEndpoint>& list, const std::string& name);

    // (Re)opening by the window's rules.
    void reopenAudioOut();
    void reopenAudioIn();
    void reopenMidiIn();
    void reopenMidiOut();
    // The machine's MIDI-out callback (librarian, then the pacer or the port); an empty one
    // while there is no runner.
    void installMidiOutCallback();
    void removeMidiOutCallback();
    void closeStreams();  // MIDI in, both audio inputs, the audio output

    // The pacer's flag for this frame: the output runs, has not ended and has had frames.
    void updatePacing();
    // The output ended: pacing off at once. True when it is time (2 s since the last time) to
    // report and reopen.
    bool outputEndedAndDue(std::uint64_t nowMs);
    bool inputEndedAndDue(std::uint64_t nowMs);

    bool pacingOn() const { return m_pacingOn; }
    HostAudioOutput& output() { return m_output; }
    HostAudioInput& input(int k) { return m_inputs[k & 1]; }
    HostMidiIn& midiIn() { return m_midiIn; }
    HostMidiOut& midiOut() { return m_midiOut; }
    MidiOutPacer& pacer() { return m_pacer; }
    std::atomic<bool>& audioStarted() { return m_audioStarted; }

    // The render callback body (host render thread): frames from the DSP link's output ring.
    uint32_t pullOutputFrames(float* out, uint32_t frames);
    // A capture sink body (host capture thread): channel choices per socket, -1 for none.
    void feedInputRings(int channel1, int channel2, const float* frames, uint32_t count);
    // One byte of the machine's MIDI OUT (emulation thread).
    void onMachineMidiOut(uint8_t byte);

private:
    void setPacing(bool on);

    GuiSettings& m_settings;
    WavRecorder& m_recorder;
    ProgramLibrarian& m_librarian;
    VQ4400::Vq4kRunner* m_runner = nullptr;
    std::atomic<Dsp56362Wrapper*> m_dsp{nullptr};

    std::atomic<float> m_gain{0.0f};
    std::atomic<bool> m_audioStarted{false};
    bool m_pacingOn = false;
    std::uint64_t m_lastOutReport = 0;
    std::uint64_t m_lastInReport = 0;
    bool m_outReported = false;
    bool m_inReported = false;

    std::vector<AudioEndpoint> m_render;
    std::vector<AudioEndpoint> m_capture;
    std::vector<std::string> m_midiInNames;
    std::vector<std::string> m_midiOutNames;

    HostMidiOut m_midiOut;
    MidiOutPacer m_pacer;
    HostAudioOutput m_output;
    HostAudioInput m_inputs[2];
    HostMidiIn m_midiIn;
};

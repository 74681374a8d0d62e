// The panel window's audio and MIDI streams.
#include "apps/emulator/gui/window_audio.h"

#include <algorithm>

#include "apps/emulator/gui/wav_recorder.h"
#include "apps/emulator/host/midi_system.h"
#include "apps/emulator/host/output_frame_pull.h"
#include "apps/emulator/host/output_gain.h"
#include "apps/emulator/library/program_librarian.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/vq4k_runner.h"

namespace {

// The DSP link's output ring as the render callback body takes it.
struct DspOutputRing {
    Dsp56362Wrapper& dsp;
    // Packs one stereo frame into 64 bits, left in the low half and right in the high half. Both
    // samples go through uint32_t, since a negative left would otherwise sign-extend over the
    // right: left -1 and right 2 give 0x00000002FFFFFFFF.
    bool pop(uint64_t& frame) {
        int32_t left = 0, right = 0;
        if (!dsp.popOutputFrame(left, right)) return false;
        frame = (uint64_t{static_cast<uint32_t>(right)} << 32) | static_cast<uint32_t>(left);
        return true;
    }
    uint32_t fill() const { return dsp.outputFill(); }
    uint64_t framesProduced() const { return dsp.framesProduced(); }
};

constexpr std::uint64_t kReopenPeriodMs = 2000;

}  // namespace

WindowAudio::WindowAudio(GuiSettings& settings, WavRecorder& recorder, ProgramLibrarian& librarian)
    : m_settings(settings),
      m_recorder(recorder),
      m_librarian(librarian),
      m_pacer([this](uint8_t byte) { m_midiOut.send(byte); }) {
    // The thread starts in the body, after the members its send callback reaches have been
    // constructed.
    m_pacer.startThread();
}

WindowAudio::~WindowAudio() {
    // The pacer's thread sends through m_midiOut, so it stops before the members are torn down;
    // the streams follow while what their callbacks use still exists.
    m_pacer.stopThread();
    closeStreams();
}

void WindowAudio::setMachine(VQ4400::Vq4kRunner* runner, Dsp56362Wrapper* dsp) {
    m_runner = runner;
    // Atomic because the render, capture and emulation threads load it on each call. Streams that
    // are already open are not touched here.
    m_dsp.store(dsp);
}

void WindowAudio::updateGain() { m_gain.exchange(outputGainFor(m_settings.volume, m_settings.boost_db)); }

void WindowAudio::listRenderEndpoints() { m_render = ::listRenderEndpoints(); }
void WindowAudio::listCaptureEndpoints() { m_capture = ::listCaptureEndpoints(); }
void WindowAudio::listMidiIn() { m_midiInNames = listMidiInDevices(); }
void WindowAudio::listMidiOut() { m_midiOutNames = listMidiOutDevices(); }

int WindowAudio::findByName(const std::vector<std::string>& names, const std::string& name) {
    int found = -1;
    // The scan has no early exit, so the last duplicate wins: "A" in {"A", "B", "A"} gives 2.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) found = static_cast<int>(i);
    return found;
}

int WindowAudio::findEndpoint(const std::vector<AudioEndpoint>& list, const std::string& name) {
    int found = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) found = static_cast<int>(i);
    return found;
}

void WindowAudio::setPacing(bool on) {
    // Stays false without a runner, whatever was asked for.
    m_pacingOn = on && m_runner;
    if (m_runner) m_runner->setAudioPacing(on, kPaceThreshold);
}

void WindowAudio::reopenAudioOut() {
    // The stream and the pacing go off before the selection is checked, so the early return below
    // leaves the output closed and the machine unpaced. That return keeps the device name in the
    // settings.
    m_output.stop();
    setPacing(false);
    Dsp56362Wrapper* dsp = m_dsp.load();
    if (audioOutIndex < 0 || audioOutIndex >= static_cast<int>(m_render.size()) || !dsp || !m_runner) return;
    int32_t l = 0, r = 0;
    // Drops the backlog in the ring, so that the new stream does not begin with old sound.
    while (dsp->popOutputFrame(l, r)) {}
    // Cleared before start, because the render callback reads the flag.
    m_audioStarted.exchange(false);
    const AudioEndpoint& endpoint = m_render[static_cast<size_t>(audioOutIndex)];
    m_output.start(
        endpoint.id, [this](float* buffer, uint32_t frames) { return pullOutputFrames(buffer, frames); },
        kOutputBufferMs);
    setPacing(true);
    m_settings.audio = endpoint.name;
}

uint32_t WindowAudio::pullOutputFrames(float* out, uint32_t frames) {
    Dsp56362Wrapper* dsp = m_dsp.load();
    // Without a DSP the buffer is filled with silence, two floats a frame. The returned count is 0
    // once audio has started and the full request before that.
    if (!dsp) {
        std::fill(out, out + size_t{frames} * 2, 0.0f);
        return m_audioStarted.load() ? 0 : frames;
    }
    DspOutputRing ring{*dsp};
    // Frames for the recorder, taken before the gain, handed over in batches.
    constexpr uint32_t kBatch = 512;
    int32_t batch[2 * kBatch];
    uint32_t batched = 0;
    // Read once, so a pull is tapped from its first frame to its last or not at all.
    const bool recording = m_recorder.active();
    auto tap = [&](int32_t left, int32_t right) {
        if (!recording) return;
        batch[2 * batched] = left;
        batch[2 * batched + 1] = right;
        if (++batched == kBatch) {
            m_recorder.appendFrames(batch, batched);
            batched = 0;
        }
    };
    const uint32_t n = ::pullOutputFrames(ring, m_gain.load(), m_audioStarted, &m_pacer, out, frames, tap);
    // Hands over the part batch. A pull of 1200 frames gives two batches of 512 from the tap and
    // the last 176 from here.
    if (batched) m_recorder.appendFrames(batch, batched);
    return n;
}

void WindowAudio::reopenAudioIn() {
    m_inputs[0].stop();
    m_inputs[1].stop();
    Dsp56362Wrapper* dsp = m_dsp.load();
    if (dsp) dsp->setInputActive(false);
    if (!dsp) return;
    const AudioInSource* sources[2] = {&m_settings.in1_src, &m_settings.in2_src};
    std::vector<std::string> opened;
    int next = 0;
    for (int k = 0; k < 2; ++k) {
        const std::string& name = sources[k]->name;
        // A device named by both sockets is opened once, on the first pass, and that stream feeds
        // both rings. With the same device on both, IN 1 left and IN 2 right, c1 is 0 and c2 is 1;
        // with different devices the other socket's choice is -1.
        if (name.empty() || std::find(opened.begin(), opened.end(), name) != opened.end()) continue;
        const auto it =
            std::find_if(m_capture.begin(), m_capture.end(), [&](const AudioEndpoint& e) { return e.name == name; });
        if (it == m_capture.end()) continue;
        const int c1 = m_settings.in1_src.name == name ? m_settings.in1_src.channel : -1;
        const int c2 = m_settings.in2_src.name == name ? m_settings.in2_src.channel : -1;
        // Streams are taken in order of opening, so m_inputs[0] serves IN 2 when IN 1 has no
        // device. The index is not a socket number.
        m_inputs[next++].start(it->id, [this, c1, c2](const float* f, uint32_t n) { feedInputRings(c1, c2, f, n); });
        opened.push_back(name);
    }
}

void WindowAudio::feedInputRings(int channel1, int channel2, const float* frames, uint32_t count) {
    Dsp56362Wrapper* dsp = m_dsp.load();
    if (!dsp) return;
    // One buffer per thread, since two capture streams may call at the same time. It keeps its
    // capacity between calls.
    thread_local std::vector<float> scratch;
    scratch.resize(count);
    const int choice[2] = {channel1, channel2};
    for (int k = 0; k < 2; ++k) {
        const int c = choice[k];
        if (c < 0) continue;
        for (uint32_t i = 0; i < count; ++i) {
            const float l = frames[2 * i], r = frames[2 * i + 1];
            // Choice 2 is the mean of both channels, 1 the right, anything else the left. Halving
            // the sum keeps two full-scale channels at full scale.
            scratch[i] = c == 2 ? (l + r) * 0.5f : (c == 1 ? r : l);
        }
        dsp->pushInput(k, scratch.data(), count);
    }
}

void WindowAudio::reopenMidiIn() {
    m_midiIn.close();
    if (midiInIndex < 0 || midiInIndex >= static_cast<int>(m_midiInNames.size())) {
        midiInIndex = -1;
        m_settings.midi.clear();
        return;
    }
    // Stored before the runner check, so the choice is kept while the power is off.
    m_settings.midi = m_midiInNames[static_cast<size_t>(midiInIndex)];
    if (!m_runner) return;
    // The callback holds this runner and not the member, so after a change of machine the port has
    // to be opened again.
    VQ4400::Vq4kRunner* runner = m_runner;
    m_midiIn.open(midiInIndex, [runner](const uint8_t* bytes, uint64_t count) {
        runner->pushMidi(bytes, static_cast<size_t>(count));
    });
}

void WindowAudio::reopenMidiOut() {
    m_midiOut.close();
    if (midiOutIndex >= 0 && midiOutIndex < static_cast<int>(m_midiOutNames.size()) && m_midiOut.open(midiOutIndex)) {
        m_settings.midi_out = m_midiOutNames[static_cast<size_t>(midiOutIndex)];
        return;
    }
    midiOutIndex = -1;
    m_settings.midi_out.clear();
}

void WindowAudio::onMachineMidiOut(uint8_t byte) {
    // The librarian gets the byte at once, whether or not the port's copy is delayed.
    m_librarian.onMachineMidiByte(byte);
    Dsp56362Wrapper* dsp = m_dsp.load();
    // The acquire pairs with the release in updatePacing. A queued byte carries the count of
    // frames produced so far as its place in the audio.
    if (dsp && m_pacer.paced.load(std::memory_order_acquire))
        m_pacer.queue(dsp->framesProduced(), byte);
    else
        m_midiOut.send(byte);
}

void WindowAudio::installMidiOutCallback() {
    if (m_runner) m_runner->setMidiOutCallback([this](uint8_t byte) { onMachineMidiOut(byte); });
}

void WindowAudio::removeMidiOutCallback() {
    if (m_runner) m_runner->setMidiOutCallback({});
}

void WindowAudio::closeStreams() {
    m_midiIn.close();
    m_inputs[0].stop();
    m_inputs[1].stop();
    m_output.stop();
}

void WindowAudio::updatePacing() {
    m_pacer.paced.store(m_output.running() && !m_output.ended() && m_audioStarted.load(), std::memory_order_release);
}

bool WindowAudio::outputEndedAndDue(std::uint64_t nowMs) {
    if (!m_output.ended()) return false;
    // Done ahead of the time check, so pacing drops on the first call after the end even when no
    // report is due.
    if (m_pacingOn) setPacing(false);
    // The flag lets the first report through at any time. After one at 5000 ms, a call at 6500
    // returns false and one at 7000 returns true.
    if (m_outReported && nowMs - m_lastOutReport < kReopenPeriodMs) return false;
    m_outReported = true;
    m_lastOutReport = nowMs;
    return true;
}

bool WindowAudio::inputEndedAndDue(std::uint64_t nowMs) {
    // One ended stream is enough, as reopenAudioIn restarts both.
    if (!m_inputs[0].ended() && !m_inputs[1].ended()) return false;
    if (m_inReported && nowMs - m_lastInReport < kReopenPeriodMs) return false;
    m_inReported = true;
    m_lastInReport = nowMs;
    return true;
}

// The DSP's audio: each ESAI transmit frame becomes one output frame for the hosts (slot 0
// left and slot 1 right of TX0, through the DAC model) and, while a recording is asked
// for, two raw samples of it; each receive frame is filled from the WAV input or the AUDIO
// IN rings through the input stage and the ADC model.
#include <cmath>
#include <cstdio>

#include "dsp56k/core/dsp.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/wav_file.h"

namespace {

// The left shift moves bit 23 into the sign position and the right shift copies it back down,
// dropping the input's top byte: 0x7FFFFF stays 8388607, 0x800000 becomes -8388608 and 0xFFFFFF
// becomes -1.
int32_t signExtend24(uint32_t w) { return static_cast<int32_t>(w << 8) >> 8; }

// nextAdcPair multiplies this by one of the three stage gains below, before the level curve. The
// totals are 11/23 * 69/22 = 1.5 for input 1, 33/23 or about 1.43 for input 2 on line, and 1011/23
// or about 44 for input 2 on mic.
constexpr double kFrontEnd = 11.0 / 23.0;
constexpr double kLineGain1 = 69.0 / 22.0;
constexpr double kLineGain2 = 3.0;
constexpr double kMicGain = 1011.0 / 11.0;

}  // namespace

// The counters rise before the frame's size is checked, so a frame of fewer than two slots is
// counted as produced although it gives no output frame and no recording samples.
void Dsp56362Wrapper::onEsaiTxFrame(uint64_t& counter, const dsp56k::Audio::TxFrame& frame) {
    ++counter;
    // (the DSP's thread is the only writer: no locked add)
    m_framesProduced.store(m_framesProduced.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    m_lastTxFrameCycles = m_dsp->cycles;
    // Only two slots are tallied for the end report. A one-slot frame still adds its words here,
    // before the return below.
    const uint32_t slots = frame.count < 2 ? frame.count : 2;
    for (uint32_t s = 0; s < slots; ++s)
        for (uint32_t j = 0; j < dsp56k::Audio::TxWords; ++j) m_txWordCounts[s][j] += frame.entries[s][j] != 0;
    if (frame.count < 2) return;
    // The raw pair is kept apart from the copies made below, because the recording takes the
    // samples before the 20-bit cut and the DAC model.
    const int32_t rawLeft = signExtend24(frame.entries[0][0]);
    const int32_t rawRight = signExtend24(frame.entries[1][0]);
    // Without a driving host nothing enters m_output, yet the recording below still gets its
    // samples.
    if (m_hostDriven.load(std::memory_order_acquire)) {
        int32_t left = rawLeft, right = rawRight;
        if (dac20.load(std::memory_order_relaxed)) {
            // Clearing the low four bits leaves 20 of the 24 and rounds towards minus infinity:
            // 0x12345F becomes 0x123450 and -1 becomes -16. It comes before the DAC model, which
            // therefore sees the shortened words.
            left &= ~0xF;
            right &= ~0xF;
        }
        if (m_dacModelOn) {
            m_dacModel.processPair(left, right);
        }
        m_output.push(OutputFrame::of(left, right));
    }
    // The cap counts samples, not frames, and is tested once per pair, so left and right stay
    // together and writeRecording can halve the size to get frames.
    if (!m_dspWavPath.empty() && m_dspWavSamples.size() < kRecordingSampleCap) {
        m_dspWavSamples.push_back(rawLeft);
        m_dspWavSamples.push_back(rawRight);
    }
}

void Dsp56362Wrapper::onEsaiRxFrame(uint64_t& counter, dsp56k::Audio::RxFrame& frame) {
    ++counter;
    // Returning before nextAdcPair leaves the WAV position and the input rings where they are.
    if (m_emptyRxFrames) {
        frame.count = 0;
        return;
    }
    const auto [left, right] = nextAdcPair();
    frame.count = 2;
    // The mask turns the signed ADC word back into the DSP's 24-bit form, so -1 becomes 0xFFFFFF.
    // Only the first word of each slot carries input.
    frame.entries[0] = {static_cast<uint32_t>(left) & 0xFFFFFF, 0, 0, 0};
    frame.entries[1] = {static_cast<uint32_t>(right) & 0xFFFFFF, 0, 0, 0};
}

std::pair<int32_t, int32_t> Dsp56362Wrapper::nextAdcPair() {
    float l, r;
    // The WAV input goes first, and the rings are not popped until it has run out. Both samples of
    // a pair must be there: six samples give three pairs, and an odd last sample is not played.
    if (m_wavInputRead + 1 < m_wavInput.size()) {
        l = m_wavInput[m_wavInputRead];
        r = m_wavInput[m_wavInputRead + 1];
        m_wavInputRead += 2;
    } else {
        l = m_input[0].pop();
        r = m_input[1].pop();
    }
    // A NaN or an infinity from a file or a host becomes silence here, before it can reach the
    // gains and the converter model.
    if (!std::isfinite(l)) l = 0;
    if (!std::isfinite(r)) r = 0;
    const double g1 = inputLevelCurve(m_inputLevel1.load(std::memory_order_relaxed));
    const double g2 = inputLevelCurve(m_inputLevel2.load(std::memory_order_relaxed));
    const bool mic = m_inputMic.load(std::memory_order_relaxed) != 0;
    const double left = l * kFrontEnd * kLineGain1 * g1;
    // The mic switch changes the gain of the second input only; the first has the line gain in
    // both settings.
    const double right = r * kFrontEnd * (mic ? kMicGain : kLineGain2) * g2;
    const AdcModel::Result a = m_adcModel->convert(0, left);
    const AdcModel::Result b = m_adcModel->convert(1, right);
    if (a.clipped) m_adcClips[0].fetch_add(1, std::memory_order_relaxed);
    if (b.clipped) m_adcClips[1].fetch_add(1, std::memory_order_relaxed);
    return {a.word, b.word};
}

// When no frame is waiting, left and right keep the caller's values.
bool Dsp56362Wrapper::popOutputFrame(int32_t& left, int32_t& right) {
    OutputFrame f;
    if (!m_output.pop(f)) return false;
    left = f.left();
    right = f.right();
    return true;
}

// Each value is swapped atomically by itself, not the three as a set; nextAdcPair loads them anew
// for each pair.
void Dsp56362Wrapper::setInputLevels(float level1, float level2, bool mic) {
    m_inputLevel1.exchange(level1);
    m_inputLevel2.exchange(level2);
    m_inputMic.exchange(mic ? 1 : 0);
}

void Dsp56362Wrapper::pushInput(int channel, const float* samples, size_t count) {
    // The mask keeps the index within the two rings: even channels go to the first, odd ones to
    // the second.
    InputRing& ring = m_input[channel & 1];
    for (size_t i = 0; i < count; ++i)
        if (!ring.push(samples[i])) m_inputDrops.fetch_add(1, std::memory_order_relaxed);
    // The release store comes after the pushes, so a thread that reads the flag with acquire also
    // sees the samples pushed before it. A count of zero still marks the ring active.
    ring.active.store(1, std::memory_order_release);
}

void Dsp56362Wrapper::setInputActive(bool active) {
    for (InputRing& ring : m_input) ring.active.store(active ? 1 : 0, std::memory_order_release);
}

bool Dsp56362Wrapper::loadAudioInputWav(const std::string& path) {
    wav_file::Input in;
    switch (wav_file::read(path, in)) {
        case wav_file::ReadResult::NotWave:
            std::printf("[AUDIO-IN] %s: not a RIFF/WAVE file - input stays silent\n", path.c_str());
            return false;
        case wav_file::ReadResult::Unsupported:
            // Tags 1 (PCM) and 3 (float) are known formats, so with too few bits the sample width
            // is reported as the reason instead of the tag.
            if (in.channels != 0 && (in.formatTag == 1 || in.formatTag == 3) && in.bitsPerSample < 8)
                std::printf("[AUDIO-IN] %s: %u bits per sample - input stays silent\n", path.c_str(), in.bitsPerSample);
            else
                std::printf("[AUDIO-IN] %s: unsupported format %u - input stays silent\n", path.c_str(), in.formatTag);
            return false;
        case wav_file::ReadResult::Loaded: break;
    }
    // The old input is replaced only after a successful read; a refused file leaves the earlier
    // samples and their position as they were.
    m_wavInput = std::move(in.samples);
    m_wavInputRead = 0;
    std::printf("[AUDIO-IN] %s: %zu frames, %u ch, %u bit%s, %u Hz%s\n", path.c_str(), in.frames, in.channels,
                in.bitsPerSample, in.formatTag == 3 ? " float" : "", in.sampleRate,
                in.sampleRate != 48000 ? " - NOT 48 kHz, played as is" : "");
    return true;
}

void Dsp56362Wrapper::writeRecording() {
    if (!wav_file::writeRecording(m_dspWavPath, m_dspWavSamples)) {
        std::printf("[DSP56362] could not write %s - no recording\n", m_dspWavPath.c_str());
        return;
    }
    std::printf("[DSP56362] wrote %u frames to %s\n", static_cast<unsigned>(m_dspWavSamples.size() / 2),
                m_dspWavPath.c_str());
}

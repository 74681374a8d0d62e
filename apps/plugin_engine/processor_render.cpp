// Block rendering: each host block runs the machine for as many 48 kHz frames as it needs,
// converting between the host's rate and the machine's in both directions, with the host's
// MIDI stamped to machine frames, the host's tempo as MIDI clock, host audio into AUDIO IN and
// the machine's MIDI OUT back to the host at sample offsets.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "apps/plugin_engine/vq4k_processor.h"
#include "machine/log_ring.h"

namespace {

constexpr double kMachineRate = 48000.0;
constexpr int kMidiCollectionLines = 24, kMidiCollectionQuietLines = 6;

std::atomic<unsigned> midiCollectionPrinted{0};

bool flagOn(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] != '\0' && v[0] != '0';
}

// VQ4K_NOMIDIOUT: no MIDI at all goes to the host (read once per engine module).
bool noMidiOut() {
    static const bool off = flagOn("VQ4K_NOMIDIOUT");
    return off;
}

// Removes the first `count` samples of a FIFO (all of them when it holds fewer).
void dropFront(std::vector<float>& fifo, size_t count) {
    fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(std::min(count, fifo.size())));
}

}  // namespace

void Vq4kProcessor::renderMachineBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    const int n = buffer.getNumSamples();
    const double r = kMachineRate / hostRate;  // machine frames per host sample

    runBlockHooks();
    pushHostAudioIn(buffer, n);

    // Frames to render: enough for this block plus a small margin for the interpolator.
    const size_t have = outFifo[0].size();
    const size_t need = static_cast<size_t>(std::ceil(n * r)) + 4;
    const uint32_t toRender = need > have ? static_cast<uint32_t>(need - have) : 0;
    if (renderBuf[0].size() < toRender) {
        renderBuf[0].resize(toRender);
        renderBuf[1].resize(toRender);
        renderValid.resize(toRender);
    }

    addHostClock(midi, n);

    // Host MIDI to the machine: short messages at their frame, System Exclusive at once.
    events.clear();
    for (const juce::MidiMessageMetadata m : midi) {
        const int length = m.numBytes;
        if (length >= 1 && length <= 3) {
            const double at = m.samplePosition * r - static_cast<double>(have);
            uint32_t frame = at > 0.0 ? static_cast<uint32_t>(at) : 0;
            if (toRender > 0 && frame >= toRender) frame = toRender - 1;
            vq4kplugin::MachineMidiEvent e;
            e.frame = frame;
            e.length = static_cast<uint8_t>(length);
            std::copy(m.data, m.data + length, e.data);
            events.push_back(e);
        } else if (length >= 4) {
            machine->pushMidi(m.data, static_cast<size_t>(length));
        }
    }
    const unsigned printed = midiCollectionPrinted.load(std::memory_order_relaxed);
    if (printed < kMidiCollectionLines && (!events.empty() || printed < kMidiCollectionQuietLines)) {
        const unsigned number = midiCollectionPrinted.fetch_add(1) + 1;
        LogRing::instance().push(2, "[MIDI-COLL] t=%.2f evs=%zu ev0.frame=%u toRender=%u have=%zu (print %u)",
                                 static_cast<double>(totalFrames.load()) / hostRate, events.size(),
                                 events.empty() ? 0u : events[0].frame, toRender, have, number);
    }
    midi.clear();

    const uint64_t framesBefore = machine->framesProduced();
    machineMidiOut.clear();
    if (toRender > 0) {
        const bool timed = renderTimingOn();
        const double began = timed ? juce::Time::getMillisecondCounterHiRes() : 0.0;
        machine->render(renderBuf[0].data(), renderBuf[1].data(), toRender, events.data(), events.size(),
                        renderValid.data());
        if (timed)
            noteRenderTime(static_cast<double>(totalFrames.load()) / hostRate,
                           juce::Time::getMillisecondCounterHiRes() - began);
        if (hostDiagOn()) {
            const vq4kplugin::EngineMachine::Readings now = machine->readings();
            diagPc.store(now.pc);
            diagCycles.store(now.cycles);
            diagSilence.store(now.silenceFrames);
        }
        for (int c = 0; c < 2; ++c)
            outFifo[c].insert(outFifo[c].end(), renderBuf[c].begin(), renderBuf[c].begin() + toRender);
    } else {
        for (const vq4kplugin::MachineMidiEvent& e : events) machine->pushMidi(e.data, e.length);
    }

    // Machine rate to host rate.
    const int channels = buffer.getNumChannels();
    if (channels > 0) {
        float* left = buffer.getWritePointer(0);
        float* right = channels > 1 ? buffer.getWritePointer(1) : nullptr;
        size_t consumed = 0;
        if (std::fabs(r - 1.0) < 1e-6) {
            const size_t copy = std::min(static_cast<size_t>(n), outFifo[0].size());
            std::copy(outFifo[0].begin(), outFifo[0].begin() + static_cast<std::ptrdiff_t>(copy), left);
            std::fill(left + copy, left + n, 0.0f);
            if (right) {
                std::copy(outFifo[1].begin(), outFifo[1].begin() + static_cast<std::ptrdiff_t>(copy), right);
                std::fill(right + copy, right + n, 0.0f);
            }
            consumed = static_cast<size_t>(n);
        } else {
            consumed = static_cast<size_t>(outInterp[0].process(r, outFifo[0].data(), left, n));
            if (right) outInterp[1].process(r, outFifo[1].data(), right, n);
        }
        dropFront(outFifo[0], consumed);
        dropFront(outFifo[1], consumed);
    }
    for (int c = 2; c < channels; ++c) buffer.clear(c, 0, n);
    totalFrames.fetch_add(static_cast<uint64_t>(n));

    const float gain = outputGain.load();
    if (gain != 1.0f)
        for (int c = 0; c < std::min(channels, 2); ++c) buffer.applyGain(c, 0, n, gain);

    emitMachineMidi(midi, n, framesBefore, r);
}

void Vq4kProcessor::pushHostAudioIn(const juce::AudioBuffer<float>& buffer, int n) {
    if (!machine->hasDspLink()) return;
    const int inputs = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    if (inputs < 1) return;
    // A mono input feeds both machine inputs.
    const float* source[2] = {buffer.getReadPointer(0), buffer.getReadPointer(inputs >= 2 ? 1 : 0)};
    if (std::fabs(hostRate - kMachineRate) < 0.5) {
        for (int c = 0; c < 2; ++c) machine->pushAudioIn(c, source[c], static_cast<size_t>(n));
        return;
    }
    const double q = hostRate / kMachineRate;  // host samples per machine frame
    for (int c = 0; c < 2; ++c) {
        inFifo[c].insert(inFifo[c].end(), source[c], source[c] + n);
        const int m = static_cast<int>(static_cast<double>(inFifo[c].size()) / q) - 2;
        if (m <= 0) {
            if (c == 0) continue;
            return;
        }
        if (inScratch.size() < static_cast<size_t>(m)) inScratch.resize(static_cast<size_t>(m));
        const int used = inInterp[c].process(q, inFifo[c].data(), inScratch.data(), m);
        dropFront(inFifo[c], static_cast<size_t>(used));
        machine->pushAudioIn(c, inScratch.data(), static_cast<size_t>(m));
    }
}

void Vq4kProcessor::addHostClock(juce::MidiBuffer& midi, int n) {
    if (!hostClock.load()) return;
    juce::AudioPlayHead* head = getPlayHead();
    if (!head) return;
    const juce::Optional<juce::AudioPlayHead::PositionInfo> position = head->getPosition();
    if (!position) return;
    const double bpm = position->getBpm().orFallback(0.0);
    const juce::Optional<double> ppq = position->getPpqPosition();
    const bool playing = ppq.hasValue() && position->getIsPlaying();
    if (!(bpm > 1.0)) return;

    const double ticksPerSample = bpm / 60.0 * 24.0 / hostRate;  // 24 clocks a quarter note
    double start;
    if (playing) {
        start = *ppq * 24.0;
        // A start, or a jump of more than a tick (a loop, a relocation), starts the machine again.
        if (transportMsgs.load() && (!wasPlaying || std::fabs(start - lastClockTick) > 1.0)) {
            start = std::round(start);
            const uint8_t startMessage = 0xFA;
            midi.addEvent(&startMessage, 1, 0);
        }
    } else {
        start = lastClockTick;
        if (wasPlaying && transportMsgs.load()) {
            const uint8_t stopMessage = 0xFC;
            midi.addEvent(&stopMessage, 1, 0);
        }
    }
    const double end = start + n * ticksPerSample;
    const uint8_t clock = 0xF8;
    // A tick within rounding of the block's end belongs to the next block (which takes ticks
    // from ceil(start - 1e-9)), so that no tick is sent twice.
    for (double t = std::ceil(start - 1e-9); t < end - 1e-9; t += 1.0) {
        const int at = std::clamp(static_cast<int>((t - start) / ticksPerSample), 0, n - 1);
        midi.addEvent(&clock, 1, at);
    }
    lastClockTick = end;
    wasPlaying = playing;
}

void Vq4kProcessor::emitMachineMidi(juce::MidiBuffer& midi, int n, uint64_t framesBefore, double ratio) {
    const bool send = !noMidiOut();
    const bool diag = hostDiagOn();
    MidiOutParser& p = midiOutParser;
    for (const MidiOutByte& out : machineMidiOut) {
        const uint64_t d = out.frame > framesBefore ? out.frame - framesBefore : 0;
        const int offset = std::clamp(static_cast<int>(static_cast<double>(d) / ratio), 0, n - 1);
        const uint8_t b = out.byte;
        if (b >= 0xF8) {
            // Real time: alone, at once, even inside System Exclusive.
            if (diag) noteMidiOut(&b, 1);
            if (send) midi.addEvent(&b, 1, offset);
            continue;
        }
        if (b == 0xF0) {
            p.inSysex = true;
            p.sysex.assign(1, b);
            p.runningStatus = 0;
            continue;
        }
        if (p.inSysex) {
            if (b == 0xF7) {
                p.sysex.push_back(b);
                if (diag) noteMidiOut(p.sysex.data(), p.sysex.size());
                if (sysexOut.load() && send) midi.addEvent(p.sysex.data(), static_cast<int>(p.sysex.size()), offset);
                p.inSysex = false;
                p.sysex.clear();
                continue;
            }
            if (b < 0x80) {
                p.sysex.push_back(b);
                continue;
            }
            // Another status byte ends the message unsent and starts its own.
            p.inSysex = false;
            p.sysex.clear();
        }
        if (b >= 0x80) {
            p.runningStatus = 0;
            p.dataCount = 0;
            if (b < 0xF0) {
                p.runningStatus = b;
                p.msg[0] = b;
                p.dataExpected = (b >= 0xC0 && b <= 0xDF) ? 1 : 2;
            } else if (b == 0xF1 || b == 0xF3) {
                p.runningStatus = b;
                p.msg[0] = b;
                p.dataExpected = 1;
            } else if (b == 0xF2) {
                p.runningStatus = b;
                p.msg[0] = b;
                p.dataExpected = 2;
            } else if (b == 0xF6) {
                if (diag) noteMidiOut(&b, 1);
                if (send) midi.addEvent(&b, 1, offset);
            }
            continue;
        }
        if (p.runningStatus == 0) continue;
        p.msg[1 + p.dataCount] = b;
        if (++p.dataCount == p.dataExpected) {
            if (diag) noteMidiOut(p.msg, static_cast<size_t>(p.dataExpected + 1));
            if (send) midi.addEvent(p.msg, p.dataExpected + 1, offset);
            p.dataCount = 0;
            if (p.runningStatus >= 0xF0) p.runningStatus = 0;
        }
    }
}

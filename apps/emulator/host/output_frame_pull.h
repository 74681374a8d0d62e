// The window's render callback body: takes the DSP's output frames (64-bit words, the left
// 24-bit sample in bits 31-0 and the right in bits 63-32) from the output ring, scales them by
// the output gain into interleaved stereo floats, and tells the MIDI-out pacer how far the
// audio has got. Until the first frame has been taken since the output opened, the buffer is
// filled with silence and reported as complete, so the silence before the machine's first
// frame is not counted as underrun; after that, missing frames are left to the device layer,
// which plays and counts them as underrun.
//
// Ring is any single-consumer ring with: bool pop(uint64_t& frame); uint32_t fill() const;
// uint64_t framesProduced() const. tap(left, right) sees every taken frame before the gain (the
// recorder); it may do nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "apps/emulator/host/midi_out_pacer.h"

template <class Ring, class Tap>
uint32_t pullOutputFrames(Ring& ring, float gain, std::atomic<bool>& audioStarted, MidiOutPacer* pacer, float* out,
                          uint32_t frames, Tap&& tap) {
    const float scale = gain * (1.0f / 8388608.0f);
    uint32_t taken = 0;
    uint64_t frame = 0;
    while (taken < frames && ring.pop(frame)) {
        const auto left = static_cast<int32_t>(static_cast<uint32_t>(frame));
        const auto right = static_cast<int32_t>(static_cast<uint32_t>(frame >> 32));
        out[2 * taken] = scale * static_cast<float>(left);
        out[2 * taken + 1] = scale * static_cast<float>(right);
        tap(left, right);
        ++taken;
    }
    if (taken > 0) {
        audioStarted.exchange(true);
        if (pacer) pacer->setFramesPlayed(ring.framesProduced() - ring.fill());
    }
    if (audioStarted.load()) return taken;
    std::memset(out, 0, sizeof(float) * 2 * frames);
    return frames;
}

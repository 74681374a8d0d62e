// The runner: the machine's driver and every host's entry point. A host fills a
// `Vq4kRunner::Config` and a `Vq4kRunner::Callbacks` record before constructing the
// runner, which copies both; later changes to the host's records have no effect.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/shared/panel_enums.h"
#include "machine/deterministic_state.h"

namespace VQ4400 {

class Vq4kRunner {
public:
    // The test-tone audio pump's settings.
    struct AudioSettings {
        bool audio = false;                // start() starts the test-tone audio pump
        uint32_t audioSampleRate = 48000;  // given to the pump and shown in its messages
        uint32_t bufferFrames = 256;       // buffer size in frames, likewise
        std::string audioMode = "host";    // shown in the pump's log line and status text
    };

    // What the runner and the machine read at construction, init, start, startManual,
    // the periodic work and stop. Every field has its default; a host changes only what
    // it needs.
    struct Config {
        std::string romPath = "p662v107.sys";  // firmware image loaded into the flash chip
        uint32_t initialVbr = 0;               // vector base set before the MCU runs
        int32_t stepsPerTick = 20000;          // MCU instructions per 1 ms slice / tick
        // Seed and clock of the deterministic state, handed to it as a whole.
        DeterministicState::Settings deterministic;
        uint32_t sampleRate = 48000;  // audio-block thread period: floor(256000 / rate) ms
        bool mmcss = false;           // start() starts the real-time audio thread
        AudioSettings audioSettings;
        std::string crashDumpDir = "dumps";
        bool cleanBoot = true;  // only logged by the hook installation
        bool traceCpuAlways = false;
        bool quietBoot = false;
        bool dspThread = false;  // startManual gives the DSP its own thread
        bool restoreFlashState = true;
        // Non-empty: the flash image file used as the chip when it holds exactly 1 MiB,
        // and written back while running and at stop when the flash changed.
        std::string flashImagePath;
        bool saveFlashState = true;
        uint32_t projectFlashMask = 0;      // flash sectors (19 bits) taken from projectFlash
        std::vector<uint8_t> projectFlash;  // a host-saved 1 MiB flash image
    };

    // Optional host callbacks, in this order. "CPU thread" is the thread that executes MCU
    // instructions: the runner's CPU thread after start, otherwise the host thread that
    // calls render or tick. An empty slot is skipped, except knobValue and switchState,
    // whose absence makes the runner answer from its caches.
    struct Callbacks {
        std::function<uint16_t(VR)> knobValue;                                  // CPU thread
        std::function<bool(VQ4400Button)> switchState;                          // CPU thread
        std::function<void(const uint8_t*, size_t)> midiReceived;               // CPU thread
        std::function<void(int row, int column, char character)> lcdCharacter;  // never called by the runner
        std::function<void()> lcdChanged;  // after every LCD instruction and data byte; CPU thread
        std::function<void(VQ4400LED, const LEDColor&)> ledChanged;               // CPU thread
        std::function<void(const uint8_t*, size_t)> midiSent;                     // CPU thread
        std::function<void(const int16_t* samples, uint32_t frames)> audioBlock;  // audio-block thread
        std::function<void(const char* text)> logLine;  // whole lines ending with a line break; any thread
    };

    // A short MIDI message taking effect at a frame within one render call; an array of
    // them goes to render sorted by frame.
    struct MidiEvent {
        uint32_t frame = 0;
        uint8_t length = 0;  // valid data bytes, 1 to 3
        uint8_t data[3] = {};
    };
};

}  // namespace VQ4400

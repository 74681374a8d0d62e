// The running machine as the plug-in processor sees it: the seam between the processor and
// the runner. The processor never builds a machine itself; it hands a MachineStartRequest to
// its MachineLauncher, which boots a runner in host-driven mode and returns it behind this
// interface (or nothing, with the reason). The tests put a scripted machine behind it.
//
// What a launcher over the runner must do:
// - boot from request.folder by absolute paths (flash.bin, the boot ROM, vq4400.nvram inside
//   the folder): the process's working folder is the host's and is never changed;
// - never write flash.bin or the flash-state files (changed flash travels in the project),
//   take request.projectFlash over the sectors of request.projectFlashMask when
//   request.projectFlashPending, otherwise the folder's saved flash state;
// - leave the runner's process-wide crash handlers out: inside a host they are the host's;
// - deliver every MIDI OUT byte of the firmware to request.midiOut, on the thread that runs
//   the MCU (inside render).
// - answer the display reads (ledLevels, lcdSnapshot, readRam) from the message thread
//   without the runner mutex, safe against the machine's own threads.
// Every other operation is called with the processor's runner mutex held, from the audio
// thread (render and the panel inputs of a block) or the message thread (start, stop, state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/board/port_state.h"
#include "machine/lcd_text_model.h"

namespace vq4kplugin {

struct MachineMidiEvent {
    uint32_t frame = 0;  // frame within the render call
    uint8_t length = 0;  // 1 to 3
    uint8_t data[3] = {};
};

class EngineMachine {
public:
    virtual ~EngineMachine() = default;

    // Panel inputs: the board's knob multiplexer input (group 0-3, input 0-7, value at most
    // 1023) and a switch bit of the board's switch mask (row 0-6, column 0-7; atomic OR / AND).
    virtual void setKnobInput(int group, int input, uint16_t value) = 0;
    virtual void setSwitch(int row, int column, bool down) = 0;

    // The DSP link's audio-input settings and DAC flag; no effect without a DSP link.
    virtual bool hasDspLink() const = 0;
    virtual void setAudioInLevels(float in1, float in2, bool mic2) = 0;
    virtual void setDac20(bool on) = 0;
    // Host audio into the DSP link's AUDIO IN ring of channel 0 or 1 (machine rate, host
    // scale); samples beyond a full ring are dropped and counted. Nothing without a DSP link.
    virtual void pushAudioIn(int channel, const float* samples, size_t count) = 0;

    // The flash chip's (restored | written) sector mask, 19 bits.
    virtual uint32_t flashSectorMask() const = 0;
    // A consistent copy of the flash image (1 MiB) and its sector mask, taken by the runner
    // under its own lock, so that a sector the firmware is programming at that moment is not
    // saved half-written.
    struct FlashCopy {
        uint32_t sectorMask = 0;
        std::vector<uint8_t> image;
    };
    virtual FlashCopy copyFlash() = 0;

    // MIDI bytes into the machine's MIDI IN queue, in order.
    virtual void pushMidi(const uint8_t* bytes, size_t count) = 0;

    // Block rendering: runs the machine until it has produced `frames` 48 kHz frames, handing
    // each event to MIDI IN at its frame; missing frames are silence. Returns the frames written.
    virtual uint32_t render(float* left, float* right, uint32_t frames, const MachineMidiEvent* events, size_t count,
                            uint8_t* valid) = 0;
    // Frames the DSP has delivered since the link was built (stamps MIDI OUT bytes).
    virtual uint64_t framesProduced() const = 0;
    // The MCU's program counter and cycle counter and the frames render gave as silence,
    // read on the audio thread between two render calls (the MCU steps only inside render).
    struct Readings {
        uint32_t pc = 0;
        uint64_t cycles = 0, silenceFrames = 0;
    };
    virtual Readings readings() { return {}; }

    // What the editor shows, read every 30 ms on the message thread while the audio thread
    // renders. These three never take the runner mutex (the audio thread's try-lock would fail
    // and drop blocks): the LED duty comes from the board under its panel lock, the LCD from
    // the LCD text model under its own lock, and RAM bytes are read as they are at that moment.
    // The board's LED duty levels (8 rows of 12, 0..1).
    virtual mcu::LedDutySnapshot ledLevels() = 0;
    virtual LcdSnapshot lcdSnapshot() = 0;
    // Copies count bytes of the machine's address space from address (the RAM at 0x400000);
    // bytes outside the RAM read as 0.
    virtual void readRam(uint32_t address, uint8_t* bytes, size_t count) = 0;

    // Stops the machine: the clock state is written into the machine folder, threads joined.
    // The destructor stops it too; a second call does nothing.
    virtual void stop() = 0;
};

struct MachineStartRequest {
    std::string folder;  // absolute path of the machine folder
    bool dspThread = false;
    bool projectFlashPending = false;   // the project says what the flash is
    uint32_t projectFlashMask = 0;      // sectors taken from projectFlash (0: the folder's flash.bin alone)
    std::vector<uint8_t> projectFlash;  // 1 MiB when projectFlashMask is not 0
    std::function<void(uint8_t)> midiOut;
};

struct MachineStartResult {
    std::unique_ptr<EngineMachine> machine;  // null when the machine did not start
    std::string error;                       // then: why, for the status line
};

using MachineLauncher = std::function<MachineStartResult(const MachineStartRequest&)>;

// The launcher a new processor gets: a runner in host-driven mode over the request's machine
// folder (runner_machine.h).
MachineLauncher defaultMachineLauncher();

}  // namespace vq4kplugin

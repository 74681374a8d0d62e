// The plug-in's machine: a runner in host-driven mode behind the machine seam. The host's
// audio callback is the machine's only clock (render); the panel inputs, the DSP link's
// audio-input settings and MIDI IN go straight to the board and the link.
//
// One runner at a time per loaded engine module: the core's process-wide objects (the LCD
// text model, the boot gates, the log ring) exist once per module, and a new machine starts
// them afresh as a power-on does.
#pragma once

#include <memory>
#include <vector>

#include "apps/plugin_engine/engine_machine.h"
#include "machine/vq4k_runner.h"

class H8S2350Emulator;
class Dsp56362Wrapper;

namespace vq4kplugin {

class RunnerMachine : public EngineMachine {
public:
    // Boots the machine of request.folder and releases it in host-driven mode; null with the
    // reason when the firmware cannot be loaded or the machine does not start.
    static MachineStartResult launch(const MachineStartRequest& request);
    // The runner's configuration for a request (no working-folder change: every file is
    // named inside the folder; nothing is written but the clock state).
    static VQ4400::Vq4kRunner::Config configFor(const MachineStartRequest& request);

    ~RunnerMachine() override;

    void setKnobInput(int group, int input, uint16_t value) override;
    void setSwitch(int row, int column, bool down) override;
    bool hasDspLink() const override { return m_dsp != nullptr; }
    void setAudioInLevels(float in1, float in2, bool mic2) override;
    void setDac20(bool on) override;
    void pushAudioIn(int channel, const float* samples, size_t count) override;
    uint32_t flashSectorMask() const override;
    FlashCopy copyFlash() override;
    void pushMidi(const uint8_t* bytes, size_t count) override;
    uint32_t render(float* left, float* right, uint32_t frames, const MachineMidiEvent* events, size_t count,
                    uint8_t* valid) override;
    uint64_t framesProduced() const override;
    Readings readings() override;
    mcu::LedDutySnapshot ledLevels() override;
    LcdSnapshot lcdSnapshot() override;
    void readRam(uint32_t address, uint8_t* bytes, size_t count) override;
    void stop() override;

    // Frames render returned as silence because the DSP had not produced them.
    uint64_t silenceFrames() const { return m_runner->underrunFrames(); }

private:
    explicit RunnerMachine(std::unique_ptr<VQ4400::Vq4kRunner> runner);

    std::unique_ptr<VQ4400::Vq4kRunner> m_runner;
    H8S2350Emulator* m_board = nullptr;  // the runner's, from init to stop
    Dsp56362Wrapper* m_dsp = nullptr;    // null when the machine has no DSP
    std::vector<VQ4400::Vq4kRunner::MidiEvent> m_events;
    bool m_stopped = false;
};

}  // namespace vq4kplugin

// The runner: the machine's driver and every host's entry point. A host fills a
// `Vq4kRunner::Config` and a `Vq4kRunner::Callbacks` record before constructing the
// runner, which copies both; later changes to the host's records have no effect.
//
// Order of calls: constructor, init (boots the machine once), then either start (the
// runner's own CPU and audio-block threads, paced to wall-clock time) or startManual (the
// host steps the machine from its own thread with render or tick), then stop (joins every
// runner thread, then saves the clock and the changed flash and destroys the machine), then
// the destructor. A runner boots once; a new power-on is a new runner.
//
// Files. Every file the runner reads or writes (the firmware image, the development flash
// image, the boot ROM, vq4400.nvram, the flash-state files, the crash-dump folder) is named
// relative to Config::machineFolder unless its name is absolute; with an empty machine
// folder, relative names are taken in the current folder. Nothing here changes the
// process's working folder. The clock and flash-state files are the machine's own: they are
// never written through a symbolic link (file_replace.h), a file that was refused at boot is
// kept under a backup name before it is replaced, and init removes the temporary files that
// an interrupted save of them left.
//
// Threads. render, tick and housekeeping run on the caller's thread and must not overlap
// each other (hosts that call from several threads serialise them). pushMidi,
// setAudioPacing, the panel setters and the LCD readers may be called from any thread at
// any time; pushMidi after stop only reports the push.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/board/panel_validator.h"
#include "core/board/port_state.h"
#include "core/shared/machine_status.h"
#include "core/shared/panel_enums.h"
#include "machine/deterministic_state.h"
#include "machine/lcd_text_model.h"
#include "machine/panel_capture.h"

namespace mcu {
class LcdController;
}

class AudioPump;
class MmcssThread;
class PanelTimeline;
class SoakTest;
struct ToneRing;

namespace VQ4400 {

class BoardHooks;
class FlashImageWriteBack;
class Machine;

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
        // Most MCU instructions in one slice or tick (at least 1). A slice is one emulated
        // millisecond, which takes far fewer instructions than this.
        int32_t stepsPerTick = 20000;
        // Seed and clock of the deterministic state, handed to it as a whole.
        DeterministicState::Settings deterministic;
        uint32_t sampleRate = 48000;  // audio-block thread period: floor(256000 / rate) ms (above 0)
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
        // The folder relative file names are taken in (an absolute path; empty: the
        // current folder).
        std::string machineFolder;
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

    // A consistent copy of the flash chip (taken between two steps of the machine).
    struct FlashCopy {
        uint32_t sectorMask = 0;  // sectors restored at boot or written since (19 bits)
        std::vector<uint8_t> image;
    };

    static constexpr uint32_t kClockStateBytes = 8192;
    static constexpr uint32_t kDefaultPaceThreshold = 2400;
    static constexpr uint32_t kWriteBackPeriod = 115;  // housekeeping calls between flash write-backs
    static constexpr uint32_t kRenderSliceSteps = 1000;

    Vq4kRunner(const Config& config, const Callbacks& callbacks);
    ~Vq4kRunner();
    Vq4kRunner(const Vq4kRunner&) = delete;
    Vq4kRunner& operator=(const Vq4kRunner&) = delete;

    // ==== lifecycle (vq4k_runner.cpp, runner_threads.cpp) ====
    // Boots the machine once; false when the configuration is unusable or the firmware
    // image could not be loaded. A second call logs and returns true.
    bool init();
    // Starts the CPU thread, the audio-block thread and the configured extras; nothing
    // unless booted and not yet running.
    void start();
    // Host-driven operation; false when not booted or already running.
    bool startManual();
    // Joins every runner thread, then saves the clock state and the changed flash and
    // destroys the machine; nothing unless running.
    void stop();
    // What stop could not save: the line it printed or logged for each file that was due and
    // not written (the clock, the flash image, the flash state), naming the file and the
    // reason, without its line end; empty when everything due was saved. Hosts end with a
    // failure when it is not empty.
    const std::vector<std::string>& saveFailures() const { return m_saveFailures; }
    bool isBooted() const { return m_booted.load(); }
    bool isRunning() const { return m_running.load(); }

    // ==== host-driven rendering and ticking (runner_render.cpp) ====
    // Fills `frames` samples of both channels (full scale 1.0) from the DSP's output,
    // stepping the machine as far as the frames need, and hands each event to MIDI IN at
    // its frame. `valid` (may be null) gets 1 for each frame the DSP produced and 0 for
    // silence. Returns `frames`.
    uint32_t render(float* left, float* right, uint32_t frames, const MidiEvent* events, size_t eventCount,
                    uint8_t* valid);
    // One emulated millisecond (at most stepsPerTick MCU instructions, fewer when the runner
    // stops), then housekeeping; returns whether the runner runs.
    bool tick();
    // The periodic work of one emulated millisecond; returns whether the runner runs.
    bool housekeeping();
    // MIDI bytes into the machine's MIDI IN queue, in order; any thread.
    void pushMidi(const uint8_t* bytes, size_t count);
    // While paced the CPU thread waits whenever the DSP's output ring holds at least
    // thresholdFrames frames, so the emulation follows the host's audio clock.
    void setAudioPacing(bool paced, uint32_t thresholdFrames);
    // Frames render returned, and of them those that were silence.
    uint64_t framesRendered() const { return m_framesRendered; }
    uint64_t underrunFrames() const { return m_renderUnderruns; }
    // Every byte the firmware sends on MIDI OUT, on the CPU thread (empty: none).
    void setMidiOutCallback(std::function<void(uint8_t)> callback);

    // ==== panel, LCD, power and mute (runner_panel.cpp) ====
    void setKnob(VR knob, uint16_t value);  // knobs 0-31; stored AND 0xFFF
    uint16_t getKnob(VR knob) const;        // 2048 for knobs from 32 on
    void pressButton(VQ4400Button id);      // ids 0-63
    void releaseButton(VQ4400Button id);
    bool isButtonPressed(VQ4400Button id) const;
    // The board's own panel inputs, which the firmware scans (its switch mask and knob
    // multiplexer): switch row 0-6, column 0-7; knob group 0-3, input 0-7, value 0-1023.
    // Any thread; nothing without a machine.
    void setSwitchInput(uint32_t row, uint32_t column, bool pressed);
    void setKnobInput(uint32_t group, uint32_t input, uint16_t value);
    // LED duty of each row and line since the last call (any thread; zero without a machine).
    mcu::LedDutySnapshot snapshotLedDuty();
    LcdSnapshot getLcdSnapshot() const;
    // The runner's copy of the LCD: line 1, a line break, line 2.
    std::string getLcdLines() const;
    void updateLcdMirror();
    void setPower(bool on);
    bool getPower() const { return m_power; }
    void setMute(bool on);
    bool getMute() const { return m_mute; }

    // ==== recording and replay (runner_panel.cpp) ====
    void startPanelRecording(const std::string& path);
    void startCpuRecording();
    // True when the capture file was written (or there was nothing to save).
    bool stopPanelRecording();
    bool isRecording() const { return m_recorder.isActive(); }
    bool loadReplay(const std::string& path);
    void startReplay();
    void stopReplay();
    bool isReplaying() const { return m_player.isActive(); }

    // ==== panel validation and the LCD observer (runner_validation.cpp) ====
    std::vector<mcu::PanelTestResult> runPanelValidation();
    void startPanelMonitoring();
    void stopPanelMonitoring();
    void initLcdObserver(const std::vector<std::string>& patterns);
    mcu::PanelValidator* panelValidator() const { return m_validator.get(); }

    // ==== instruments (runner_instruments.cpp) ====
    void setPanelTimeline(bool on);
    bool panelTimelineEnabled() const { return m_timeline != nullptr; }
    std::string getTimelineReport() const;
    bool exportTimeline(const std::string& path) const;
    bool exportSequence(const std::string& path, uint32_t windowMs) const;
    void diagnosticsLive();
    void diagnosticsStop();
    void requestFirstFaultDump();
    void requestBootLogDump();
    void requestStackTaintReport();
    bool exportInstrumentation(const std::string& folder);
    bool isInstrumentActive() const;
    std::string instrumentationStatus() const;
    // The soak test the instruments report on (owned by the caller; null: none).
    void attachSoakTest(SoakTest* soak) { m_soak = soak; }

    // ==== real-time thread and test-tone start (runner_audio.cpp) ====
    bool startMmcssAudioThread();
    void startAudio();
    // Test-tone frames dropped at a full ring since the last call.
    uint64_t takeToneDropped();
    uint64_t audioPumpUnderruns() const;

    // ==== access for hosts, reports and tests ====
    const Config& config() const { return m_config; }
    // The machine, null before init and after stop. Use it only from the thread that
    // steps the machine, or while nothing steps it.
    Machine* machine() const { return m_machine.get(); }
    MachineStatus& status() { return m_status; }
    const MachineStatus& status() const { return m_status; }
    DeterministicState& deterministicState() { return m_deterministic; }
    // A file name as the runner opens it: absolute names as they are, others inside the
    // machine folder.
    std::string resolvePath(const std::string& name) const;
    // The flash chip's image and sector mask, copied between two steps of the machine
    // (empty image when there is no machine).
    FlashCopy copyFlash();
    // The MCU's cycle counter (10,000,000 a second of emulated time), read between two
    // steps of the machine: any thread; 0 without a machine.
    uint64_t mcuCycles();
    // ESAI frames the DSP has delivered since its link was built (0 without one).
    uint64_t framesProduced() const;

private:
    class ValidationTarget;

    void log(const char* text) const;
    void logf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    bool configUsable() const;
    void loadClockState();
    // Removes the temporary files that saves of the machine folder's files, cut short by a
    // killed process, left behind.
    void removeStaleTemporaries();
    void saveState();
    void cpuThreadMain();
    void audioBlockThreadMain();
    // One emulated millisecond (the CPU thread's slice, one tick): instructions until the
    // MCU's cycle counter reaches the slice's end, at most stepsPerTick of them and stopping
    // when the runner stops, then housekeeping.
    void runSlice();
    // Up to `steps` instructions for render, with housekeeping at every emulated
    // millisecond they cross; the number of cycles they took.
    uint64_t renderSlice(uint32_t steps);
    // The slice ends start from the MCU's cycle counter now (after a reset).
    void restartSliceClock();
    void pushMidiLocked(const uint8_t* bytes, size_t count);
    void mirrorLcdFromController();
    // The first 16 characters of the controller's two lines into the runner's copy.
    void copyControllerLines(const mcu::LcdController& lcd);
    void startCpuReplay();
    void logTwoSecondReport();

    Config m_config;
    Callbacks m_callbacks;
    MachineStatus m_status;
    std::unique_ptr<BoardHooks> m_hooks;
    std::unique_ptr<Machine> m_machine;
    std::unique_ptr<FlashImageWriteBack> m_flashWriteBack;
    std::unique_ptr<ValidationTarget> m_validationTarget;
    std::unique_ptr<mcu::PanelValidator> m_validator;

    std::atomic<bool> m_booted{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_audioPaced{false};
    std::atomic<uint32_t> m_paceThreshold{kDefaultPaceThreshold};

    std::thread m_cpuThread;
    std::thread m_audioBlockThread;
    std::unique_ptr<MmcssThread> m_mmcss;
    std::unique_ptr<ToneRing> m_toneRing;
    std::unique_ptr<AudioPump> m_audioPump;
    bool m_profilerStarted = false;

    // Held by the thread that steps the machine for each slice (CPU thread) or call
    // (render, tick), so that copyFlash sees the flash between two steps.
    std::mutex m_stepMutex;
    // Guards the machine pointer against pushMidi while stop destroys the machine.
    mutable std::mutex m_machineGuard;
    std::function<void(uint8_t)> m_midiOutCallback;

    uint64_t m_sliceEnd = 0;          // MCU cycle at which the current slice ends
    uint64_t m_nextHousekeeping = 0;  // MCU cycle of render's next housekeeping
    uint64_t m_framesRendered = 0;
    uint64_t m_renderUnderruns = 0;
    uint32_t m_writeBackCounter = 0;
    bool m_bootReportDone = false;

    mutable std::mutex m_lcdMirrorMutex;
    char m_lcdLine1[17];
    char m_lcdLine2[17];

    DeterministicState m_deterministic;
    MpCapture m_recorder;
    MpPlayer m_player;
    std::string m_recordingPath;
    bool m_recordingFlag = false;
    bool m_replayPending = false;  // startReplay came before init

    std::unique_ptr<PanelTimeline> m_timeline;
    SoakTest* m_soak = nullptr;
    bool m_snapshotsReady = false;

    bool m_power = true;
    bool m_mute = true;

    bool m_clockRefused = false;  // the clock file was there and refused at boot: kept before it is replaced
    std::vector<std::string> m_saveFailures;
};

}  // namespace VQ4400

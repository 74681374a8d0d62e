// The VST3 plug-in's audio processor: one per plug-in instance, created by the host framework.
// It keeps the front panel's state and the plug-in's settings, shows the panel to the host as
// 59 parameters, saves and restores the project state with the changed flash sectors, finds
// the machine folder, and drives one emulated machine per loaded engine module through the
// machine seam (engine_machine.h) in host-driven mode: the host's audio callback is the
// machine's only clock.
//
// Threads: the message thread constructs and destroys, runs the 10 ms timer (program
// librarian, POWER switch), editor actions and usually the state calls; it takes runnerMutex
// with a blocking lock for every machine stop or restart. The host's audio thread runs
// processBlock with runnerMutex taken by try-lock for the whole block and renders silence when
// it cannot take it; an offline render's processBlock waits for it instead. Panel members are written from both sides without a lock (single values,
// as the panel's own hardware would); settings and values shared with the audio thread are
// atomics.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/emulator/library/program_librarian.h"
#include "apps/emulator/library/syx_format.h"
#include "apps/plugin_engine/engine_machine.h"
#include "apps/plugin_engine/host_parameter_table.h"
#include "apps/plugin_engine/machine_folder.h"
#include "apps/plugin_engine/machine_use_gate.h"

namespace vq4kplugin {
// The face an instance's VST3 component shows the host in place of the framework's own (see
// vst3/checked_component.h): it answers the framework's question for extra interfaces of the
// component, as VST3 client extensions do (a Steinberg result code; *obj null when none).
class ComponentFace {
public:
    virtual ~ComponentFace() = default;
    virtual int32_t query(const Steinberg::TUID iid, void** obj) = 0;
};
}  // namespace vq4kplugin

class Vq4kProcessor : public juce::AudioProcessor, public juce::Timer, public juce::VST3ClientExtensions {
public:
    Vq4kProcessor();
    // A processor whose machine starts come from the given launcher (tests put a scripted
    // machine behind it).
    explicit Vq4kProcessor(vq4kplugin::MachineLauncher launcher);
    ~Vq4kProcessor() override;

    // --- the host framework's processor -------------------------------------------------
    const juce::String getName() const override { return "VQ4400R"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void timerCallback() override;

    // --- the VST3 component's face (vst3/checked_component.h) ----------------------------
    // The framework asks these first for every interface of the component; the face answers
    // the component's own three (a debug build of the framework notes each time that one of
    // its interfaces is answered here: that is meant).
    int32_t queryIAudioProcessor(const Steinberg::TUID iid, void** obj) override;
    // Owned by the processor; called by the module's factory once the component is made.
    void setComponentFace(std::unique_ptr<vq4kplugin::ComponentFace> face) { componentFace = std::move(face); }

    // --- machine lifecycle (processor_machine.cpp) --------------------------------------
    bool bootMachineOnce();
    bool startMachine();  // the caller holds runnerMutex, except on the first start
    void stopMachine();
    void applyPanelStateToMachine();
    void resetStreams();
    // The POWER switch: takes the machine down when it is switched off (its flash becomes the
    // pending project flash) and boots a new one when it is switched on again. Called by the
    // timer, and by a block of an offline render that switched it; takes runnerMutex.
    void updatePowerSwitch();
    // The switch is on and VOLUME at its minimum.
    bool powerSwitchedOff() const;
    void updateOutputGain();
    // A machine exists (running, or switched off at a block and not yet taken down).
    bool hasMachine() const { return machinePresent.load(); }

    void setStatus(const std::string& text);
    std::string statusText() const;

    // --- host parameters and panel state (processor_parameters.cpp) ---------------------
    void pushAllParametersToHost();
    void pullParametersFromHost(bool apply);
    void setParameterNotifyingHost(int index, float value);
    void endParameterGestures();
    void setKnobRaw(int row, int column, uint16_t value);
    void setKeyRaw(int row, int column, bool down);
    void setKnobFromEditor(int row, int column, uint16_t value);
    void setKeyFromEditor(int row, int column, bool down);
    void syncVolumeParameter();
    void syncLevelParameters();
    void applyAudioInLevels();
    void applyDac20();
    float getParameterValueFor(int index) const;
    // A value the host set for parameter `index` that has not been taken into the machine yet
    // (the next block with the machine takes it); false when there is none.
    bool pendingHostValue(int index, float& value) const;

    // --- global settings and the machine-folder search (processor_settings.cpp) ---------
    static juce::PropertiesFile::Options getSettingsFileOptions();
    static juce::File settingsFile();  // "VQ4400R.settings" in the settings folder
    static juce::File homeTxtFile();   // "home.txt" beside it
    void loadGlobalSettings();
    void saveGlobalSettings();
    std::string findMachineFolderCandidates() const;
    // The search with what each folder passed over lacks.
    machinefolder::SearchResult searchMachineFolders() const;

    // --- machine-folder choice and program library (processor_library.cpp) -------------
    bool setMachineFolder(const std::string& path);

    // --- what the editor shows of the machine (processor_display.cpp) ------------------
    // Message thread only, without the runner mutex. False, leaving the outputs as they
    // were, while no machine runs; readMachineRam then gives zeros.
    bool machineLedLevels(float levels[96]);
    bool machineLcd(LcdSnapshot& snapshot);
    void readMachineRam(uint32_t address, uint8_t* bytes, size_t count);

    // --- panel state ---------------------------------------------------------------------
    uint16_t knobs[4][8];
    bool keys[8][8] = {};
    float volume = 1.0f, in1 = 1.0f, in2 = 1.0f;
    bool mic2 = false, dac20 = false;

    // --- settings ------------------------------------------------------------------------
    int settingsEditorW = 0;  // the editor width of the global settings file
    int editorW = 0;          // the editor width kept in the project
    int editorTab = 0;
    std::atomic<bool> hostClock{true}, dspThread{false}, knobFollow{false}, sysexOut{true}, powerSwitch{true},
        transportMsgs{true};
    std::atomic<int> boostDb{0};
    std::string libraryPath;

    // --- host parameters ------------------------------------------------------------------
    std::array<juce::RangedAudioParameter*, hostparams::kCount> params{};
    int knobParamIndex[4][8];
    int keyParamIndex[8][8];
    std::array<std::atomic<float>, hostparams::kCount> lastValues{};
    std::array<bool, hostparams::kCount> gestureOpen{};
    bool anyGestureOpen = false;

    // --- machine ---------------------------------------------------------------------------
    // Replaced (started, stopped) only with runnerMutex held and machineGate closed. The audio
    // thread uses it under runnerMutex; other threads without runnerMutex through
    // withMachine.
    std::unique_ptr<vq4kplugin::EngineMachine> machine;  // null while no machine runs
    std::atomic<bool> machinePresent{false};             // machine != nullptr, for any thread
    vq4kplugin::MachineUseGate machineGate;
    std::mutex runnerMutex;
    bool bootAttempted = false;
    std::atomic<bool> ownsProcessMachine{false};
    // Switched off with the POWER switch. Set by the block at which VOLUME reaches its minimum
    // (from then on the machine is not clocked), or by updatePowerSwitch.
    std::atomic<bool> poweredOff{false};

    // Calls f(machine) when a machine exists, from a thread that does not hold runnerMutex
    // (while the machine is being replaced it does nothing). False when f was not called.
    template <typename F>
    bool withMachine(F&& f) {
        vq4kplugin::MachineUseGate::Use use(machineGate);
        if (!use.ok() || !machine) return false;
        f(*machine);
        return true;
    }
    std::string machineFolder;  // absolute

    // Project flash held for the next machine start.
    bool pendingFlashValid = false;
    uint32_t pendingFlashMask = 0;
    std::vector<uint8_t> pendingFlash;

    // --- rendering (processor_render.cpp) ----------------------------------------------------
    // The machine runs at 48 kHz; every conversion to and from the host's rate happens here.
    double hostRate = 48000.0;
    std::atomic<float> outputGain{1.0f};
    std::atomic<uint64_t> totalFrames{0}, blockCount{0};
    // Host samples of every block, rendered or dropped (the host's time, for the log lines).
    std::atomic<uint64_t> hostFrames{0};
    std::vector<float> outFifo[2];    // machine-rate samples rendered, not yet played
    std::vector<float> renderBuf[2];  // one render call's output
    std::vector<uint8_t> renderValid;
    juce::LagrangeInterpolator outInterp[2];  // machine rate to host rate
    std::vector<vq4kplugin::MachineMidiEvent> events;
    std::vector<float> inFifo[2];  // host-rate input samples not yet converted
    std::vector<float> inScratch;
    juce::LagrangeInterpolator inInterp[2];  // host rate to machine rate
    struct MidiOutByte {
        uint64_t frame;
        uint8_t byte;
    };
    std::vector<MidiOutByte> machineMidiOut;
    // The machine's MIDI OUT stream as messages: state carried from block to block.
    struct MidiOutParser {
        uint8_t runningStatus = 0;
        uint8_t msg[3] = {};
        int dataCount = 0, dataExpected = 0;
        bool inSysex = false;
        std::vector<uint8_t> sysex;
    };
    MidiOutParser midiOutParser;
    static constexpr size_t kSysexReserve = 40000;  // an all-programs dump
    // The host's tempo as MIDI clock.
    double lastClockTick = 0.0;
    bool wasPlaying = false;

    ProgramLibrarian librarian;

private:
    static BusesProperties busLayout();
    void construct();
    void onMachineMidiOut(uint8_t byte);
    // The POWER switch at a block (runnerMutex held): switched off, the machine stops being
    // clocked at this block. True when the block is to take the machine down or boot a new
    // one itself (an offline render: no message loop need run).
    bool switchPowerAtBlock();
    // A block without a machine (or without the lock): silence, the incoming MIDI discarded.
    // hostFramesBefore: the host's time at the block's start, in samples.
    void renderSilence(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool locked,
                       uint64_t hostFramesBefore);
    // A block of the running machine: rate conversion, MIDI both ways, host tempo as MIDI
    // clock, AUDIO IN, output gain. Called with runnerMutex held and a machine present.
    void renderMachineBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    // The block test hooks by machine time (processor_hooks.cpp): demo keys, RAM dumps.
    void runBlockHooks();
    int demoPhase = 0;
    size_t ramDumpIndex = 0;
    // The pad stress sequences (VQ4K_BANKSTORM, VQ4K_PADSTORM): phase, step, held pad (-1: none).
    struct PadStorm {
        int phase = 0;
        long step = -1;
        int heldPad = -1;
        double lastPressMs = -1.0;
    };
    PadStorm bankStorm, padStorm;
    void runPadStorms(double t);
    // Render timing (VQ4K_RENDERLOG, processor_hooks.cpp): whether it is on; one render's
    // duration at machine time t.
    static bool renderTimingOn();
    static void noteRenderTime(double t, double ms);

public:
    // --- host diagnostics (VQ4K_HOSTDIAG, processor_hooks.cpp) -----------------------------
    static bool hostDiagOn();
    struct MidiOutRecord {
        uint64_t block = 0;
        uint8_t length = 0;
        uint8_t bytes[7] = {};
    };
    std::array<MidiOutRecord, 256> midiOutDiag{};
    std::atomic<uint32_t> midiOutDiagWrite{0};
    uint32_t midiOutDiagRead = 0;
    std::array<std::atomic<uint64_t>, 8> realtimeCounts{};
    int diagTicks = 0;
    // The machine's readings after the last render, for the report on the message thread.
    std::atomic<uint32_t> diagPc{0};
    std::atomic<uint64_t> diagCycles{0}, diagSilence{0};
    // A MIDI OUT message to the host: a real-time byte counted, any other recorded.
    void noteMidiOut(const uint8_t* bytes, size_t length);
    // Every 10th timer tick while a machine runs: the report into the host-diagnostics log.
    void hostDiagTick();
    // The library hooks of the timer (VQ4K_SYXPROGRAM, VQ4K_SYXIMPORT, VQ4K_SYXEXPORT).
    void runLibraryHooks();
    int libraryHookPhase = 0;
    uint64_t libraryHookStart = 0;  // totalFrames when the import or export began

private:
    // Host audio from the buffer's input channels into the machine's AUDIO IN, at 48 kHz.
    void pushHostAudioIn(const juce::AudioBuffer<float>& buffer, int n);
    // Timing Clock, Start and Stop for this block from the host's tempo and transport.
    void addHostClock(juce::MidiBuffer& midi, int n);
    // The machine's MIDI OUT bytes of this block into `midi` at host sample offsets.
    void emitMachineMidi(juce::MidiBuffer& midi, int n, uint64_t framesBefore, double ratio);
    bool applyLoadedState(const void* data, int size);

    vq4kplugin::MachineLauncher launcher;
    std::unique_ptr<vq4kplugin::ComponentFace> componentFace;
    std::string status = "starting";
    mutable std::mutex statusMutex;
};

// Module-wide state of one loaded engine module (each private copy the shim loads has its
// own): the machine claim and the number of live processors.
namespace vq4kplugin {
std::atomic<bool>& machineClaimed();
std::atomic<int32_t>& liveProcessorCount();
// The processor constructed last on this thread, if any, taken once (the module's factory
// learns so which processor the framework's new component made).
Vq4kProcessor* takeNewestProcessor();
}  // namespace vq4kplugin

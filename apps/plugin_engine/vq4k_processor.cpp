#include "apps/plugin_engine/vq4k_processor.h"

#include "machine/log_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vq4kplugin {

std::atomic<bool>& machineClaimed() {
    static std::atomic<bool> claimed{false};
    return claimed;
}

std::atomic<int32_t>& liveProcessorCount() {
    static std::atomic<int32_t> count{0};
    return count;
}

namespace {
thread_local Vq4kProcessor* newestProcessor = nullptr;
}

Vq4kProcessor* takeNewestProcessor() { return std::exchange(newestProcessor, nullptr); }

}  // namespace vq4kplugin

namespace {

// Dropped blocks printed per engine module.
std::atomic<int> droppedBlocksPrinted{0};
constexpr int kDroppedBlockLines = 12;

}  // namespace

juce::AudioProcessor::BusesProperties Vq4kProcessor::busLayout() {
    return BusesProperties()
        .withInput("Audio In", juce::AudioChannelSet::stereo(), false)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

Vq4kProcessor::Vq4kProcessor() : Vq4kProcessor(vq4kplugin::defaultMachineLauncher()) {}

Vq4kProcessor::Vq4kProcessor(vq4kplugin::MachineLauncher l)
    : juce::AudioProcessor(busLayout()), launcher(std::move(l)) {
    construct();
}

void Vq4kProcessor::construct() {
    vq4kplugin::liveProcessorCount().fetch_add(1);
    vq4kplugin::newestProcessor = this;
    for (auto& row : knobs)
        for (auto& k : row) k = 512;
    loadGlobalSettings();

    for (auto& row : knobParamIndex)
        for (int& i : row) i = -1;
    for (auto& row : keyParamIndex)
        for (int& i : row) i = -1;
    for (int i = 0; i < hostparams::kCount; ++i) {
        const hostparams::Row& r = hostparams::kTable[static_cast<size_t>(i)];
        const juce::ParameterID id{r.id, 1};
        std::unique_ptr<juce::RangedAudioParameter> p;
        switch (r.kind) {
            case hostparams::Kind::knob:
                p = std::make_unique<juce::AudioParameterFloat>(id, r.name, juce::NormalisableRange<float>(0.0f, 1.0f),
                                                                hostparams::kKnobDefault);
                knobParamIndex[r.row][r.column] = i;
                break;
            case hostparams::Kind::volume:
            case hostparams::Kind::in1:
            case hostparams::Kind::in2:
                p = std::make_unique<juce::AudioParameterFloat>(id, r.name, juce::NormalisableRange<float>(0.0f, 1.0f),
                                                                1.0f);
                break;
            case hostparams::Kind::key:
                p = std::make_unique<juce::AudioParameterBool>(id, r.name, false);
                keyParamIndex[r.row][r.column] = i;
                break;
            case hostparams::Kind::mic2: p = std::make_unique<juce::AudioParameterBool>(id, r.name, false); break;
        }
        params[static_cast<size_t>(i)] = p.get();
        addParameter(p.release());
    }
    pushAllParametersToHost();

    librarian.send = [this](const uint8_t* bytes, size_t n) {
        withMachine([&](vq4kplugin::EngineMachine& m) { m.pushMidi(bytes, n); });
    };
    librarian.clock = [this] {
        const double rate = hostRate > 0.0 ? hostRate : 48000.0;
        return static_cast<double>(totalFrames.load()) / rate;
    };
    startTimer(10);
}

Vq4kProcessor::~Vq4kProcessor() {
    if (vq4kplugin::newestProcessor == this) vq4kplugin::newestProcessor = nullptr;
    stopTimer();
    stopMachine();
    if (ownsProcessMachine) vq4kplugin::machineClaimed().exchange(false);
    vq4kplugin::liveProcessorCount().fetch_sub(1);
}

void Vq4kProcessor::prepareToPlay(double sampleRate, int maximumBlockSize) {
    hostRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Every vector sized for the largest block, so that a block allocates nothing.
    const int m = std::max(maximumBlockSize, 1);
    const size_t frames = static_cast<size_t>(std::ceil(m * 48000.0 / hostRate)) + 64;
    for (int c = 0; c < 2; ++c) {
        outFifo[c].reserve(2 * frames);
        renderBuf[c].resize(frames);
        outInterp[c].reset();
        outFifo[c].clear();
        inInterp[c].reset();
        inFifo[c].clear();
        inFifo[c].reserve(2 * static_cast<size_t>(m) + 64);
    }
    renderValid.resize(frames);
    inScratch.resize(frames);
    events.reserve(256);
    machineMidiOut.reserve(1024);
    midiOutParser.sysex.reserve(kSysexReserve);
    // The audio thread's lines go through the module's log ring; its drain thread prints them.
    LogRing::instance().start();
    if (!bootAttempted) bootMachineOnce();
}

bool Vq4kProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo()) return false;
    const juce::AudioChannelSet in = layouts.getMainInputChannelSet();
    return in.isDisabled() || in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

void Vq4kProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    juce::ScopedNoDenormals noDenormals;
    blockCount.fetch_add(1);
    const int n = buffer.getNumSamples();
    const uint64_t hostFramesBefore = hostFrames.fetch_add(static_cast<uint64_t>(std::max(n, 0)));
    // In real time the audio thread never waits for the lock (the block is silent while another
    // thread holds it); an offline render waits, since each of its blocks is part of the music.
    std::unique_lock<std::mutex> lock(runnerMutex, std::defer_lock);
    if (isNonRealtime())
        lock.lock();
    else
        static_cast<void>(lock.try_lock());
    bool locked = lock.owns_lock();
    pullParametersFromHost(locked && machine != nullptr);
    if (locked && switchPowerAtBlock()) {
        // An offline render waits for the machine to be taken down or booted at this block,
        // as the instrument is switched at this point of the music; nothing here is real time.
        lock.unlock();
        updatePowerSwitch();
        lock.lock();
        locked = true;
    }
    if (!locked || !machine || poweredOff || n <= 0) {
        renderSilence(buffer, midi, locked, hostFramesBefore);
        return;
    }
    renderMachineBlock(buffer, midi);
}

bool Vq4kProcessor::switchPowerAtBlock() {
    if (!ownsProcessMachine) return false;
    const bool off = powerSwitchedOff();
    // Switched off at this block: from here on the machine is not clocked (its flash stays as
    // it is now), and it is taken down by updatePowerSwitch.
    if (off && machine && !poweredOff) poweredOff = true;
    const bool due = off ? machine != nullptr : poweredOff.load();
    // In real time the audio thread never waits: the timer takes the machine down or boots
    // the new one (the blocks are silent meanwhile).
    return due && isNonRealtime();
}

void Vq4kProcessor::renderSilence(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool locked,
                                  uint64_t hostFramesBefore) {
    // On the host's audio thread: the line goes through the log ring. Its time is the host's
    // (every block counts), since the machine's time stands still while blocks are dropped.
    if (droppedBlocksPrinted.load(std::memory_order_relaxed) < kDroppedBlockLines &&
        droppedBlocksPrinted.fetch_add(1) < kDroppedBlockLines) {
        const double rate = hostRate > 0.0 ? hostRate : 48000.0;
        LogRing::instance().push(2, "[PB-DROP] lock=%d runner=%d N=%d t=%.2f s", locked ? 1 : 0, machine ? 1 : 0,
                                 buffer.getNumSamples(), static_cast<double>(hostFramesBefore) / rate);
    }
    if (!buffer.hasBeenCleared()) buffer.clear();
    midi.clear();
}

int32_t Vq4kProcessor::queryIAudioProcessor(const Steinberg::TUID iid, void** obj) {
    if (componentFace) return componentFace->query(iid, obj);
    return juce::VST3ClientExtensions::queryIAudioProcessor(iid, obj);
}

void Vq4kProcessor::timerCallback() {
    librarian.poll();
    updatePowerSwitch();
    runLibraryHooks();
    if (hostDiagOn() && hasMachine() && ++diagTicks >= 10) {
        diagTicks = 0;
        hostDiagTick();
    }
}

void Vq4kProcessor::setStatus(const std::string& text) {
    std::lock_guard<std::mutex> g(statusMutex);
    status = text;
}

std::string Vq4kProcessor::statusText() const {
    std::lock_guard<std::mutex> g(statusMutex);
    return status;
}

void Vq4kProcessor::onMachineMidiOut(uint8_t byte) {
    machineMidiOut.push_back({machine ? machine->framesProduced() : 0, byte});
    librarian.onMachineMidiByte(byte);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Vq4kProcessor(); }

#include "apps/plugin_engine/vq4k_processor.h"

#include "apps/plugin_engine/editor/vq4k_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vq4kplugin {

std::atomic<bool>& machineClaimed() {
    static std::atomic<bool> claimed{false};
    return claimed;
}

std::atomic<int32_t>& liveProcessorCount() {
    static std::atomic<int32_t> count{0};
    return count;
}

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
        if (machine) machine->pushMidi(bytes, n);
    };
    librarian.clock = [this] {
        const double rate = hostRate > 0.0 ? hostRate : 48000.0;
        return static_cast<double>(totalFrames.load()) / rate;
    };
    startTimer(10);
}

Vq4kProcessor::~Vq4kProcessor() {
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
    std::unique_lock<std::mutex> lock(runnerMutex, std::try_to_lock);
    const bool locked = lock.owns_lock();
    pullParametersFromHost(locked && machine != nullptr);
    if (!locked || !machine || n <= 0) {
        renderSilence(buffer, midi, locked);
        return;
    }
    renderMachineBlock(buffer, midi);
}

void Vq4kProcessor::renderSilence(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool locked) {
    if (droppedBlocksPrinted.load(std::memory_order_relaxed) < kDroppedBlockLines &&
        droppedBlocksPrinted.fetch_add(1) < kDroppedBlockLines) {
        const double rate = hostRate > 0.0 ? hostRate : 48000.0;
        std::fprintf(stderr, "[PB-DROP] lock=%d runner=%d N=%d t=%.2f s\n", locked ? 1 : 0, machine ? 1 : 0,
                     buffer.getNumSamples(), static_cast<double>(totalFrames.load()) / rate);
    }
    if (!buffer.hasBeenCleared()) buffer.clear();
    midi.clear();
}

juce::AudioProcessorEditor* Vq4kProcessor::createEditor() { return new vq4keditor::Vq4kEditor(*this); }

void Vq4kProcessor::timerCallback() {
    librarian.poll();
    updatePowerSwitch();
    runLibraryHooks();
    if (hostDiagOn() && machine && ++diagTicks >= 10) {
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

// The project state: saved as the "VQ4400R" value tree with the changed flash sectors. A chunk
// that is not a complete, readable state of this plug-in changes nothing; one whose flash data
// is damaged is applied without its flash.
#include <algorithm>
#include <cstdio>

#include "apps/plugin_engine/state/flash_sectors.h"
#include "apps/plugin_engine/state/plugin_state.h"
#include "apps/plugin_engine/vq4k_processor.h"

namespace {
constexpr const char* kDamagedFlash = "The project's flash state is damaged - not loaded.";
}

void Vq4kProcessor::getStateInformation(juce::MemoryBlock& destination) {
    pluginstate::PluginState st;
    for (int j = 0; j < pluginstate::kKnobCount; ++j) st.knobs[static_cast<size_t>(j)] = knobs[j / 8][j % 8];
    st.in1 = in1;
    st.in2 = in2;
    st.volume = volume;
    st.mic2 = mic2;
    // What the host set since the last block is saved too: the panel state takes it only at
    // the next block, and a host may ask for the state before that.
    for (int i = 0; i < hostparams::kCount; ++i) {
        float v = 0.0f;
        if (!pendingHostValue(i, v)) continue;
        const hostparams::Row& r = hostparams::kTable[static_cast<size_t>(i)];
        switch (r.kind) {
            case hostparams::Kind::knob:
                st.knobs[static_cast<size_t>(r.row * 8 + r.column)] = static_cast<uint16_t>(hostparams::knobFromValue(v));
                break;
            case hostparams::Kind::volume: st.volume = std::clamp(v, 0.0f, 1.0f); break;
            case hostparams::Kind::in1: st.in1 = std::clamp(v, 0.0f, 1.0f); break;
            case hostparams::Kind::in2: st.in2 = std::clamp(v, 0.0f, 1.0f); break;
            case hostparams::Kind::mic2: st.mic2 = v >= 0.5f; break;
            case hostparams::Kind::key: break;  // panel keys are momentary: the state does not carry them
        }
    }
    st.dac20 = dac20;
    st.editorW = editorW;
    st.editorTab = editorTab;
    st.hostClock = hostClock.load();
    st.transportMsgs = transportMsgs.load();
    st.knobFollow = knobFollow.load();
    st.dspThread = dspThread.load();
    st.sysexOut = sysexOut.load();
    st.powerSwitch = powerSwitch.load();
    st.boostDb = boostDb.load();
    st.libraryPath = libraryPath;
    {
        // The machine's flash is copied by the runner under its lock; the machine is not
        // replaced meanwhile.
        std::lock_guard<std::mutex> g(runnerMutex);
        if (machine) {
            vq4kplugin::EngineMachine::FlashCopy flash = machine->copyFlash();
            st.flashMask = flash.sectorMask & flashstate::kAllSectors;
            st.flashImage = std::move(flash.image);
        } else if (pendingFlashValid && pendingFlashMask != 0) {
            st.flashMask = pendingFlashMask;
            st.flashImage = pendingFlash;
        }
    }
    const std::vector<uint8_t> chunk = pluginstate::writePluginState(st);
    destination.replaceAll(chunk.data(), chunk.size());
}

void Vq4kProcessor::setStateInformation(const void* data, int sizeInBytes) {
    pluginstate::LoadedState s;
    std::string error;
    const pluginstate::ReadResult result = pluginstate::readPluginState(
        static_cast<const uint8_t*>(data), data && sizeInBytes > 0 ? static_cast<size_t>(sizeInBytes) : 0, s, error);
    if (result == pluginstate::ReadResult::damagedFlash) {
        // The panel and the settings are applied; the machine keeps the flash it has.
        std::fprintf(stderr, "[STATE] project flash of a state of %d bytes not loaded: %s\n", sizeInBytes,
                     error.c_str());
        setStatus(kDamagedFlash);
    } else if (result != pluginstate::ReadResult::ok) {
        std::fprintf(stderr, "[STATE] project state of %d bytes refused, nothing changed: %s\n", sizeInBytes,
                     error.c_str());
        return;
    }
    for (const std::string& key : s.rejected)
        std::fprintf(stderr, "[STATE] \"%s\" is not a finite number: the current value stays\n", key.c_str());

    for (int j = 0; j < pluginstate::kKnobCount; ++j)
        if (const auto& k = s.knobs[static_cast<size_t>(j)]) knobs[j / 8][j % 8] = *k;
    if (s.in1) in1 = static_cast<float>(*s.in1);
    if (s.in2) in2 = static_cast<float>(*s.in2);
    if (s.volume) volume = static_cast<float>(*s.volume);
    mic2 = s.mic2;
    dac20 = s.dac20;
    editorW = s.editorW;
    editorTab = s.editorTab;
    hostClock.store(s.hostClock);
    transportMsgs.store(s.transportMsgs);
    knobFollow.store(s.knobFollow);
    dspThread.store(s.dspThread);
    if (s.sysexOut) sysexOut.store(*s.sysexOut);
    if (s.powerSwitch) powerSwitch.store(*s.powerSwitch);
    if (s.boostDb) boostDb.store(*s.boostDb);
    libraryPath = s.libraryPath;
    pushAllParametersToHost();

    if (!s.hasFlash) {
        // A mask without its sectors: the panel goes to the machine, the flash stays.
        std::lock_guard<std::mutex> g(runnerMutex);
        applyPanelStateToMachine();
        return;
    }
    bool same = false;
    if (hasMachine()) {
        std::lock_guard<std::mutex> g(runnerMutex);
        if (machine) {
            const vq4kplugin::EngineMachine::FlashCopy flash = machine->copyFlash();
            same = (flash.sectorMask & flashstate::kAllSectors) == s.flashMask &&
                   (s.flashMask == 0 || flashstate::sectorsEqual(flash.image, s.flashImage, s.flashMask));
        }
    }
    pendingFlashValid = true;
    pendingFlashMask = s.flashMask;
    pendingFlash = std::move(s.flashImage);
    std::lock_guard<std::mutex> g(runnerMutex);
    if (!machine || same) {
        applyPanelStateToMachine();
        return;
    }
    stopMachine();
    resetStreams();
    if (!poweredOff) startMachine();
}

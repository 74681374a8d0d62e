// The 59 host parameters and the panel state: values flow from the host into the panel state
// (and the machine) at the start of each block, and from the editor to the panel state, the
// machine and the host inside change gestures.
#include <cmath>

#include "apps/plugin_engine/vq4k_processor.h"

using hostparams::Kind;

namespace {
constexpr float kTolerance = 1e-6f;
}

float Vq4kProcessor::getParameterValueFor(int index) const {
    const hostparams::Row& r = hostparams::kTable[static_cast<size_t>(index)];
    switch (r.kind) {
        case Kind::knob: return static_cast<float>(knobs[r.row][r.column]) / 1023.0f;
        case Kind::key: return keys[r.row][r.column] ? 1.0f : 0.0f;
        case Kind::volume: return volume;
        case Kind::in1: return in1;
        case Kind::in2: return in2;
        case Kind::mic2: return mic2 ? 1.0f : 0.0f;
    }
    return 0.0f;
}

void Vq4kProcessor::pushAllParametersToHost() {
    for (int i = 0; i < hostparams::kCount; ++i) {
        juce::RangedAudioParameter* p = params[static_cast<size_t>(i)];
        const float v = getParameterValueFor(i);
        lastValues[static_cast<size_t>(i)].store(v);
        if (std::fabs(p->getValue() - v) > kTolerance) p->setValueNotifyingHost(v);
    }
}

void Vq4kProcessor::pullParametersFromHost(bool apply) {
    bool levelsChanged = false;
    for (int i = 0; i < hostparams::kCount; ++i) {
        const size_t ix = static_cast<size_t>(i);
        const float p = params[ix]->getValue();
        if (!std::isfinite(p) || std::fabs(p - lastValues[ix].load()) <= kTolerance) continue;
        const hostparams::Row& r = hostparams::kTable[ix];
        const bool down = p >= 0.5f;
        // A change that must reach the machine is marked as taken only when it reached it, so
        // that a block without the machine lock (a restart under way) does not lose it: the
        // next block with the lock applies it again.
        switch (r.kind) {
            case Kind::knob:
                knobs[r.row][r.column] = static_cast<uint16_t>(hostparams::knobFromValue(p));
                if (apply) machine->setKnobInput(r.row, r.column, knobs[r.row][r.column]);
                break;
            case Kind::key:
                if (apply) {
                    setKeyRaw(r.row, r.column, down);
                } else {
                    keys[r.row][r.column] = down;
                }
                break;
            case Kind::volume:
                volume = std::clamp(p, 0.0f, 1.0f);
                updateOutputGain();
                lastValues[ix].store(p);
                continue;
            case Kind::in1: in1 = std::clamp(p, 0.0f, 1.0f), levelsChanged = true; break;
            case Kind::in2: in2 = std::clamp(p, 0.0f, 1.0f), levelsChanged = true; break;
            case Kind::mic2: mic2 = down, levelsChanged = true; break;
        }
        if (apply) lastValues[ix].store(p);
    }
    if (levelsChanged && apply && machine && machine->hasDspLink()) machine->setAudioInLevels(in1, in2, mic2);
}

bool Vq4kProcessor::pendingHostValue(int index, float& value) const {
    const size_t ix = static_cast<size_t>(index);
    const float p = params[ix]->getValue();
    if (!std::isfinite(p) || std::fabs(p - lastValues[ix].load()) <= kTolerance) return false;
    value = p;
    return true;
}

void Vq4kProcessor::setParameterNotifyingHost(int index, float value) {
    if (index < 0 || index >= hostparams::kCount) return;
    const size_t ix = static_cast<size_t>(index);
    if (!gestureOpen[ix]) {
        params[ix]->beginChangeGesture();
        gestureOpen[ix] = true;
        anyGestureOpen = true;
    }
    lastValues[ix].store(value);
    params[ix]->setValueNotifyingHost(value);
}

void Vq4kProcessor::endParameterGestures() {
    if (!anyGestureOpen) return;
    for (size_t i = 0; i < gestureOpen.size(); ++i)
        if (gestureOpen[i]) {
            params[i]->endChangeGesture();
            gestureOpen[i] = false;
        }
    anyGestureOpen = false;
}

// These run on the audio thread (host values, block hooks) and on the message thread (the
// editor): the machine through withMachine.
void Vq4kProcessor::setKnobRaw(int row, int column, uint16_t value) {
    if (row < 0 || row > 3 || column < 0 || column > 7) return;
    knobs[row][column] = value;
    withMachine([&](vq4kplugin::EngineMachine& m) { m.setKnobInput(row, column, std::min<uint16_t>(value, 1023)); });
}

void Vq4kProcessor::setKeyRaw(int row, int column, bool down) {
    if (row < 0 || column < 0 || column >= 8) return;
    if (row < 8) keys[row][column] = down;
    if (row <= 6) withMachine([&](vq4kplugin::EngineMachine& m) { m.setSwitch(row, column, down); });
}

void Vq4kProcessor::setKnobFromEditor(int row, int column, uint16_t value) {
    if (row < 0 || row >= 4 || column < 0 || column >= 8) return;
    setKnobRaw(row, column, value);
    setParameterNotifyingHost(knobParamIndex[row][column], static_cast<float>(value) / 1023.0f);
}

void Vq4kProcessor::setKeyFromEditor(int row, int column, bool down) {
    setKeyRaw(row, column, down);
    if (row >= 0 && row < 8 && column >= 0 && column < 8)
        setParameterNotifyingHost(keyParamIndex[row][column], down ? 1.0f : 0.0f);
}

namespace {
int indexOfKind(Kind k) {
    for (int i = 0; i < hostparams::kCount; ++i)
        if (hostparams::kTable[static_cast<size_t>(i)].kind == k) return i;
    return -1;
}
}  // namespace

void Vq4kProcessor::syncVolumeParameter() {
    updateOutputGain();
    // Always announced, without comparing with the host's value.
    setParameterNotifyingHost(indexOfKind(Kind::volume), volume);
}

void Vq4kProcessor::syncLevelParameters() {
    applyAudioInLevels();
    for (Kind k : {Kind::in1, Kind::in2, Kind::mic2}) {
        const int i = indexOfKind(k);
        const float v = getParameterValueFor(i);
        if (std::fabs(params[static_cast<size_t>(i)]->getValue() - v) > kTolerance) setParameterNotifyingHost(i, v);
    }
}

void Vq4kProcessor::applyAudioInLevels() {
    withMachine([&](vq4kplugin::EngineMachine& m) {
        if (m.hasDspLink()) m.setAudioInLevels(in1, in2, mic2);
    });
}

void Vq4kProcessor::applyDac20() {
    withMachine([&](vq4kplugin::EngineMachine& m) {
        if (m.hasDspLink()) m.setDac20(dac20);
    });
}

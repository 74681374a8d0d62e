/*
 * Ties each host parameter to a panel control through one constant table, and converts ids to
 * table positions and host values to knob positions. The functions keep no state and only read the
 * table or their argument. A row's kind decides whether its row and column mean a knob input, a
 * switch or nothing.
 */
#include "apps/plugin_engine/host_parameter_table.h"

#include <algorithm>

namespace hostparams {

// Inserting or moving a row renumbers the rows after it. Knobs hold indices 0 to 31, vol, in1, in2
// and mic2 hold 32 to 35, and keys 36 to 58. The knobs use each pair of group 0-3 and input 0-7
// once. The four rows after them carry 0, 0 as filler, the same pair as knob eg1r, so test kind
// first. With fewer rows than kCount the rest would have null ids, which indexOf must not compare.
const std::array<Row, kCount> kTable = {{
    {"o1c1", "OSC1 Control 1", Kind::knob, 2, 6},
    {"o1c2", "OSC1 Control 2", Kind::knob, 2, 1},
    {"o2semi", "OSC2 Semitone", Kind::knob, 2, 7},
    {"o2tune", "OSC2 Tune", Kind::knob, 2, 0},
    {"mx1", "Mixer OSC1", Kind::knob, 2, 2},
    {"mx2", "Mixer OSC2", Kind::knob, 2, 4},
    {"mxn", "Mixer Noise", Kind::knob, 2, 5},
    {"cut", "Filter Cutoff", Kind::knob, 3, 7},
    {"res", "Filter Resonance", Kind::knob, 3, 2},
    {"eg1int", "Filter EG1 Int", Kind::knob, 3, 4},
    {"kbdtr", "Filter Kbd Track", Kind::knob, 3, 6},
    {"lvl", "Amp Level", Kind::knob, 3, 3},
    {"pan", "Amp Pan", Kind::knob, 3, 1},
    {"eg1a", "EG1 Attack", Kind::knob, 0, 4},
    {"eg1d", "EG1 Decay", Kind::knob, 0, 6},
    {"eg1s", "EG1 Sustain", Kind::knob, 0, 2},
    {"eg1r", "EG1 Release", Kind::knob, 0, 0},
    {"eg2a", "EG2 Attack", Kind::knob, 0, 7},
    {"eg2d", "EG2 Decay", Kind::knob, 0, 1},
    {"eg2s", "EG2 Sustain", Kind::knob, 0, 5},
    {"eg2r", "EG2 Release", Kind::knob, 0, 3},
    {"lfo1f", "LFO1 Frequency", Kind::knob, 1, 4},
    {"lfo2f", "LFO2 Frequency", Kind::knob, 1, 6},
    {"fxspd", "FX Speed / Time", Kind::knob, 1, 2},
    {"fxdep", "FX Depth / Feedback", Kind::knob, 1, 5},
    {"patch1", "Patch 1 Intensity", Kind::knob, 1, 7},
    {"patch2", "Patch 2 Intensity", Kind::knob, 1, 0},
    {"patch3", "Patch 3 Intensity", Kind::knob, 1, 3},
    {"patch4", "Patch 4 Intensity", Kind::knob, 1, 1},
    {"porta", "Portamento Time", Kind::knob, 2, 3},
    {"tempo", "Arp Tempo", Kind::knob, 3, 0},
    {"gate", "Arp Gate", Kind::knob, 3, 5},
    {"vol", "Power / Volume", Kind::volume, 0, 0},
    {"in1", "Audio In 1 Level", Kind::in1, 0, 0},
    {"in2", "Audio In 2 Level", Kind::in2, 0, 0},
    {"mic2", "Audio In 2 Mic/Line", Kind::mic2, 0, 0},
    {"k_o1wave", "OSC1 Wave key", Kind::key, 0, 7},
    {"k_o2wave", "OSC2 Wave key", Kind::key, 1, 1},
    {"k_o2mod", "OSC2 Osc Mod key", Kind::key, 1, 0},
    {"k_ftype", "Filter Type key", Kind::key, 1, 4},
    {"k_eg2gate", "EG2/Gate key", Kind::key, 1, 7},
    {"k_dist", "Distortion key", Kind::key, 1, 6},
    {"k_timbre", "Timbre Select key", Kind::key, 1, 2},
    {"k_mseqon", "Mod Sequence On/Off key", Kind::key, 0, 6},
    {"k_mseqrec", "Mod Sequence Rec key", Kind::key, 1, 5},
    {"k_seqsel", "Seq Edit Select key", Kind::key, 0, 3},
    {"k_kbd", "Keyboard key", Kind::key, 0, 4},
    {"k_bankdn", "Bank/Octave Down key", Kind::key, 2, 7},
    {"k_bankup", "Bank/Octave Up key", Kind::key, 2, 6},
    {"k_arpon", "Arp On/Off key", Kind::key, 2, 4},
    {"k_arplat", "Arp Latch key", Kind::key, 2, 3},
    {"k_arprng", "Arp Range key", Kind::key, 2, 2},
    {"k_arptyp", "Arp Type key", Kind::key, 2, 1},
    {"k_lfo1", "LFO1 Select key", Kind::key, 3, 5},
    {"k_lfo2", "LFO2 Select key", Kind::key, 3, 4},
    {"k_fxsel", "Effects Mod/Delay key", Kind::key, 3, 3},
    {"k_vpsel", "Virtual Patch Select key", Kind::key, 3, 2},
    {"k_vpsrc", "Virtual Patch Source key", Kind::key, 3, 1},
    {"k_vpdst", "Virtual Patch Destination key", Kind::key, 3, 0},
}};

// Linear, case-sensitive search in which the first match wins, so ids must stay unique: "o1c1"
// gives 0 and "mic2" gives 35.
int indexOf(std::string_view id) {
    for (int i = 0; i < kCount; ++i)
        if (id == kTable[static_cast<size_t>(i)].id) return i;
    return -1;
}

int knobFromValue(float p) {
    // The test is negated because NaN fails every comparison; it must not reach the cast below,
    // where converting it to int is undefined.
    if (!(p > 0.0f)) return 0;  // also NaN
    // Keeps infinity and huge values away from the cast too.
    if (p >= 1.0f) return 1023;
    // Adding 0.5 before the truncation rounds to the nearest step: 0.5 gives 511.5 + 0.5 = 512,
    // and kKnobDefault also lands on 512.
    return std::clamp(static_cast<int>(p * 1023.0f + 0.5f), 0, 1023);
}

}  // namespace hostparams

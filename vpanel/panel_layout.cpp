// The front-panel design: frames, legends, lamps, knobs and keys, section by section.
#include "vpanel/panel_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vpanel/widgets.h"

namespace VPanel {

namespace {

// Lays out the front panel in fixed design coordinates and draws it in one pass: drawPanel builds
// a Painter that maps design units to the screen, paints the background and frames, then runs one
// function per section. Those functions place legends, lamps, knobs and keys through the shared
// widget calls, so the same pass also picks up pointer input. Lamps and keys are addressed by row
// and column, knobs by a pair of numbers, and each knob and key has its own "##" id. The pitch
// defined here spaces the patch, envelope and program-key columns.
constexpr float kPatchPitch = 101.33f;

void label(Painter& p, float x, float y, const char* text, float size) {
    drawLabel(p, x, y, text, size, Align::Centre, false);
}
void boxed(Painter& p, float x, float y, const char* text, float size) {
    drawLabel(p, x, y, text, size, Align::Centre, true);
}
void left(Painter& p, float x, float y, const char* text, float size) {
    drawLabel(p, x, y, text, size, Align::Left, false);
}

// A radius-7 lamp and the left-aligned legend beside it.
void lamp(Painter& p, float x, float y, int row, int column, const char* text, float tx, float ty, float size) {
    drawLed(p, x, y, row, column, 7.0f);
    left(p, tx, ty, text, size);
}

// The row and column select the switch, while ledRow and ledColumn select the lamp in the key;
// these are separate numberings. A key without a lamp keeps the default ledRow of -1. No two keys
// in this layout share a switch position, and a new key must keep it so.
void key(Painter& p, float x, float y, float w, float h, int row, int column, const char* id, KeyStyle style,
         int ledRow = -1, int ledColumn = 0) {
    drawSwitch(p, x, y, w, h, row, column, id, style, ledRow, ledColumn, -1, -1);
}

// The red row comes first here but last in drawSwitch, so the two are swapped on the way through.
// The single-lamp row is passed as -1 because the two colour rows take its place.
void twoColourKey(Painter& p, float x, float y, float w, float h, int row, int column, const char* id, KeyStyle style,
                  int redRow, int greenRow) {
    drawSwitch(p, x, y, w, h, row, column, id, style, -1, 0, greenRow, redRow);
}

// A level knob over a float 0..1 that the host owns; no callback, a changed flag instead.
void levelKnob(Painter& p, float x, float y, float* level, std::uint8_t& changedFlag, const char* id) {
    // A missing level is drawn as a knob at zero, and turning it then has no effect.
    const float current = level ? std::clamp(*level, 0.0f, 1.0f) : 0.0f;
    // Adding 0.5 rounds to the nearest of 1024 steps: a level of 0.5 gives 511.5 + 0.5 = 512.
    std::uint16_t value = static_cast<std::uint16_t>(current * 1023.0f + 0.5f);
    // The level is written back only after a change. Storing it on each frame would replace the
    // host's 0.5 by 512 / 1023 = 0.5005 without anyone touching the knob.
    if (drawKnob(p, x, y, 22.0f, value, false, id, 11) && level) {
        *level = static_cast<float>(value) / 1023.0f;
        // The flag is only ever set here; clearing it is left to the owner of the model.
        changedFlag = 1;
    }
}

// Frames are given by two opposite corners, and the section headings sit 23 to 27 units above the
// top edge: the frame starting at 205 has its heading at 181. A section that moves needs its frame
// and heading changed here as well as the widgets in its own function.
void sectionFrames(Painter& p) {
    drawSection(p, 10, 32, 205, 178);
    label(p, 107, 8, "AUDIO IN", 20);
    drawSection(p, 10, 205, 205, 310);
    label(p, 107, 181, "POWER / VOLUME", 20);
    drawSection(p, 10, 342, 205, 442);
    label(p, 107, 317, "PHONES", 20);
    drawSection(p, 10, 500, 205, 625);
    label(p, 107, 476, "KEYBOARD", 20);
    drawSection(p, 10, 657, 205, 775);
    label(p, 64, 634, "SEQ EDIT /", 19);
    boxed(p, 150, 634, "CH PARAM", 19);
    drawSection(p, 10, 812, 205, 940);
    label(p, 107, 786, "BANK / OCTAVE", 20);
    drawSection(p, 213, 32, 410, 470);
    label(p, 310, 8, "OSCILLATOR 1", 20);
    drawSection(p, 415, 32, 610, 470);
    label(p, 512, 8, "OSCILLATOR 2", 20);
    drawSection(p, 617, 32, 712, 470);
    label(p, 664, 8, "MIXER", 20);
    drawSection(p, 718, 32, 912, 470);
    label(p, 815, 8, "FILTER", 20);
    drawSection(p, 918, 32, 1012, 625);
    label(p, 965, 8, "AMP", 20);
    drawSection(p, 213, 500, 410, 625);
    label(p, 310, 476, "TIMBRE SELECT", 20);
    drawSection(p, 415, 500, 712, 625);
    label(p, 563, 476, "MOD SEQUENCE", 20);
    drawSection(p, 718, 500, 912, 625);
    label(p, 815, 476, "PORTAMENTO", 20);
    drawSection(p, 1022, 180, 1418, 410);
    label(p, 1220, 153, "ARPEGGIATOR", 20);
    drawSection(p, 1022, 462, 1120, 775);
    label(p, 1069, 436, "LFO 1", 20);
    drawSection(p, 1124, 462, 1222, 775);
    label(p, 1171, 436, "LFO 2", 20);
    drawSection(p, 1226, 462, 1418, 775);
    label(p, 1322, 436, "EFFECTS", 20);
    drawSection(p, 1430, 462, 1818, 648);
    label(p, 1624, 436, "VIRTUAL PATCH", 20);
    // This frame holds the LCD and edit keys and gets no heading.
    drawSection(p, 1430, 32, 1818, 425);
    // Both envelopes share this frame. Each heading is centred over its own four knobs: the first
    // group runs from 258 to 258 + 3 * 101.33 = 562, whose middle is 410.
    drawSection(p, 213, 657, 1012, 775);
    label(p, 410, 634, "EG 1 (FILTER)", 20);
    label(p, 816, 634, "EG 2 (AMP)", 20);
    drawSection(p, 213, 812, 1818, 900);
    drawSection(p, 1352, 70, 1422, 140);
    label(p, 1387, 78, "ORIGINAL", 13);
    label(p, 1387, 93, "VALUE", 13);
}

void audioInAndVolume(Painter& p) {
    PanelModel& m = p.model;
    p.backend.strokeCircle(p.toScreen(57, 55), p.length(6), kLegendColour, 16, p.length(1.2f));
    p.backend.strokeCircle(p.toScreen(157, 55), p.length(6), kLegendColour, 16, p.length(1.2f));
    // The channel number is right-aligned so that it ends just before the boxed word, whatever its
    // width.
    drawLabel(p, 57, 70, "1 /", 15, Align::Right, false);
    boxed(p, 80, 70, "INST", 15);
    drawLabel(p, 150, 70, "2 /", 15, Align::Right, false);
    boxed(p, 175, 70, "VOICE", 15);
    // Both input knobs raise the same flag, so it tells the host that an input level changed but
    // not which one; the volume knob has a flag of its own.
    levelKnob(p, 57, 122, m.audioIn1Level, m.audioInChanged, "##in1");
    levelKnob(p, 157, 122, m.audioIn2Level, m.audioInChanged, "##in2");
    label(p, 34, 288, "POWER OFF", 11);
    label(p, 150, 288, "10", 11);
    levelKnob(p, 105, 268, m.volume, m.volumeChanged, "##vol");
}

void phones(Painter& p) {
    p.backend.strokeCircle(p.toScreen(107, 390), p.length(30), kLegendColour, 40, p.length(2));
    p.backend.fillCircle(p.toScreen(107, 390), p.length(18), 0xFF0E0C0C, 32);
    // The swatch in the box colour and the text after it form the key to the boxed legends on the
    // panel. They lie just below the frame, which ends at 442.
    p.backend.fillRect(p.toScreen(14, 447), p.toScreen(58, 459), kBoxColour, 0.0f);
    left(p, 66, 446, ": VOCODER PARAMETER", 13);
}

// Lamp positions follow the lamp matrix rather than the screen: the left list is column 4 and the
// right list column 5, both in rows 2 to 5. In a section with two sets of legends, the plain one
// comes first and the boxed one is placed under it.
void oscillator1(Painter& p) {
    lamp(p, 231, 108, 2, 4, "SAW", 247, 99, 14);
    lamp(p, 231, 132, 3, 4, "SQU / PWM", 247, 123, 14);
    lamp(p, 231, 155, 4, 4, "TRI", 247, 146, 14);
    lamp(p, 231, 178, 5, 4, "SIN / CROSS", 247, 169, 14);
    lamp(p, 332, 108, 2, 5, "ORB WAVE", 344, 99, 14);
    lamp(p, 332, 132, 3, 5, "XOLT", 344, 123, 14);
    lamp(p, 332, 155, 4, 5, "NOISE", 344, 146, 14);
    lamp(p, 332, 178, 5, 5, "AUDIO IN", 344, 169, 14);
    label(p, 311, 216, "WAVE", 15);
    boxed(p, 311, 233, "WAVE", 14);
    key(p, 311, 272, 76, 34, 0, 7, "##o1wave", KeyStyle::Dark);
    label(p, 258, 350, "CONTROL 1", 15);
    boxed(p, 258, 367, "CONTROL 1", 14);
    // The two numbers after the position pick the knob. Across the panel the first runs from 0 to
    // 3 and the second from 0 to 7, and the 32 knobs drawn through drawKnobCell use each pair
    // exactly once, so a changed pair must be swapped with its present user.
    drawKnobCell(p, 258, 412, 2, 6, false, "##o1c1");
    label(p, 360, 350, "CONTROL 2", 15);
    boxed(p, 360, 367, "CONTROL 2", 14);
    drawKnobCell(p, 360, 412, 2, 1, false, "##o1c2");
}

void oscillator2(Painter& p) {
    lamp(p, 432, 108, 3, 6, "SAW", 446, 99, 14);
    lamp(p, 432, 132, 4, 6, "SQU", 446, 123, 14);
    lamp(p, 432, 155, 5, 6, "TRI", 446, 146, 14);
    lamp(p, 533, 108, 2, 7, "RING", 547, 99, 14);
    lamp(p, 533, 132, 3, 7, "SYNC", 547, 123, 14);
    label(p, 462, 233, "WAVE", 15);
    key(p, 462, 272, 76, 34, 1, 1, "##o2wave", KeyStyle::Dark);
    label(p, 562, 233, "OSC MOD", 15);
    key(p, 562, 272, 76, 34, 1, 0, "##o2mod", KeyStyle::Dark);
    // This heading covers both knobs, so it is centred between 461 and 562.
    label(p, 512, 332, "OSC 2 PITCH", 15);
    label(p, 461, 350, "SEMITONE", 15);
    boxed(p, 461, 367, "HPF LEVEL", 14);
    drawKnobCell(p, 461, 412, 2, 7, true, "##o2semi");
    label(p, 562, 350, "TUNE", 15);
    boxed(p, 562, 367, "THRESHOLD", 14);
    drawKnobCell(p, 562, 412, 2, 0, true, "##o2tune");
}

// The three knobs share one column, and their heights of 122, 268 and 412 are also used by the
// filter and, where they have knobs at those levels, the neighbouring sections.
void mixer(Painter& p) {
    label(p, 664, 56, "OSC 1", 15);
    boxed(p, 664, 73, "OSC 1", 14);
    drawKnobCell(p, 664, 122, 2, 2, false, "##mx1");
    label(p, 664, 204, "OSC 2", 15);
    boxed(p, 664, 221, "INST", 14);
    drawKnobCell(p, 664, 268, 2, 4, false, "##mx2");
    label(p, 664, 350, "NOISE", 15);
    boxed(p, 664, 367, "NOISE", 14);
    drawKnobCell(p, 664, 412, 2, 5, false, "##mxn");
}

void filter(Painter& p) {
    label(p, 765, 56, "CUTOFF", 15);
    boxed(p, 765, 73, "CUTOFF", 14);
    drawKnobCell(p, 765, 122, 3, 7, false, "##cut");
    label(p, 867, 56, "RESONANCE", 15);
    boxed(p, 867, 73, "RESONANCE", 14);
    drawKnobCell(p, 867, 122, 3, 2, false, "##res");
    label(p, 765, 204, "EG 1 INT", 15);
    boxed(p, 765, 221, "FC MOD INT", 14);
    drawKnobCell(p, 765, 268, 3, 4, true, "##eg1int");
    label(p, 867, 204, "KBD TRACK", 15);
    boxed(p, 867, 221, "E.F.SENSE", 14);
    drawKnobCell(p, 867, 268, 3, 6, true, "##kbdtr");
    boxed(p, 885, 297, "HOLD", 14);
    // The first three lamps run down column 2, but the fourth continues at row 2 of column 3. That
    // column is shared with one lamp each of LFO 2, LFO 1 and the timbre section, in rows 3, 4 and
    // 5.
    lamp(p, 838, 340, 2, 2, "24LPF", 850, 331, 14);
    boxed(p, 896, 331, "+1", 13);
    lamp(p, 838, 363, 3, 2, "12LPF", 850, 354, 14);
    boxed(p, 896, 354, "+2", 13);
    lamp(p, 838, 386, 4, 2, "12BPF", 850, 377, 14);
    boxed(p, 896, 377, "-1", 13);
    lamp(p, 838, 409, 2, 3, "12HPF", 850, 400, 14);
    boxed(p, 896, 400, "-2", 13);
    label(p, 765, 364, "FILTER TYPE", 15);
    boxed(p, 765, 381, "FORMANT SHIFT", 12);
    key(p, 765, 418, 76, 34, 1, 4, "##ftype", KeyStyle::Dark);
}

void amp(Painter& p) {
    label(p, 968, 56, "LEVEL", 15);
    boxed(p, 968, 73, "LEVEL", 14);
    drawKnobCell(p, 968, 122, 3, 3, false, "##lvl");
    label(p, 968, 204, "PAN", 15);
    boxed(p, 968, 221, "DIRECT LEVEL", 12);
    drawKnobCell(p, 968, 268, 3, 1, true, "##pan");
    label(p, 968, 378, "EG 2 / GATE", 14);
    // The last two numbers are the lamp inside the key, here row 6, column 4; the distortion key
    // uses the next column.
    key(p, 968, 418, 70, 34, 1, 7, "##eg2gate", KeyStyle::Dark, 6, 4);
    label(p, 968, 521, "DISTORTION", 14);
    boxed(p, 968, 538, "DISTORTION", 12);
    key(p, 968, 575, 70, 34, 1, 6, "##dist", KeyStyle::Dark, 6, 5);
}

void timbreSelect(Painter& p) {
    label(p, 300, 537, "SELECT", 14);
    // The columns run against the numbering: timbre 1 is in column 3 and timbre 2 in column 2.
    lamp(p, 374, 544, 5, 3, "1", 388, 535, 14);
    lamp(p, 374, 566, 5, 2, "2", 388, 557, 14);
    key(p, 310, 575, 76, 34, 1, 2, "##timbre", KeyStyle::Light);
}

void modSequence(Painter& p) {
    label(p, 513, 537, "ON / OFF", 14);
    // The lamp for this key is at row 7, column 1, while the one for the record key is at row 6,
    // column 6, so neither can be derived from the other.
    key(p, 513, 575, 76, 34, 0, 6, "##mseqon", KeyStyle::Dark, 7, 1);
    label(p, 613, 537, "REC", 14);
    key(p, 613, 575, 76, 34, 1, 5, "##mseqrec", KeyStyle::Light, 6, 6);
}

void portamento(Painter& p) {
    label(p, 816, 510, "TIME", 14);
    boxed(p, 816, 527, "TIME", 13);
    drawKnobCell(p, 816, 575, 2, 3, false, "##porta");
}

void keyboard(Painter& p) {
    // Lamp row 0 is the red one and row 1 the green one.
    twoColourKey(p, 70, 572, 76, 34, 0, 4, "##kbd", KeyStyle::Light, 0, 1);
    // Seven decorative bars, 6 wide at a pitch of 10: the last covers 182 to 188 and so stays
    // inside the frame edge at 205. They register no hit area.
    for (int k = 0; k < 7; ++k) {
        const float x = 122.0f + 10.0f * static_cast<float>(k);
        p.backend.fillRect(p.toScreen(x, 552), p.toScreen(x + 6, 596), kLegendColour, 0.0f);
    }
}

void sequenceEdit(Painter& p) {
    label(p, 60, 668, "SELECT", 14);
    boxed(p, 60, 684, "SELECT", 13);
    lamp(p, 116, 695, 6, 1, "SEQ 1", 128, 686, 13);
    // drawLabel is called directly because the small helpers offer a box only with centred text,
    // and these legends must start at a fixed x beside the lamp text.
    drawLabel(p, 167, 687, "LEVEL", 11, Align::Left, true);
    lamp(p, 116, 722, 7, 0, "SEQ 2", 128, 713, 13);
    drawLabel(p, 167, 714, "PAN", 11, Align::Left, true);
    lamp(p, 116, 749, 6, 0, "SEQ 3", 128, 740, 13);
    key(p, 60, 722, 70, 34, 0, 3, "##seqedit", KeyStyle::Light);
}

void bank(Painter& p) {
    label(p, 68, 829, "DOWN", 14);
    // The down key takes lamp rows 4 (red) and 5 (green), the up key rows 6 and 7.
    twoColourKey(p, 68, 867, 70, 34, 2, 7, "##bankdn", KeyStyle::Light, 4, 5);
    label(p, 146, 829, "UP", 14);
    twoColourKey(p, 146, 867, 70, 34, 2, 6, "##bankup", KeyStyle::Light, 6, 7);
}

void arpeggiator(Painter& p) {
    drawLed(p, 1069, 203, 6, 8, 7.0f);
    label(p, 1069, 221, "TEMPO", 15);
    drawKnobCell(p, 1069, 268, 3, 0, false, "##tempo");
    label(p, 1171, 221, "GATE", 15);
    drawKnobCell(p, 1171, 268, 3, 5, false, "##gate");
    drawSection(p, 1238, 244, 1392, 344);
    p.backend.line(p.toScreen(1316, 244), p.toScreen(1316, 344), kFrameColour, p.length(1.4f));
    static constexpr const char* kRanges[] = {"1 OCTAVE", "2 OCTAVE", "3 OCTAVE", "4 OCTAVE"};
    static constexpr const char* kTypes[] = {"UP", "DOWN", "ALT 1", "ALT 2", "RANDOM", "TRIGGER"};
    // The ranges and types are plain printed lists without lamps. Lines are 16 apart, so the sixth
    // type starts at 248 + 5 * 16 = 328 and still fits above the frame's lower edge at 344. A
    // seventh would not.
    for (int k = 0; k < 4; ++k) left(p, 1277, 248.0f + 16.0f * static_cast<float>(k), kRanges[k], 12);
    for (int k = 0; k < 6; ++k) left(p, 1354, 248.0f + 16.0f * static_cast<float>(k), kTypes[k], 12);
    label(p, 1117, 358, "ON / OFF", 14);
    key(p, 1117, 395, 70, 30, 2, 4, "##arpon", KeyStyle::Dark, 6, 7);
    label(p, 1193, 358, "LATCH", 14);
    key(p, 1193, 395, 70, 30, 2, 3, "##arplatch", KeyStyle::Dark, 5, 7);
    label(p, 1273, 358, "RANGE", 14);
    key(p, 1273, 395, 70, 30, 2, 2, "##arprange", KeyStyle::Dark);
    label(p, 1352, 358, "TYPE", 14);
    key(p, 1352, 395, 70, 30, 2, 1, "##arptype", KeyStyle::Dark);
}

void lcdAndEditKeys(Painter& p) {
    label(p, 1387, 78, "ORIGINAL", 13);
    label(p, 1387, 93, "VALUE", 13);
    drawLed(p, 1387, 123, 4, 7, 7.0f);
    // The dark surround is painted first and the display area is inset by 12 units on each side,
    // so the surround stays visible as a border. Reversing the two calls would cover the display.
    p.backend.fillRect(p.toScreen(1462, 50), p.toScreen(1792, 164), 0xFF12100E, p.length(5));
    p.backend.custom(p.toScreen(1474, 62), p.toScreen(1780, 152));
    label(p, 1548, 178, "CURSOR", 14);
    label(p, 1665, 192, "- / NO", 14);
    label(p, 1745, 192, "+ / YES", 14);
    label(p, 1510, 192, "<", 16);
    // The eight keys from here to the exit key, leaving out edit and global, use switch row 4 with
    // columns counting down from 7 to 0. Edit and global are columns 7 and 6 of row 3.
    key(p, 1510, 230, 70, 30, 4, 7, "##curl", KeyStyle::Light);
    label(p, 1585, 192, ">", 16);
    key(p, 1585, 230, 70, 30, 4, 6, "##curr", KeyStyle::Light);
    key(p, 1665, 230, 70, 30, 4, 5, "##no", KeyStyle::Light);
    key(p, 1745, 230, 70, 30, 4, 4, "##yes", KeyStyle::Light);
    label(p, 1548, 262, "PAGE", 14);
    label(p, 1510, 276, "-", 16);
    key(p, 1510, 313, 70, 30, 4, 3, "##pgdn", KeyStyle::Light);
    label(p, 1585, 276, "+", 16);
    key(p, 1585, 313, 70, 30, 4, 2, "##pgup", KeyStyle::Light);
    label(p, 1745, 276, "WRITE", 14);
    key(p, 1745, 313, 70, 30, 4, 1, "##write", KeyStyle::Red);
    label(p, 1510, 358, "EDIT", 14);
    key(p, 1510, 395, 70, 30, 3, 7, "##edit", KeyStyle::Light);
    label(p, 1587, 358, "GLOBAL", 14);
    key(p, 1587, 395, 70, 30, 3, 6, "##global", KeyStyle::Light);
    label(p, 1745, 358, "EXIT", 14);
    label(p, 1680, 341, "COMPARE", 12);
    label(p, 1666, 358, "DEMO", 12);
    key(p, 1745, 395, 70, 30, 4, 0, "##exit", KeyStyle::Light);
}

void lfo1(Painter& p) {
    // The first lamp sits apart from the other three, which are columns 3 to 5 of row 7. LFO 2
    // follows the same pattern, with its first lamp at row 3 and the rest in columns 6 to 8 of row
    // 7.
    lamp(p, 1040, 484, 4, 3, "SAW", 1054, 475, 13);
    lamp(p, 1040, 506, 7, 3, "SQU", 1054, 497, 13);
    lamp(p, 1040, 529, 7, 4, "TRI", 1054, 520, 13);
    lamp(p, 1040, 552, 7, 5, "S / H", 1054, 543, 13);
    label(p, 1069, 567, "SELECT", 14);
    boxed(p, 1069, 583, "SELECT", 13);
    key(p, 1069, 620, 70, 30, 3, 5, "##lfo1", KeyStyle::Dark);
    label(p, 1069, 664, "FREQUENCY", 13);
    boxed(p, 1069, 680, "FREQUENCY", 12);
    drawKnobCell(p, 1069, 730, 1, 4, false, "##lfo1f");
}

void lfo2(Painter& p) {
    lamp(p, 1141, 484, 3, 3, "SAW", 1155, 475, 13);
    lamp(p, 1141, 506, 7, 6, "SQU +", 1155, 497, 13);
    lamp(p, 1141, 529, 7, 7, "SIN", 1155, 520, 13);
    lamp(p, 1141, 552, 7, 8, "S / H", 1155, 543, 13);
    label(p, 1171, 567, "SELECT", 14);
    boxed(p, 1171, 583, "SELECT", 13);
    key(p, 1171, 620, 70, 30, 3, 4, "##lfo2", KeyStyle::Dark);
    label(p, 1171, 664, "FREQUENCY", 13);
    boxed(p, 1171, 680, "FREQUENCY", 12);
    drawKnobCell(p, 1171, 730, 1, 6, false, "##lfo2f");
}

void effects(Painter& p) {
    label(p, 1322, 567, "MOD / DELAY", 14);
    boxed(p, 1322, 583, "MOD / DELAY", 13);
    // The lamp in this key is at row 6, column 2; the effect type itself has no lamps in this
    // section.
    key(p, 1322, 620, 70, 30, 3, 3, "##moddelay", KeyStyle::Dark, 6, 2);
    label(p, 1272, 664, "SPEED / TIME", 12);
    boxed(p, 1272, 680, "SPEED / TIME", 11);
    drawKnobCell(p, 1272, 730, 1, 2, false, "##fxspeed");
    label(p, 1373, 664, "DEPTH / FEEDBACK", 11);
    boxed(p, 1373, 680, "DEPTH / FEEDBACK", 10);
    drawKnobCell(p, 1373, 730, 1, 5, false, "##fxdepth");
}

void virtualPatch(Painter& p) {
    static constexpr const char* kSources[8] = {"EG 1",     "EG 2",      "LFO 1",  "LFO 2",
                                                "VELOCITY", "KBD TRACK", "MIDI 1", "MIDI 2"};
    static constexpr const char* kDestinations[8] = {"PITCH",  "OSC 2 PITCH", "OSC 1 CTRL 1", "NOISE LEVEL",
                                                     "CUTOFF", "AMP",         "PAN",          "LFO 2 FREQ"};
    static constexpr float kRowY[4] = {484, 507, 530, 553};
    // The row index is also the lamp row, with sources in lamp column 9 and destinations in column
    // 10, so the order of the names must match the lamp wiring. On screen, rows 4 to 7 wrap into a
    // second column: row 5 is drawn at height kRowY[1] = 507 with x 1545 and 1748, as KBD TRACK
    // and AMP.
    for (int row = 0; row < 8; ++row) {
        const float ly = kRowY[row % 4];
        const float sx = row < 4 ? 1445.0f : 1545.0f;
        const float dx = row < 4 ? 1648.0f : 1748.0f;
        lamp(p, sx, ly, row, 9, kSources[row], sx + 13, ly - 9, 12);
        lamp(p, dx, ly, row, 10, kDestinations[row], dx + 13, ly - 9, 12);
    }
    label(p, 1474, 583, "SELECT", 14);
    key(p, 1474, 620, 70, 30, 3, 2, "##vpsel", KeyStyle::Dark);
    label(p, 1575, 567, "SOURCE", 14);
    boxed(p, 1575, 583, "FC MOD SOURCE", 11);
    key(p, 1575, 620, 70, 30, 3, 1, "##vpsrc", KeyStyle::Dark);
    label(p, 1677, 583, "DESTINATION", 14);
    key(p, 1677, 620, 70, 30, 3, 0, "##vpdst", KeyStyle::Dark);

    // The line is drawn before the four lamps so that they sit on top of it. Its ends match the
    // first and last lamp: 1474 and 1474 + 3 * 101.33 = 1778.
    p.backend.line(p.toScreen(1474, 670), p.toScreen(1778, 670), kFrameColour, p.length(1.4f));
    // The knob numbers do not follow the patch order, so they are looked up: patch 1 is 7 and
    // patch 2 is 0.
    static constexpr int kPatchChannels[4] = {7, 0, 3, 1};
    for (int i = 0; i < 4; ++i) {
        const float x = 1474.0f + static_cast<float>(i) * kPatchPitch;
        drawLed(p, x, 670, i, 8, 6.0f);
        char text[16];
        std::snprintf(text, sizeof text, "PATCH %d", i + 1);
        label(p, x, 683, text, 14);
        char id[16];
        // Ids count from 0 while the printed legend counts from 1. The id depends only on the
        // index, which keeps it the same from frame to frame, as the backend requires.
        std::snprintf(id, sizeof id, "##vp%d", i);
        drawKnobCell(p, x, 730, 1, kPatchChannels[i], true, id);
    }
}

void envelopes(Painter& p) {
    static constexpr const char* kStages[4] = {"ATTACK", "DECAY", "SUSTAIN", "RELEASE"};
    // The two tables together use each of 0 to 7 once, because both envelopes share the first
    // number 0. Changing one entry alone would make two knobs address the same input.
    static constexpr int kEg1Channels[4] = {4, 6, 2, 0};
    static constexpr int kEg2Channels[4] = {7, 1, 5, 3};
    for (int i = 0; i < 4; ++i) {
        const float x1 = 258.0f + static_cast<float>(i) * kPatchPitch;
        const float x2 = 663.0f + static_cast<float>(i) * kPatchPitch;
        label(p, x1, 664, kStages[i], 13);
        boxed(p, x1, 680, kStages[i], 12);
        label(p, x2, 664, kStages[i], 13);
        boxed(p, x2, 680, kStages[i], 12);
        char id[16];
        std::snprintf(id, sizeof id, "##eg1%d", i);
        drawKnobCell(p, x1, 730, 0, kEg1Channels[i], false, id);
        // The buffer is reused, so the first knob must be drawn before this line; otherwise both
        // knobs of a stage would carry the same id.
        std::snprintf(id, sizeof id, "##eg2%d", i);
        drawKnobCell(p, x2, 730, 0, kEg2Channels[i], false, id);
    }
}

void programKeys(Painter& p) {
    static constexpr const char* kNames[16][2] = {
        {"COMMON", "COMMON"},     {"VOICE", "VOICE"},    {"PITCH", "PITCH"},       {"OSC 1", "OSC 1"},
        {"OSC 2", "AUDIO IN 2"},  {"FILTER", "FILTER"},  {"AMP", "AMP"},           {"EG", "EG"},
        {"LFO", "LFO"},           {"PATCH", "CH LEVEL"}, {"SEQ", "CH PAN"},        {"MOD FX", "MOD FX"},
        {"DELAY FX", "DELAY FX"}, {"EQ", "EQ"},          {"ARPEGGIO", "ARPEGGIO"}, {"UTILITY", "UTILITY"},
    };
    for (unsigned i = 0; i < 16; ++i) {
        const float x = 258.0f + static_cast<float>(i) * kPatchPitch;
        char number[8];
        std::snprintf(number, sizeof number, "%u", i + 1);
        label(p, x, 784, number, 20);
        char id[16];
        std::snprintf(id, sizeof id, "##prog%u", i);
        // Switches count down while lamps count up. Key 1 (i = 0) is switch row 6, column 7 with
        // lamp 0, 0; key 10 (i = 9) is switch row 5, column 6 with lamp 1, 1.
        const int row = 6 - static_cast<int>(i / 8);
        const int column = 7 - static_cast<int>(i % 8);
        key(p, x, 855, 72, 72, row, column, id, KeyStyle::Lit, static_cast<int>(i / 8), static_cast<int>(i % 8));
        // The plain name and the boxed one can differ, as for key 5 with OSC 2 and AUDIO IN 2, so
        // both are kept even where they are equal.
        label(p, x, 907, kNames[i][0], 13);
        boxed(p, x, 923, kNames[i][1], 12);
    }
}

}  // namespace

// Taking the smaller ratio keeps the proportions and makes the whole panel fit: with room for half
// the width but the full height, the scale is 0.5. A zero width or height gives a scale of zero.
float panelScale(Point size) { return std::min(size.x / kDesignWidth, size.y / kDesignHeight); }

void drawPanel(PanelModel& model, Backend& backend, Point position, Point size) {
    // The presence flags are optional. They are cleared before any lamp is drawn, so no mark from
    // the previous frame survives.
    if (model.ledPresent) std::fill(model.ledPresent, model.ledPresent + kLedCells, std::uint8_t{0});
    // The painter is built anew for each call, so a moved or resized panel takes effect at once.
    Painter p{backend, position.x, position.y, panelScale(size), model};

    // Colours are written as alpha, blue, green, red: this one has red 0x2C, green 0x60 and blue
    // 0x72. The background must come first, since everything later is painted over it.
    backend.fillRect(p.toScreen(0, 0), p.toScreen(kDesignWidth, kDesignHeight), 0xFF72602C, p.length(8));
    backend.strokeRect(p.toScreen(0, 0), p.toScreen(kDesignWidth, kDesignHeight), 0xFF625C5A, p.length(8), p.length(2));
    sectionFrames(p);

    // The order of the sections is also the order of the hit tests. With HitTestBackend the first
    // widget under the pointer wins, so the order would decide between overlapping hit areas.
    audioInAndVolume(p);
    phones(p);
    oscillator1(p);
    oscillator2(p);
    mixer(p);
    filter(p);
    amp(p);
    timbreSelect(p);
    modSequence(p);
    portamento(p);
    keyboard(p);
    sequenceEdit(p);
    bank(p);
    arpeggiator(p);
    lcdAndEditKeys(p);
    lfo1(p);
    lfo2(p);
    effects(p);
    virtualPatch(p);
    envelopes(p);
    programKeys(p);
}

}  // namespace VPanel

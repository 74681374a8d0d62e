// The widget panel: the instrument's face as plain UI widgets (section titles, momentary
// buttons, LED dots with their legends, dials and the 16 program keys), shown when the
// "Vector panel" checkbox is off. Input goes straight to the machine's switch and knob inputs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "apps/emulator/gui/thin_gui_app.h"
#include "imgui.h"
#include "machine/vq4k_runner.h"
#include "vpanel/widgets.h"

namespace {

// Draws the panel afresh each frame in immediate mode: each control's helper draws it and handles
// its input in the same call. Buttons compare with widgetSwitchState and pass changes to
// setSwitchBit(); knobs update settings.knobs and pass changes to the runner; LEDs only show
// ledLevels. drawWidgetPanel() is the layout, built from nested groups, and its bare numbers tie
// each control to a switch bit, an LED index or a mux and channel pair. A legend can be reworded
// freely, but a changed number connects the control to something else.
const ImVec4 kTitleColour(0.95f, 0.75f, 0.35f, 1.0f);
constexpr float kSectionSpacing = 22.0f;

// The label up to "##".
int visibleLength(const char* label) {
    // ImGui hides the part after "##" in button labels but not in plain text or tooltips, so knob
    // labels are cut here: "FREQ##1" gives 4, "TUNE" gives 4.
    const char* hash = std::strstr(label, "##");
    return hash ? static_cast<int>(hash - label) : static_cast<int>(std::strlen(label));
}

void title(const char* text) { ImGui::TextColored(kTitleColour, "%s", text); }

// Puts the next group to the right of the one just ended. Where a section ends without this call,
// the next one starts a new row.
void nextSection() { ImGui::SameLine(0, kSectionSpacing); }

}  // namespace

void ThinGuiApp::widgetButton(const char* label, float width, int bit) {
    ImGui::Button(label, ImVec2(width, 0));
    // Button() itself returns true only on the click, while the machine needs press and release.
    // The active state lasts as long as the mouse button is held on this item.
    const bool pressed = ImGui::IsItemActive();
    auto& state = widgetSwitchState[static_cast<size_t>(bit)];
    // Only changes are sent, not the level in each frame. During the demo neither the record nor
    // the machine is touched, so a difference that remains when the demo ends is sent then.
    if ((pressed ? 1 : 0) != state && !demoRunning()) {
        state = pressed ? 1 : 0;
        setSwitchBit(bit, pressed);
    }
}

void ThinGuiApp::drawWidgetLed(float a, float b) {
    // The gain makes a level of about 0.87 already show as full brightness. An unlit dot stays
    // dark red (0.22, 0.07, 0.07), full a gives red, full b gives green and both together give
    // yellow.
    const float ar = std::min(a * 1.15f, 1.0f), br = std::min(b * 1.15f, 1.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float fs = ImGui::GetFontSize();
    ImGui::GetWindowDrawList()->AddCircleFilled(
        ImVec2(p.x + 5, p.y + fs * 0.5f), 4.5f,
        ImGui::ColorConvertFloat4ToU32(ImVec4(ar * 0.78f + 0.22f, br * 0.83f + 0.07f + ar * 0.08f, 0.07f, 1.0f)));
    // Drawing through the draw list does not move the layout cursor, so this reserves the dot's
    // space; without it the legend would be drawn over the dot.
    ImGui::Dummy(ImVec2(12, fs));
}

void ThinGuiApp::widgetLed(int index, const char* legend) {
    // Marks the index as shown on this panel, whatever its level.
    ledPresent[index] = 1;
    drawWidgetLed(ledLevels[index], 0);
    ImGui::SameLine(0, 2);
    ImGui::TextUnformatted(legend);
}

void ThinGuiApp::widgetTwoColourLed(int red, int green, const char* legend) {
    ledPresent[red] = 1;
    ledPresent[green] = 1;
    drawWidgetLed(ledLevels[red], ledLevels[green]);
    ImGui::SameLine(0, 2);
    ImGui::TextUnformatted(legend);
}

void ThinGuiApp::drawWidgetKnob(const char* label, int mux, int channel, bool bipolar) {
    // Flat index of the 32 knobs: mux 3, channel 7 is 31. It selects the stored value and the
    // centre, so mux must be 0 to 3 and channel 0 to 7.
    const int k = mux * 8 + channel;
    // Every knob's button is named "k"; the pushed number keeps their ImGui identities apart.
    ImGui::PushID(k + 1000);
    ImGui::BeginGroup();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("k", ImVec2(70, 38));
    const ImGuiIO& io = ImGui::GetIO();
    const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
    const int stored = settings.knobs[static_cast<size_t>(k)];
    int v = stored;
    // Screen y grows downwards, so dragging up raises the value: 10 pixels up add 40, or 10 with
    // Shift. The wheel adds 16 a notch, or 1 with Shift.
    if (active) v -= static_cast<int>(io.MouseDelta.y * (io.KeyShift ? 1.0f : 4.0f));
    if (hovered) v += static_cast<int>(io.MouseWheel * (io.KeyShift ? 1.0f : 16.0f));
    // A double click returns the knob to the middle, overriding any drag or wheel movement of the
    // same frame.
    if (hovered && ImGui::IsMouseDoubleClicked(0))
        v = 512;
    else
        v = std::clamp(v, 0, 1023);
    // The setting is stored even with the power off, when runner is null; only the machine call is
    // skipped. A stored value above 1023 is also corrected here, on the first draw.
    if (v != stored) {
        settings.knobs[static_cast<size_t>(k)] = static_cast<std::uint16_t>(v);
        if (runner && mux < 4 && channel < 8)
            runner->setKnobInput(static_cast<uint32_t>(mux), static_cast<uint32_t>(channel),
                                 static_cast<std::uint16_t>(std::min(v, 1023)));
    }
    const int shown = visibleLength(label);
    if (hovered)
        ImGui::SetTooltip("%.*s  %u / 1023  (AN%u X%u)", shown, label, static_cast<unsigned>(v),
                          static_cast<unsigned>(mux + 4), static_cast<unsigned>(channel));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c(p.x + 35, p.y + 17 + 2);
    // In screen coordinates and rewritten at each draw, so it follows the window when that moves
    // or scrolls.
    widgetKnobCentres[static_cast<size_t>(k)] = {c.x, c.y};
    dl->AddCircleFilled(c, 17, 0xFF2E2A28, 32);
    dl->AddCircle(c, 17, 0xFF969696, 32, 1.5f);
    // The mark at the top shows the neutral position of a bipolar knob.
    if (bipolar) dl->AddLine(ImVec2(c.x, c.y - 17 + 1), ImVec2(c.x, c.y - 17 - 3), 0xFFDCDCDC, 2.0f);
    // The pointer sweeps 270 degrees clockwise: 0 gives 0.75 pi, lower left; 512 gives about 1.5
    // pi, straight up; 1023 gives 2.25 pi, lower right.
    const float phi = (static_cast<float>(v) * 1.5f / 1023.0f + 0.75f) * 3.14159265f;
    dl->AddLine(c, ImVec2(c.x + 15 * std::cos(phi), c.y + 15 * std::sin(phi)), 0xFFF5F5F5, 2.5f);
    const float width = ImGui::CalcTextSize(label, label + shown).x;
    // Centres the label under the 70-pixel dial; a wider label starts at the left edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((70 - width) * 0.5f, 0.0f));
    ImGui::TextUnformatted(label, label + shown);
    ImGui::EndGroup();
    ImGui::PopID();
}

void ThinGuiApp::drawWidgetPanel() {
    ImGui::Separator();
    auto knob = [this](const char* l, int m, int c, bool b = false) { drawWidgetKnob(l, m, c, b); };
    auto led = [this](int i, const char* l) { widgetLed(i, l); };
    auto button = [this](const char* l, float w, int bit) { widgetButton(l, w, bit); };

    // A closed group counts as one item, so SameLine() after it places the next column beside the
    // whole block rather than beside its last line.
    ImGui::BeginGroup();  // OSCILLATOR 1
    title("OSCILLATOR 1");
    ImGui::BeginGroup();
    button("WAVE##o1", 60, 7);
    // The commas only join the calls; with no SameLine() between them the LEDs stack downwards.
    led(28, "SAW"), led(40, "SQU"), led(52, "TRI"), led(64, "SIN/CROSS");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    // An empty item as tall as the WAVE button, so that this LED column starts level with the one
    // beside it.
    ImGui::Dummy(ImVec2(1, ImGui::GetFrameHeight()));
    led(29, "ORB"), led(41, "XOLT"), led(53, "NOISE"), led(65, "AUDIO IN");
    ImGui::EndGroup();
    knob("CONTROL 1", 2, 6);
    ImGui::SameLine();
    knob("CONTROL 2", 2, 1);
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // OSCILLATOR 2
    title("OSCILLATOR 2");
    ImGui::BeginGroup();
    button("WAVE##o2", 60, 9);
    led(42, "SAW"), led(54, "SQU"), led(66, "TRI");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    button("OSC MOD", 70, 8);
    led(31, "RING"), led(43, "SYNC");
    ImGui::EndGroup();
    knob("SEMITONE", 2, 7, true);
    ImGui::SameLine();
    knob("TUNE", 2, 0, true);
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // MIXER
    title("MIXER");
    knob("OSC1 LVL", 2, 2);
    knob("OSC2 LVL", 2, 4);
    knob("NOISE", 2, 5);
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // FILTER
    title("FILTER");
    ImGui::BeginGroup();
    button("TYPE", 60, 12);
    led(26, "24LPF"), led(38, "12LPF"), led(50, "12BPF"), led(27, "12HPF");
    ImGui::EndGroup();
    knob("CUTOFF", 3, 7);
    ImGui::SameLine();
    knob("RESONANCE", 3, 2);
    knob("EG1 INT", 3, 4, true);
    ImGui::SameLine();
    knob("KBD TRACK", 3, 6, true);
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // AMP
    title("AMP");
    ImGui::BeginGroup();
    button("DISTORTION", 90, 14);
    led(77, "DIST");
    button("EG2/GATE", 90, 15);
    led(76, "lit = GATE");
    ImGui::EndGroup();
    knob("LEVEL", 3, 3);
    ImGui::SameLine();
    knob("PANPOT", 3, 1, true);
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // ARPEGGIATOR
    title("ARPEGGIATOR");
    ImGui::BeginGroup();
    button("ON/OFF##arp", 70, 20);
    ImGui::SameLine();
    led(79, "ON");
    button("LATCH", 70, 19);
    ImGui::SameLine();
    led(67, "LATCH");
    // Groups do not separate ImGui identities, so the suffix is needed to tell this button from
    // the filter's TYPE; the user sees the same word on both.
    button("TYPE##arp", 70, 17);
    ImGui::SameLine();
    button("RANGE", 70, 18);
    ImGui::EndGroup();
    ImGui::BeginGroup();
    led(80, "TEMPO");
    knob("TEMPO", 3, 0);
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    // Stands in for the TEMPO LED's line, so that both dials sit at the same height.
    ImGui::Dummy(ImVec2(1, ImGui::GetTextLineHeight()));
    knob("GATE", 3, 5);
    ImGui::EndGroup();
    ImGui::EndGroup();

    ImGui::BeginGroup();  // TIMBRE / SEQ
    title("TIMBRE / SEQ");
    button("KEYBOARD", 90, 4);
    ImGui::SameLine();
    widgetTwoColourLed(11, 23, "KBD");
    button("TIMBRE SELECT", 110, 10);
    ImGui::SameLine();
    led(63, "T1");
    ImGui::SameLine();
    led(62, "T2");
    button("MOD SEQ ON/OFF", 110, 6);
    ImGui::SameLine();
    led(85, "ON");
    button("MOD SEQ REC", 110, 13);
    ImGui::SameLine();
    led(78, "REC");
    button("SEQ EDIT SELECT", 110, 3);
    led(73, "SEQ1/LEVEL");
    ImGui::SameLine();
    led(84, "SEQ2/PAN");
    ImGui::SameLine();
    led(72, "SEQ3");
    knob("PORTAMENTO", 2, 3);
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // LFO 1
    title("LFO 1");
    button("WAVE##l1", 60, 29);
    led(51, "SAW"), led(87, "SQU"), led(88, "TRI"), led(89, "S/H");
    knob("FREQ##1", 1, 4);
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // LFO 2
    title("LFO 2");
    button("WAVE##l2", 60, 28);
    led(39, "SAW"), led(90, "SQU(+)"), led(91, "SIN"), led(92, "S/H");
    knob("FREQ##2", 1, 6);
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // EFFECTS
    title("EFFECTS");
    button("MOD/DELAY", 90, 27);
    ImGui::SameLine();
    led(74, "lit = DELAY");
    knob("SPEED/TIME", 1, 2);
    knob("DEPTH/FB", 1, 5);
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // VIRTUAL PATCH
    title("VIRTUAL PATCH");
    ImGui::BeginGroup();
    button("SELECT", 70, 26);
    // LEDs down each column of this section are 12 indexes apart: 8, 20, 32, 44 here, and 9 to 93
    // and 10 to 94 in the next two.
    led(8, "1"), led(20, "2"), led(32, "3"), led(44, "4");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    button("SOURCE", 80, 25);
    led(9, "EG1"), led(21, "EG2"), led(33, "LFO1"), led(45, "LFO2");
    led(57, "VELOCITY"), led(69, "KBD TRACK"), led(81, "MIDI 1"), led(93, "MIDI 2");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    button("DEST", 90, 24);
    led(10, "PITCH"), led(22, "OSC2 PITCH"), led(34, "OSC1 CTRL1"), led(46, "NOISE LEVEL");
    led(58, "CUTOFF"), led(70, "AMP"), led(82, "PAN"), led(94, "LFO2 FREQ");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    // Channels do not follow the order of the dials (7, 0, 3, 1 for patches 1 to 4), so they
    // cannot be computed from the position.
    knob("PATCH 1", 1, 7, true);
    knob("PATCH 2", 1, 0, true);
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    knob("PATCH 3", 1, 3, true);
    knob("PATCH 4", 1, 1, true);
    ImGui::EndGroup();
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // EG1 (FILTER)
    title("EG1 (FILTER)");
    ImGui::BeginGroup();
    knob("ATTACK##1", 0, 4);
    knob("SUSTAIN##1", 0, 2);
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    knob("DECAY##1", 0, 6);
    knob("RELEASE##1", 0, 0);
    ImGui::EndGroup();
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // EG2 (AMP)
    title("EG2 (AMP)");
    ImGui::BeginGroup();
    knob("ATTACK##2", 0, 7);
    knob("SUSTAIN##2", 0, 5);
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    knob("DECAY##2", 0, 1);
    knob("RELEASE##2", 0, 3);
    ImGui::EndGroup();
    ImGui::EndGroup();

    ImGui::BeginGroup();  // EDIT
    title("EDIT");
    button("EDIT", 60, 31);
    ImGui::SameLine();
    button("GLOBAL", 60, 30);
    ImGui::SameLine();
    button("EXIT", 60, 32);
    ImGui::SameLine();
    button("WRITE", 60, 33);
    button("PAGE -", 60, 35);
    ImGui::SameLine();
    button("PAGE +", 60, 34);
    ImGui::SameLine();
    button("- / NO", 60, 37);
    ImGui::SameLine();
    button("+ / YES", 60, 36);
    button("< CURSOR", 60, 39);
    ImGui::SameLine();
    button("CURSOR >", 60, 38);
    ImGui::SameLine();
    led(55, "ORIGINAL VALUE");
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // BANK
    title("BANK");
    button("BANK UP", 90, 22);
    ImGui::SameLine();
    // One dot shows two LED indexes as its two colours; the empty legend leaves the dot alone
    // beside its button.
    widgetTwoColourLed(83, 95, "");
    button("BANK DOWN", 90, 23);
    ImGui::SameLine();
    widgetTwoColourLed(59, 71, "");
    ImGui::EndGroup();
    nextSection();

    ImGui::BeginGroup();  // PROGRAM
    title("PROGRAM");
    for (int k = 0; k < 16; ++k) {
        if (k % 8 != 0) ImGui::SameLine();
        ImGui::BeginGroup();
        // Each row of eight lamps starts 12 indexes after the last: keys 1 to 8 use 0 to 7, keys 9
        // to 16 use 12 to 19.
        const int lamp = (k / 8) * 12 + k % 8;
        ledPresent[lamp] = 1;
        drawWidgetLed(ledLevels[lamp], 0);
        char label[8];
        std::snprintf(label, sizeof label, "%d", k + 1);
        const int row = k < 8 ? 6 : 5;
        // Switch bits run backwards along each row: key 1 is bit 55 and key 8 is 48, then key 9 is
        // 47 and key 16 is 40.
        button(label, 34, row * 8 + 7 - k % 8);
        ImGui::EndGroup();
    }
    ImGui::EndGroup();
}

/*
 * Replays scripted key presses and knob settings into the emulator and prints LED duty at
 * intervals, all timed by the emulator's cycle counter. The constructor only stores the texts; the
 * first apply call for each kind parses them into a list sorted by cycle. Each later call applies
 * the events that have come due and moves an index forward, so an event is used once.
 */
#include "core/board/panel_schedules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/h8s/h8s2350_emulator.h"

namespace mcu {

namespace {

constexpr double kCyclesPerSecond = 10000000.0;

// Splits at semicolons and keeps empty pieces: "a;b;" gives "a", "b" and "". The parsers drop the
// empty ones because no field can be scanned from them.
std::vector<std::string> splitEntries(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find(';', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Times at or below zero become cycle 0, since converting a negative double to an unsigned integer
// is undefined. Half a second gives 5,000,000.
uint64_t cyclesOf(double seconds) { return seconds <= 0 ? 0 : static_cast<uint64_t>(seconds * kCyclesPerSecond); }

}  // namespace

std::vector<PanelKeyEvent> parsePanelKeys(const std::string& text) {
    std::vector<PanelKeyEvent> events;
    for (const std::string& entry : splitEntries(text)) {
        double at = 0, hold = 0.1;
        unsigned row = 0, column = 0;
        // Three fields are enough, and the hold time then stays at 0.1 s: "1.5:2.3" presses row 2,
        // column 3 at cycle 15,000,000 and releases it at 16,000,000.
        if (std::sscanf(entry.c_str(), "%lf:%u.%u:%lf", &at, &row, &column, &hold) < 3) continue;
        events.push_back({cyclesOf(at), row, column, true});
        events.push_back({cyclesOf(at + hold), row, column, false});
    }
    // Stability matters for a hold of 0, where press and release share a cycle and the press must
    // stay first.
    std::stable_sort(events.begin(), events.end(),
                     [](const PanelKeyEvent& a, const PanelKeyEvent& b) { return a.cycle < b.cycle; });
    return events;
}

std::vector<PanelKnobEvent> parsePanelKnobs(const std::string& text) {
    std::vector<PanelKnobEvent> events;
    for (const std::string& entry : splitEntries(text)) {
        double at = 0;
        unsigned group = 0, input = 0, value = 0;
        // All four fields are required here; an entry without a value is skipped.
        if (std::sscanf(entry.c_str(), "%lf:%u.%u:%u", &at, &group, &input, &value) < 4) continue;
        events.push_back({cyclesOf(at), group, input, value});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const PanelKnobEvent& a, const PanelKnobEvent& b) { return a.cycle < b.cycle; });
    return events;
}

PanelSchedules::PanelSchedules(const char* keys, const char* knobs, const char* ledDump) {
    if (keys && *keys) {
        m_keysSet = true;
        m_keysText = keys;
    }
    if (knobs && *knobs) {
        m_knobsSet = true;
        m_knobsText = knobs;
    }
    if (ledDump && *ledDump) {
        // Text that is not a number converts to 0, which leaves the dump off. Otherwise the first
        // dump falls one full period after cycle 0.
        m_ledDumpPeriod = cyclesOf(std::strtod(ledDump, nullptr));
        m_nextLedDump = m_ledDumpPeriod;
    }
}

void PanelSchedules::applySwitchEvents(H8S2350Emulator& m) {
    if (!m_keysSet) return;
    if (!m_keysParsed) {
        m_keysParsed = true;
        m_keys = parsePanelKeys(m_keysText);
        std::printf("[PANELKEYS] %zu scheduled switch events\n", m_keys.size());
    }
    const uint64_t now = m.getCycles();
    // Loops so that a late call catches up on all events already due, in order.
    while (m_nextKey < m_keys.size() && m_keys[m_nextKey].cycle <= now) {
        const PanelKeyEvent& e = m_keys[m_nextKey++];
        // An event outside rows 0..6 or columns 0..7 is consumed without effect.
        if (e.row <= 6 && e.column <= 7) {
            m.setSwitchInput(e.row, e.column, e.press);
            std::printf("[PANELKEYS] t=%.3f SS%u/T%u %s\n", static_cast<double>(now) / kCyclesPerSecond, e.row,
                        e.column, e.press ? "down" : "up");
        }
    }
}

void PanelSchedules::applyKnobEventsAndLedDump(H8S2350Emulator& m) {
    const uint64_t now = m.getCycles();
    if (m_knobsSet) {
        if (!m_knobsParsed) {
            m_knobsParsed = true;
            m_knobs = parsePanelKnobs(m_knobsText);
            std::printf("[PANELKNOBS] %zu scheduled knob events\n", m_knobs.size());
        }
        while (m_nextKnob < m_knobs.size() && m_knobs[m_nextKnob].cycle <= now) {
            const PanelKnobEvent& e = m_knobs[m_nextKnob++];
            // Clamped to the 10-bit maximum before the narrowing cast, so 70,000 becomes 1023
            // instead of wrapping.
            const uint32_t value = std::min<uint32_t>(e.value, 1023);
            if (e.group < 4 && e.input < 8) m.setKnobInput(e.group, e.input, static_cast<uint16_t>(value));
            std::printf("[PANELKNOBS] t=%.3f AN%u/X%u = %u\n", static_cast<double>(now) / kCyclesPerSecond, e.group + 4,
                        e.input, value);
        }
    }
    // Missed periods collapse into one dump: with a period of 10,000,000 and a first check at
    // 35,000,000, one line is printed and the next is due at 40,000,000.
    if (m_ledDumpPeriod > 0 && now >= m_nextLedDump) {
        while (m_nextLedDump <= now) m_nextLedDump += m_ledDumpPeriod;
        const LedDutySnapshot snap = m.snapshotLedDuty();
        std::printf("[LEDS] t=%.3f mute=%d lit:", static_cast<double>(now) / kCyclesPerSecond, snap.mute);
        for (unsigned row = 0; row < 8; ++row)
            for (unsigned line = 0; line < 12; ++line)
                if (snap.duty[row][line] > 0.25f)
                    std::printf(" LS%u.LD%02u(%.2f)", row, line, static_cast<double>(snap.duty[row][line]));
        std::printf("\n");
    }
}

PanelSchedules makePanelSchedules() {
    return PanelSchedules(std::getenv("VQ4K_PANELKEYS"), std::getenv("VQ4K_PANELKNOBS"), std::getenv("VQ4K_LEDDUMP"));
}

}  // namespace mcu

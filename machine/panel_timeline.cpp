/*
 * Turns panel events and LCD texts into time-stamped records held in memory, and renders them as
 * text on request. Both recording calls draw from one sequence counter, so LCD snapshots and
 * protocol events share a single numbering. An LCD text is compared with the snapshot before it,
 * and a difference yields a change record. The timeline and sequence reports print times relative
 * to the start time taken at construction, while the LCD diff prints the age of the newest change.
 */
#include "machine/panel_timeline.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "core/board/file_replace.h"
#include "machine/steady_time.h"

namespace {

// Null is caught first because constructing a std::string from a null pointer is undefined.
std::string cut16(const char* text) {
    if (!text) return {};
    std::string s(text);
    return s.size() > 16 ? s.substr(0, 16) : s;
}

int64_t msSince(int64_t originNs, int64_t nowNs) { return (nowNs - originNs) / 1000000; }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // Longer output is cut to 511 characters, since vsnprintf keeps the last place for the
    // terminating NUL.
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// Writes the text through a temporary file that then replaces the target.
bool writeTextFile(const std::string& path, const std::string& text) {
    return mcu::writeFileReplacing(path, text.data(), text.size());
}

}  // namespace

std::string timelineNowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's tm, where localtime would use a buffer shared by the whole
    // process.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

PanelTimeline::PanelTimeline() : m_startTime(steadyNowNs()) {}

bool PanelTimeline::lcdLinesEqual(const TimelineLcdSnapshot& a, const TimelineLcdSnapshot& b) {
    return a.line1 == b.line1 && a.line2 == b.line2;
}

std::string PanelTimeline::describeLcdChange(const TimelineLcdChange& change) {
    const size_t n = change.positions.size();
    if (n == 0) return "No changes detected";
    std::string d = std::to_string(n) + " char" + (n == 1 ? "" : "s") + " changed";
    // Positions are listed for up to four characters: 0 and 17 give "2 chars changed at pos 0,17",
    // while five or more give the count alone.
    if (n <= 4) {
        d += " at pos ";
        for (size_t i = 0; i < n; ++i) d += (i ? "," : "") + std::to_string(change.positions[i]);
    }
    return d;
}

std::string PanelTimeline::eventTypeName(uint8_t type) {
    switch (type) {
        case 1: return "LED_SET";
        case 2: return "VR_READ";
        case 3: return "SW_READ";
        case 16: return "LCD_DDRAM_WRITE";
        case 17: return "LCD_CGRAM_WRITE";
        case 18: return "LCD_CONTROL";
        default: return format("UNKNOWN_0x%02X", type);
    }
}

std::string PanelTimeline::describeEvent(const TimelineEvent& event) {
    std::string d = eventTypeName(event.type);
    if (!event.bytes.empty()) d += " [" + std::to_string(event.bytes.size()) + " bytes]";
    return d;
}

void PanelTimeline::recordLcd(const char* line1, const char* line2) {
    TimelineLcdSnapshot s;
    s.time = steadyNowNs();
    s.line1 = cut16(line1);
    s.line2 = cut16(line2);
    s.ddramWrites = m_ddramWrites;
    // Incremented before use, so the first record after construction or clear() has number 1.
    s.sequence = ++m_totalFrames;
    // This must run before the new snapshot is pushed, while back() is still the previous one. The
    // first snapshot has no predecessor and so yields no change record.
    if (!m_lcd.empty() && !lcdLinesEqual(m_lcd.back(), s)) {
        const TimelineLcdSnapshot& old = m_lcd.back();
        TimelineLcdChange c;
        c.time = s.time;
        c.frame = s.sequence;
        c.oldLine1 = old.line1;
        c.newLine1 = s.line1;
        c.oldLine2 = old.line2;
        c.newLine2 = s.line2;
        // Compares up to the shorter length, so neither string is indexed past its end. The base
        // tells the lines apart: a difference in column 3 is stored as 3 for the first line and as
        // 19 for the second.
        auto diff = [&c](const std::string& a, const std::string& b, uint8_t base) {
            const size_t n = std::min<size_t>(std::min(a.size(), b.size()), 16);
            for (size_t k = 0; k < n; ++k)
                if (a[k] != b[k]) c.positions.push_back(static_cast<uint8_t>(base + k));
        };
        diff(c.oldLine1, c.newLine1, 0);
        diff(c.oldLine2, c.newLine2, 16);
        c.description = describeLcdChange(c);
        m_changes.push_back(std::move(c));
    }
    m_lcd.push_back(std::move(s));
    // One snapshot is added per call, so dropping one is enough to hold the limit: the 1,001st
    // pushes out the oldest.
    if (m_lcd.size() > kMaxLcdSnapshots) m_lcd.pop_front();
}

void PanelTimeline::recordFrame(uint8_t type, const std::vector<uint8_t>& bytes, const std::string& name) {
    TimelineEvent e;
    e.time = steadyNowNs();
    e.type = type;
    e.bytes = bytes;
    e.name = name;
    e.sequence = ++m_totalFrames;
    // Built from the type and bytes, so both must be set by now; type 3 with two bytes gives
    // "SW_READ [2 bytes]".
    e.description = describeEvent(e);
    if (type == 16) ++m_ddramWrites;
    m_events.push_back(std::move(e));
    if (m_events.size() > kMaxEvents) m_events.pop_front();
}

// Reports made afterwards still measure time from construction, although the numbering begins
// again at 1.
void PanelTimeline::clear() {
    m_lcd.clear();
    m_events.clear();
    m_changes.clear();
    m_totalFrames = 0;
    m_ddramWrites = 0;
}

std::string PanelTimeline::timelineText() const {
    std::string t = "VQ4400 Panel Timeline Visualization\n====================================\n";
    t += "Generated: " + timelineNowText() + "\n";
    t += format("Total Frames: %u\nDDRAM Writes: %u\nLCD Changes: %zu\n\n", m_totalFrames, m_ddramWrites,
                m_changes.size());
    t += "PANEL FRAME TIMELINE:\n---------------------\n";
    // Events are appended at the back, so this prints oldest first; those already dropped at the
    // limit are missing although Total Frames still counts them.
    for (const TimelineEvent& e : m_events)
        t += format("[%6lldms] %3s 0x%02X %15s (#%u)\n", static_cast<long long>(msSince(m_startTime, e.time)),
                    e.name.c_str(), e.type, e.description.c_str(), e.sequence);
    t += "\nLCD CHANGE TIMELINE:\n--------------------\n";
    for (const TimelineLcdChange& c : m_changes) {
        t += format("[%6lldms] Frame #%4u %s\n", static_cast<long long>(msSince(m_startTime, c.time)), c.frame,
                    c.description.c_str());
        t += "  L0: [" + c.oldLine1 + "] -> [" + c.newLine1 + "]\n";
        t += "  L1: [" + c.oldLine2 + "] -> [" + c.newLine2 + "]\n\n";
    }
    return t;
}

std::string PanelTimeline::sequenceText(uint32_t windowMs) const {
    std::string t = "VQ4400 Switch/VR Sequence Analysis\n==================================\n";
    t += "Time Window: Last " + std::to_string(windowMs) + "ms\n\n";
    t += "RECENT SWITCH/VR ACTIVITY:\n---------------------------\n";
    // The window is widened to 64 bits before multiplying: 5,000 ms is 5,000,000,000 ns, which no
    // longer fits 32 bits.
    const int64_t from = steadyNowNs() - int64_t{windowMs} * 1000000;
    for (const TimelineEvent& e : m_events) {
        // Keeps VR reads (2) and switch reads (3); an event stamped exactly at the window's start
        // is included.
        if (e.time < from || (e.type != 2 && e.type != 3)) continue;
        t += format("[%6lldms] %s", static_cast<long long>(msSince(m_startTime, e.time)), e.description.c_str());
        if (!e.bytes.empty()) {
            t += " Data: ";
            for (uint8_t b : e.bytes) t += format("0x%02X ", b);
        }
        t += "\n";
    }
    return t;
}

bool PanelTimeline::exportTimeline(const std::string& base) const {
    return writeTextFile(base + ".txt", timelineText());
}

bool PanelTimeline::exportSequence(const std::string& base, uint32_t windowMs) const {
    return writeTextFile(base + "_sequence.txt", sequenceText(windowMs));
}

std::string PanelTimeline::lcdDiffText() const {
    if (m_changes.empty()) return "LCD Diff: No changes detected";
    const TimelineLcdChange& c = m_changes.back();
    // The DDRAM figure is the running total at the time of the call, not the count when the change
    // was recorded.
    return format("LCD Diff (Frame #%u, %lldms ago):\n  Changes: %s\n  DDRAM writes: %u", c.frame,
                  static_cast<long long>(msSince(c.time, steadyNowNs())), c.description.c_str(), m_ddramWrites);
}

TimelineStats PanelTimeline::getStats() const {
    TimelineStats s;
    const int64_t now = steadyNowNs();
    s.totalFrames = m_totalFrames;
    s.ddramWrites = m_ddramWrites;
    s.lcdChanges = static_cast<uint32_t>(m_changes.size());
    // Scans protocol events only, so LCD snapshots raise totalFrames but not recentEvents.
    for (const TimelineEvent& e : m_events)
        if (e.time >= now - 5000000000LL) ++s.recentEvents;
    s.elapsedMs = msSince(m_startTime, now);
    return s;
}

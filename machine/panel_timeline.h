// The panel timeline: a recorder of panel and LCD protocol events and of LCD text changes,
// with time stamps, and its two text reports: a timeline of everything recorded and a
// switch/knob ("Switch/VR") sequence over a recent time window.
//
// It takes no lock of its own: recording and reporting must not overlap (the owner keeps
// them on one thread or serialises them).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct TimelineLcdSnapshot {
    int64_t time = 0;  // steady-clock nanoseconds
    std::string line1;
    std::string line2;
    uint32_t ddramWrites = 0;
    uint32_t sequence = 0;
};

struct TimelineEvent {
    int64_t time = 0;  // steady-clock nanoseconds
    uint8_t type = 0;  // 1 LED set, 2 VR read, 3 switch read, 16 DDRAM write, 17 CGRAM write, 18 LCD control
    std::vector<uint8_t> bytes;
    std::string name;
    uint32_t sequence = 0;
    std::string description;
};

struct TimelineLcdChange {
    int64_t time = 0;
    uint32_t frame = 0;
    std::string oldLine1, newLine1, oldLine2, newLine2;
    std::vector<uint8_t> positions;  // 0-15 line 1, 16-31 line 2
    std::string description;
};

struct TimelineStats {
    uint32_t totalFrames = 0;
    uint32_t ddramWrites = 0;
    uint32_t lcdChanges = 0;
    uint32_t recentEvents = 0;  // recorded in the last 5 seconds
    int64_t elapsedMs = 0;
};

class PanelTimeline {
public:
    static constexpr size_t kMaxLcdSnapshots = 1000;
    static constexpr size_t kMaxEvents = 5000;

    PanelTimeline();

    // Records the two LCD lines (null counts as empty; at most 16 characters each are kept)
    // and, when they differ from the last record, a change record.
    void recordLcd(const char* line1, const char* line2);
    // Records one protocol event; type 16 also counts a DDRAM write.
    void recordFrame(uint8_t type, const std::vector<uint8_t>& bytes, const std::string& name);
    // Empties the three lists and zeroes both counters; the start time stays.
    void clear();

    // base + ".txt": the whole timeline. False when the file cannot be written.
    bool exportTimeline(const std::string& base) const;
    // base + "_sequence.txt": switch and knob reads of the last windowMs milliseconds.
    bool exportSequence(const std::string& base, uint32_t windowMs) const;
    std::string lcdDiffText() const;
    TimelineStats getStats() const;
    // The whole timeline as exportTimeline writes it.
    std::string timelineText() const;
    std::string sequenceText(uint32_t windowMs) const;

    int64_t startTime() const { return m_startTime; }
    uint32_t totalFrames() const { return m_totalFrames; }
    uint32_t ddramWrites() const { return m_ddramWrites; }
    const std::deque<TimelineLcdSnapshot>& lcdSnapshots() const { return m_lcd; }
    const std::deque<TimelineEvent>& events() const { return m_events; }
    const std::vector<TimelineLcdChange>& changes() const { return m_changes; }

    // The texts the records carry.
    static std::string eventTypeName(uint8_t type);
    static std::string describeEvent(const TimelineEvent& event);
    static std::string describeLcdChange(const TimelineLcdChange& change);
    static bool lcdLinesEqual(const TimelineLcdSnapshot& a, const TimelineLcdSnapshot& b);

private:
    int64_t m_startTime;
    std::deque<TimelineLcdSnapshot> m_lcd;
    std::deque<TimelineEvent> m_events;
    std::vector<TimelineLcdChange> m_changes;
    uint32_t m_totalFrames = 0;  // the sequence counter of both recording operations
    uint32_t m_ddramWrites = 0;
};

// Local time as "%Y-%m-%d %H:%M:%S".
std::string timelineNowText();

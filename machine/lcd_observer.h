// The process-wide LCD observer: a 16 x 2 character view of what the firmware shows, used by
// the panel validation to wait until the display settles and to find expected texts on it,
// allowing one wrong character.
//
// It is written on the thread that steps the machine and polled by the validation code on
// its own thread: one mutex guards every field, so each read sees whole values.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class LcdObserver {
public:
    static constexpr uint32_t kDefaultSettleMs = 250;

    struct Match {
        int pattern = -1;
        int line = -1;
        int column = -1;
    };

    LcdObserver() = default;

    // Both lines to spaces, address 0, last character time now, no match.
    void reset();
    // Replaces the patterns; ASCII letters are stored upper-cased.
    void setPatterns(std::vector<std::string> patterns);
    void resetTimeout();  // settle time-out back to 250 ms
    void setSettleTimeout(uint32_t ms);
    uint32_t settleTimeout() const;

    // 0x01 clears both lines and the address, 0x02 sets the address to 0, a value with bit 7
    // set sets the address to its low seven bits; anything else is ignored.
    void command(uint8_t instruction);
    void setAddress(uint8_t address);
    // Writes the character (a space for one outside 0x20-0x7E) at the address, steps the
    // address (0x0F to 0x40, 0x4F to 0x00), stamps the time and, until matched, searches.
    void onCharacter(uint8_t ch);

    bool isMatched() const;
    Match match() const;
    // At least the settle time-out has passed since the last character.
    bool isSettled() const;
    bool isSettledAt(int64_t nowMs) const;
    int64_t lastCharacterMs() const;
    uint8_t address() const;

    // A line upper-cased, 16 characters.
    std::string line0() const;
    std::string line1() const;
    // Runs the pattern search on the current lines.
    void checkPatterns();

private:
    void clearLines();
    void searchLocked();

    mutable std::mutex m_mutex;
    char m_lines[2][16] = {};
    uint8_t m_address = 0;
    int64_t m_lastCharacterMs = 0;
    uint32_t m_settleMs = kDefaultSettleMs;
    std::vector<std::string> m_patterns;
    bool m_matched = false;
    Match m_match;
};

// The one observer of the process.
LcdObserver& lcdObserver();

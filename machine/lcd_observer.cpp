/*
 * Follows the LCD's instruction and character bytes into two 16-character lines and looks for
 * given texts in them. Commands move the write address; each character is stored, stamped with the
 * time and, until a match is found, followed by a search. A match then stays until reset, even
 * when the text changes. clearLines and searchLocked expect the caller to hold the mutex, which is
 * not recursive, so they must not call the public methods.
 */
#include "machine/lcd_observer.h"

#include <cstring>

#include "machine/steady_time.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void LcdObserver::clearLines() {
    std::memset(m_lines, ' ', sizeof m_lines);
    m_address = 0;
}

void LcdObserver::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    clearLines();
    // Stamping the reset makes the settle wait start over: a display that receives nothing counts
    // as settled only after a full time-out. The patterns and the time-out itself are kept.
    m_lastCharacterMs = nowMs();
    m_matched = false;
    m_match = Match{};
}

void LcdObserver::setPatterns(std::vector<std::string> patterns) {
    // The upper-casing is done on the caller's copy before the lock is taken, so the stepping
    // thread waits only for the swap. A match found earlier keeps its index into the old list
    // until reset.
    for (std::string& p : patterns)
        for (char& c : p) c = upper(c);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_patterns.swap(patterns);
}

void LcdObserver::resetTimeout() { setSettleTimeout(kDefaultSettleMs); }

void LcdObserver::setSettleTimeout(uint32_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settleMs = ms;
}

uint32_t LcdObserver::settleTimeout() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settleMs;
}

void LcdObserver::command(uint8_t c) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (c == 0x01)
        clearLines();
    else if (c == 0x02)
        m_address = 0;
    else if (c & 0x80)
        m_address = c & 0x7F;
}

void LcdObserver::setAddress(uint8_t address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_address = address;
}

void LcdObserver::onCharacter(uint8_t ch) {
    const char shown = ch >= 0x20 && ch <= 0x7E ? static_cast<char>(ch) : ' ';
    const int64_t now = nowMs();
    std::lock_guard<std::mutex> lock(m_mutex);
    // An address outside both visible ranges stores nothing, but the character still steps the
    // address and restarts the settle wait.
    if (m_address <= 0x0F)
        m_lines[0][m_address] = shown;
    else if (m_address >= 0x40 && m_address <= 0x4F)
        m_lines[1][m_address - 0x40] = shown;
    if (m_address == 0x0F)
        m_address = 0x40;
    else if (m_address == 0x4F)
        m_address = 0x00;
    else
        ++m_address;
    m_lastCharacterMs = now;
    if (!m_matched && !m_patterns.empty()) searchLocked();
}

void LcdObserver::searchLocked() {
    for (int line = 0; line < 2; ++line) {
        char text[16];
        for (int i = 0; i < 16; ++i) text[i] = upper(m_lines[line][i]);
        for (size_t p = 0; p < m_patterns.size(); ++p) {
            const std::string& pattern = m_patterns[p];
            // A longer pattern cannot fit on a line and is passed over; the others stay in the
            // running.
            if (pattern.size() > 16) continue;
            for (size_t start = 0; start + pattern.size() <= 16; ++start) {
                int differences = 0;
                // Stops at the second difference, as the position is then already lost.
                for (size_t i = 0; i < pattern.size() && differences <= 1; ++i)
                    if (text[start + i] != pattern[i]) ++differences;
                if (differences <= 1) {
                    m_matched = true;
                    m_match = Match{static_cast<int>(p), line, static_cast<int>(start)};
                    return;
                }
            }
        }
    }
}

void LcdObserver::checkPatterns() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_matched) searchLocked();
}

bool LcdObserver::isMatched() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_matched;
}

LcdObserver::Match LcdObserver::match() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_match;
}

bool LcdObserver::isSettled() const { return isSettledAt(nowMs()); }

bool LcdObserver::isSettledAt(int64_t now) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 250 ms and a last character at 1000, 1249 is not settled and 1250 is. A time before the
    // last character gives a negative difference and so false.
    return now - m_lastCharacterMs >= static_cast<int64_t>(m_settleMs);
}

int64_t LcdObserver::lastCharacterMs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastCharacterMs;
}

uint8_t LcdObserver::address() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_address;
}

std::string LcdObserver::line0() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The length is given because the rows have no terminator. Only the copy is upper-cased; the
    // stored row keeps its case.
    std::string s(m_lines[0], 16);
    for (char& c : s) c = upper(c);
    return s;
}

std::string LcdObserver::line1() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string s(m_lines[1], 16);
    for (char& c : s) c = upper(c);
    return s;
}

LcdObserver& lcdObserver() {
    static LcdObserver observer;
    return observer;
}

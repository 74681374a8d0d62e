/*
 * Splits a text at each ';' and turns every piece that is not blank into one entry with its time,
 * its bytes and a status. A malformed piece does not stop the parse: it is kept with the status of
 * its first error, and the next piece is read as usual.
 */
#include "core/board/timed_midi_text.h"

#include <cstdlib>

namespace mcu {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<TimedMidiEntry> parseTimedMidiText(const std::string& text) {
    std::vector<TimedMidiEntry> entries;
    size_t at = 0;
    // A text ending in ';' leaves at equal to the size, which gives one empty last piece that is
    // skipped.
    while (at <= text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        TimedMidiEntry e;
        e.text = text.substr(at, end - at);
        at = end + 1;
        if (e.text.find_first_not_of(' ') == std::string::npos) continue;
        const size_t colon = e.text.find(':');
        if (colon == std::string::npos) {
            e.status = TimedMidiEntry::Status::NoColon;
            entries.push_back(std::move(e));
            continue;
        }
        e.secondsText = e.text.substr(0, colon);
        char* stop = nullptr;
        e.seconds = std::strtod(e.secondsText.c_str(), &stop);
        // The negated test also rejects a NaN, which strtod accepts as a number.
        if (stop == e.secondsText.c_str() || !(e.seconds >= 0)) {
            e.status = TimedMidiEntry::Status::BadTime;
            entries.push_back(std::move(e));
            continue;
        }
        e.timeHasMore = *stop != '\0';
        const std::string bytes = e.text.substr(colon + 1);
        for (size_t i = 0; i < bytes.size();) {
            if (bytes[i] == ' ') {
                ++i;
                continue;
            }
            const int hi = hexDigitValue(bytes[i]);
            // A lone last digit has no partner and counts as bad: "90 4" gives the byte 0x90 and
            // the bad rest "4".
            const int lo = i + 1 < bytes.size() ? hexDigitValue(bytes[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
                e.status = TimedMidiEntry::Status::BadBytes;
                e.badBytes = bytes.substr(i);
                break;
            }
            e.bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
            i += 2;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace mcu

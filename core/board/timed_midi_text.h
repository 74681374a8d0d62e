// MIDI messages at given times written as text: "seconds:hex bytes;seconds:hex bytes;...",
// for example "0.5:90 45 64;1.5:80 45 00". Used by the VQ4K_MIDIIN schedule and the
// stand-alone program's offline render; each reader decides what to do with an entry
// that is not well formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mcu {

struct TimedMidiEntry {
    enum class Status {
        Ok,
        NoColon,   // no ':' in the entry
        BadTime,   // no number before the ':', or a negative one
        BadBytes,  // after the bytes read so far comes something that is not a hexadecimal pair
    };
    Status status = Status::Ok;
    std::string text;         // the entry as written
    std::string secondsText;  // the part before the ':'
    double seconds = 0;
    bool timeHasMore = false;  // the time's text goes on after its number
    std::vector<uint8_t> bytes;
    std::string badBytes;  // with BadBytes: the rest of the entry from the first bad character
};

// Every entry between the ';' separators, in order; entries of nothing but blanks are left out.
std::vector<TimedMidiEntry> parseTimedMidiText(const std::string& text);

int hexDigitValue(char c);

}  // namespace mcu

// Length of a short MIDI message (status byte included) as given by its status byte.
#pragma once

#include <cstddef>
#include <cstdint>

// Below 0xF0: 2 for program change and channel pressure (0xC0-0xDF), else 3 (a data byte in
// the status position also gives 3). 0xF1 (time code) and 0xF3 (song select) give 2, 0xF2
// (song position) 3, every other byte from 0xF0 up 1.
constexpr size_t midiShortMessageLength(uint8_t status) {
    if (status < 0xF0) return (status >= 0xC0 && status <= 0xDF) ? 2 : 3;
    if (status == 0xF1 || status == 0xF3) return 2;
    if (status == 0xF2) return 3;
    return 1;
}

// The 59 host parameters that show the instrument's front panel to the host: 32 knobs, 23
// panel keys, the master volume with its POWER switch, the two audio-input levels and the
// AUDIO IN 2 mic/line switch. A parameter's host index is its row's position in the table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hostparams {

enum class Kind : uint8_t { knob = 0, key = 1, volume = 2, in1 = 3, in2 = 4, mic2 = 5 };

struct Row {
    const char* id;    // parameter id (version hint 1)
    const char* name;  // display name
    Kind kind;
    uint8_t row;     // knob: the board's knob input group (0-3); key: switch row (0-6)
    uint8_t column;  // knob: input 0-7; key: switch column 0-7
};

constexpr int kCount = 59;
constexpr float kKnobDefault = 512.0f / 1023.0f;

extern const std::array<Row, kCount> kTable;

// Whether a kind is a float (knob, volume, in1, in2) or a bool (key, mic2) parameter.
constexpr bool isFloat(Kind k) { return k == Kind::knob || k == Kind::volume || k == Kind::in1 || k == Kind::in2; }

// The host index of the parameter with this id; -1 when there is none.
int indexOf(std::string_view id);

// A knob parameter's value as a knob position: int(p x 1023 + 0.5) clamped to 0..1023.
int knobFromValue(float p);

}  // namespace hostparams

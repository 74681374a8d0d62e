// Panel enumerations shared by the board devices, the runner, the front-panel view and
// the hosts: knob channels, switches, LEDs, the LED colour and the panel-link mode.
#pragma once

#include <cstdint>

namespace VQ4400 {

// A knob channel of the A/D multiplexer: 8 x input group + multiplexer select (0..7).
enum class VR : std::uint8_t {
    EG1_ATTACK,
    EG1_DECAY,
    EG1_SUSTAIN,
    EG1_RELEASE,
    EG2_ATTACK,
    EG2_DECAY,
    EG2_SUSTAIN,
    EG2_RELEASE,
    LFO1_FREQ,
    LFO1_DEPTH,
    LFO2_FREQ,
    LFO2_DEPTH,
    EFF_SPEED,
    EFF_DEPTH,
    PATCH1,
    PATCH2,
    OSC1_CTRL1,
    OSC1_SEMITONE,
    OSC2_TUNE,
    NOISE_LEVEL,
    MIXER_OSC1,
    MIXER_OSC2,
    MIXER_NOISE,
    PORTA_TIME,
    FILT_CUTOFF,
    FILT_RESO,
    FILT_KBD_TRK,
    FILT_EG_INT,
    AMP_LEVEL,
    ARP_TEMPO,
    ARP_GATE,
    AMP_PAN,
};

// A panel switch: T-line row x 6 + D-line column, 0..47.
enum class VQ4400Button : std::uint8_t {
    EXIT,
    WRITE,
    PAGE,
    VR_PATCH_SOURCE,
    VR_PATCH_DEST,
    ARP_TYPE,
    ARP_RANGE,
    ARP_LATCH,
    ARP_ON,
    SEQ_EDIT,
    SEQ_SELECT,
    FILTER_TYPE,
    LFO1_SELECT,
    LFO2_SELECT,
    PLUS_YES,
    MINUS_NO,
    CURSOR_LEFT,
    CURSOR_RIGHT,
    GLOBAL,
    BANK_UP,
    BANK_DOWN,
    EDIT,
    AMP_EG2,
    AMP_GATE,
    AMP_DISTORTION,
    MOD_SEQ_REC,
    MOD_SEQ_ON,
    OSC1_WAVE,
    OSC2_WAVE,
    SYNC_RING,
    VP_DEST,
    FILTER_CUTOFF,
    BUTTON_32,
    BUTTON_33,
    BUTTON_34,
    BUTTON_35,
    BUTTON_36,
    BUTTON_37,
    BUTTON_38,
    BUTTON_39,
    BUTTON_40,
    BUTTON_41,
    BUTTON_42,
    BUTTON_43,
    BUTTON_44,
    BUTTON_45,
    BUTTON_46,
    BUTTON_47,
};

// A panel LED slot, 0..97; slots 60..97 have no name.
enum class VQ4400LED : std::uint8_t {
    LFO1_SQU,
    LFO1_SAW,
    LFO1_SIN,
    LFO1_TRI,
    FILTER_LPF,
    FILTER_BPF,
    FILTER_HPF,
    FILTER_24DB_LPF,
    OSC1_TRI,
    OSC1_SAW,
    OSC1_SQ,
    OSC1_NOISE,
    OSC1_SYNC,
    OSC1_RING,
    LFO2_SQU,
    LFO2_SAW,
    LFO2_SIN,
    LFO2_TRI,
    OSC2_TRI,
    OSC2_SAW,
    OSC2_SQ,
    OSC2_NOISE,
    OSC2_SYNC,
    OSC2_RING,
    VP_DEST_1,
    VP_DEST_2,
    VP_DEST_3,
    VP_DEST_4,
    VP_DEST_5,
    VP_DEST_6,
    VP_DEST_7,
    VP_DEST_8,
    ARP_UP,
    ARP_DOWN,
    ARP_ALT1,
    ARP_ALT2,
    ARP_RANDOM,
    ARP_TRIGGER,
    EG1_GATE,
    EG1_EG2,
    EG1_LFO1,
    EG1_LFO2,
    EG2_GATE,
    EG2_EG1,
    EG2_LFO1,
    EG2_LFO2,
    MOD_WHEEL,
    MOD_AFTER,
    MOD_EG1,
    MOD_EG2,
    MOD_LFO1,
    MOD_LFO2,
    MOD_VELO,
    MOD_KEY,
    EFF_CHORUS,
    EFF_ENSEMBLE,
    EFF_PHASER,
    EFF_FLANGER,
    EFF_DELAY,
    EFF_REVERB,
};

inline constexpr unsigned kKnobChannelCount = 32;
static_assert(static_cast<unsigned>(VR::AMP_PAN) == 31);
static_assert(static_cast<unsigned>(VQ4400Button::FILTER_CUTOFF) == 31);
static_assert(static_cast<unsigned>(VQ4400Button::BUTTON_47) == 47);
static_assert(static_cast<unsigned>(VQ4400LED::EFF_REVERB) == 59);
static_assert(sizeof(VR) == 1 && sizeof(VQ4400Button) == 1 && sizeof(VQ4400LED) == 1);
inline constexpr unsigned kSwitchCount = 48;
inline constexpr unsigned kLedCount = 98;
inline constexpr unsigned kNamedLedCount = 60;
// The runner's switch cache holds 64 entries: 48..63 are valid indices without a switch.
inline constexpr unsigned kButtonCacheCount = 64;
// The knob value that stands for "no value yet" (and for channels above 31).
inline constexpr unsigned kKnobNoValue = 2048;

// The colour of one LED: red, then green. A lit matrix LED is (255, 0), a dark one (0, 0).
struct LEDColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    friend constexpr bool operator==(const LEDColor&, const LEDColor&) = default;
};

// The member names, which are also the texts the devices print for them.
constexpr const char* vrName(VR channel) {
    constexpr const char* names[kKnobChannelCount] = {
        "EG1_ATTACK",  "EG1_DECAY",   "EG1_SUSTAIN", "EG1_RELEASE",   "EG2_ATTACK", "EG2_DECAY",    "EG2_SUSTAIN",
        "EG2_RELEASE", "LFO1_FREQ",   "LFO1_DEPTH",  "LFO2_FREQ",     "LFO2_DEPTH", "EFF_SPEED",    "EFF_DEPTH",
        "PATCH1",      "PATCH2",      "OSC1_CTRL1",  "OSC1_SEMITONE", "OSC2_TUNE",  "NOISE_LEVEL",  "MIXER_OSC1",
        "MIXER_OSC2",  "MIXER_NOISE", "PORTA_TIME",  "FILT_CUTOFF",   "FILT_RESO",  "FILT_KBD_TRK", "FILT_EG_INT",
        "AMP_LEVEL",   "ARP_TEMPO",   "ARP_GATE",    "AMP_PAN",
    };
    const auto i = static_cast<unsigned>(channel);
    return i < kKnobChannelCount ? names[i] : "VR_UNKNOWN";
}

constexpr const char* buttonName(VQ4400Button button) {
    constexpr const char* names[kSwitchCount] = {
        "EXIT",      "WRITE",     "PAGE",        "VR_PATCH_SOURCE", "VR_PATCH_DEST", "ARP_TYPE",    "ARP_RANGE",
        "ARP_LATCH", "ARP_ON",    "SEQ_EDIT",    "SEQ_SELECT",      "FILTER_TYPE",   "LFO1_SELECT", "LFO2_SELECT",
        "PLUS_YES",  "MINUS_NO",  "CURSOR_LEFT", "CURSOR_RIGHT",    "GLOBAL",        "BANK_UP",     "BANK_DOWN",
        "EDIT",      "AMP_EG2",   "AMP_GATE",    "AMP_DISTORTION",  "MOD_SEQ_REC",   "MOD_SEQ_ON",  "OSC1_WAVE",
        "OSC2_WAVE", "SYNC_RING", "VP_DEST",     "FILTER_CUTOFF",   "BUTTON_32",     "BUTTON_33",   "BUTTON_34",
        "BUTTON_35", "BUTTON_36", "BUTTON_37",   "BUTTON_38",       "BUTTON_39",     "BUTTON_40",   "BUTTON_41",
        "BUTTON_42", "BUTTON_43", "BUTTON_44",   "BUTTON_45",       "BUTTON_46",     "BUTTON_47",
    };
    const auto i = static_cast<unsigned>(button);
    return i < kSwitchCount ? names[i] : "BUTTON_UNKNOWN";
}

constexpr const char* ledName(VQ4400LED led) {
    constexpr const char* names[kNamedLedCount] = {
        "LFO1_SQU",        "LFO1_SAW",    "LFO1_SIN",    "LFO1_TRI",   "FILTER_LPF", "FILTER_BPF", "FILTER_HPF",
        "FILTER_24DB_LPF", "OSC1_TRI",    "OSC1_SAW",    "OSC1_SQ",    "OSC1_NOISE", "OSC1_SYNC",  "OSC1_RING",
        "LFO2_SQU",        "LFO2_SAW",    "LFO2_SIN",    "LFO2_TRI",   "OSC2_TRI",   "OSC2_SAW",   "OSC2_SQ",
        "OSC2_NOISE",      "OSC2_SYNC",   "OSC2_RING",   "VP_DEST_1",  "VP_DEST_2",  "VP_DEST_3",  "VP_DEST_4",
        "VP_DEST_5",       "VP_DEST_6",   "VP_DEST_7",   "VP_DEST_8",  "ARP_UP",     "ARP_DOWN",   "ARP_ALT1",
        "ARP_ALT2",        "ARP_RANDOM",  "ARP_TRIGGER", "EG1_GATE",   "EG1_EG2",    "EG1_LFO1",   "EG1_LFO2",
        "EG2_GATE",        "EG2_EG1",     "EG2_LFO1",    "EG2_LFO2",   "MOD_WHEEL",  "MOD_AFTER",  "MOD_EG1",
        "MOD_EG2",         "MOD_LFO1",    "MOD_LFO2",    "MOD_VELO",   "MOD_KEY",    "EFF_CHORUS", "EFF_ENSEMBLE",
        "EFF_PHASER",      "EFF_FLANGER", "EFF_DELAY",   "EFF_REVERB",
    };
    const auto i = static_cast<unsigned>(led);
    return i < kNamedLedCount ? names[i] : "LED_UNKNOWN";
}

static_assert(sizeof(LEDColor) == 2);

}  // namespace VQ4400

// The mode of the serial panel-controller link as an int: 0 means no mode has been
// reported; any other value means a mode is active.
enum class PanelMode : int {
    None = 0,
};

// The panel window's settings file "thin_gui.ini": one key=value line per setting, read
// once when the window starts and written once when it closes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A source of an AUDIO IN socket: a capture device by name (empty: none) and its channel.
struct AudioInSource {
    std::string name;
    std::int32_t channel = 0;  // 0 left, 1 right, 2 the mean of left and right
    bool operator==(const AudioInSource&) const = default;
};

struct GuiSettings {
    std::string audio;          // chosen render endpoint
    std::string midi;           // chosen MIDI-in device
    std::string midi_out;       // chosen MIDI-out device
    float volume = 0.7f;        // the VOLUME pot, 0..1
    bool power_switch = true;   // VOLUME at its minimum switches the machine off
    std::int32_t boost_db = 0;  // output boost, 0..12 dB
    bool vector_panel = true;
    bool knob_follow = false;  // "Knobs show the program"
    AudioInSource in1_src;
    AudioInSource in2_src;
    float in1_level = 1.0f;
    float in2_level = 1.0f;
    bool in2_mic = false;
    bool dac20 = false;
    std::array<std::uint16_t, 32> knobs = filledKnobs();  // index mux x 8 + channel, 0..1023

    static constexpr std::array<std::uint16_t, 32> filledKnobs() {
        std::array<std::uint16_t, 32> k{};
        for (auto& v : k) v = 512;
        return k;
    }
    bool operator==(const GuiSettings&) const = default;
};

inline constexpr const char* kGuiSettingsFile = "thin_gui.ini";
// Lines longer than this are not settings anyone wrote; they are skipped.
inline constexpr std::size_t kGuiSettingsMaxLine = 1024;

// Reads "thin_gui.ini" in the current folder; defaults when it is missing.
GuiSettings loadGuiSettings();
// Writes "thin_gui.ini" in the current folder, replacing it as a whole.
void saveGuiSettings(const GuiSettings& settings);

// The same on any path. Values are read as the C library's atoi and atof read them (text that
// is no number gives 0; "5x" gives 5); boost_db is clamped to 0..12, each knob to 0..1023, an
// input channel outside 0..2 becomes 0; the levels are taken as read (their users clamp).
// Each knob of the list is read on its own. A value not taken as written gets a log line with
// its line number and what it was read as. A line that is too long or not key=value is
// skipped with a log line. Saving writes a temporary file and renames it over the old one,
// so a failed save leaves the old file; it returns false and logs why.
GuiSettings loadGuiSettingsFile(const std::string& path);
bool saveGuiSettingsFile(const std::string& path, const GuiSettings& settings);

// The file's text for a record, and a record from a file's text (starting from `base`).
std::string formatGuiSettings(const GuiSettings& settings);
GuiSettings parseGuiSettings(std::string_view text, GuiSettings base = {});

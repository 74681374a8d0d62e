// The plug-in's project state: a value tree of type "VQ4400R" holding the panel, the settings,
// the program library's path and the changed flash sectors. Building and reading the tree is
// pure work on bytes; the processor fills a PluginState from its members and applies what
// readPluginState gives back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pluginstate {

constexpr const char* kTreeType = "VQ4400R";
constexpr int kKnobCount = 32;
constexpr int kMaxBoostDb = 12;
// Widest editor the editor's resize limits allow; wider stored widths are cut to it.
constexpr int kMaxEditorWidth = 3840;

// Every value the state carries, as the processor holds it.
struct PluginState {
    std::array<uint16_t, kKnobCount> knobs{};  // row 0 columns 0 to 7, then rows 1, 2, 3
    double in1 = 1.0, in2 = 1.0, volume = 1.0;
    bool mic2 = false, dac20 = false;
    int editorW = 0, editorTab = 0;
    bool hostClock = true, transportMsgs = true, knobFollow = false, dspThread = false;
    bool sysexOut = true, powerSwitch = true;
    int boostDb = 0;
    std::string libraryPath;
    uint32_t flashMask = 0;           // 19 bits
    std::vector<uint8_t> flashImage;  // 1 MiB when flashMask is not 0
};

// The state chunk: the tree in stream form, properties in the order "v", "knobs", "in1",
// "in2", "volume", "mic2", "dac20", "editorW", "editorTab", "hostClock", "transportMsgs",
// "knobFollow", "dspThread", "sysexOut", "powerSwitch", "boostDb", "libraryPath", "flashMask"
// and, when the mask is not 0 and the image is 1 MiB, "flash" (the masked sectors compressed).
std::vector<uint8_t> writePluginState(const PluginState& state);

enum class ReadResult {
    ok,           // every value read; apply it
    unreadable,   // not a whole value tree (truncated or malformed data)
    wrongType,    // a tree of another type
    damagedFlash  // a flash mask whose compressed sectors do not decompress whole: everything
                  // else is read (out carries no flash); apply it with the flash left as it is
};

// What a chunk gives, to be applied over the current state.
struct LoadedState {
    // Knob j takes knobs[j] when present (tokens beyond the text's end leave knobs unchanged).
    std::array<std::optional<uint16_t>, kKnobCount> knobs;
    // Each value: the chunk's, or the default of a missing key. A level that is not a finite
    // number is rejected: the current value stays (nullopt), and it is named in rejected.
    std::optional<double> in1, in2, volume;
    bool mic2 = false, dac20 = false;
    int editorW = 0;    // cut to 0..kMaxEditorWidth
    int editorTab = 0;  // 0, 1 or 2; anything else reads as 0
    bool hostClock = true, transportMsgs = true, knobFollow = false, dspThread = false;
    std::optional<bool> sysexOut, powerSwitch;  // missing: the current value stays
    std::optional<int> boostDb;                 // missing: the current value stays
    std::string libraryPath;
    uint32_t flashMask = 0;
    // True when the chunk says what the flash is: a mask of 0 (no sectors of its own; the
    // image stays empty), or a mask with its sectors (flashImage is the decompressed 1 MiB
    // image, 0xFF outside the masked sectors). A mask without a "flash" property carries no
    // flash: the machine's flash is not changed.
    bool hasFlash = false;
    std::vector<uint8_t> flashImage;
    std::vector<std::string> rejected;  // keys whose values were refused
};

// Reads a chunk. ReadResult::ok and ReadResult::damagedFlash fill out; error says why a chunk
// was refused or its flash left out (for the log), and is empty for ok.
ReadResult readPluginState(const uint8_t* data, size_t size, LoadedState& out, std::string& error);

// The knob text: values joined with "," without spaces or leading zeros.
std::string knobsToText(const std::array<uint16_t, kKnobCount>& knobs);

}  // namespace pluginstate

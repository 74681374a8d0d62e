// The one-shot self-check modes: each ends the program right after its own work, before
// the ROM check, and none of them builds or boots a machine. Each prints its report and
// returns the exit code (0 pass, 1 fail, 2 input/output error). Where a mode has nothing of
// the emulator to check, its report says what it did not check rather than claiming a pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/emulator/program/program_context.h"

// ---- panel frames (--test-protocol) ----
// A5, n, the n bytes (command first), the sum of all bytes before it modulo 256.
std::vector<uint8_t> makeFrame(const std::vector<uint8_t>& body);
std::vector<uint8_t> makeLedFrame(uint8_t led, uint8_t on);
bool isValidFrame(const std::vector<uint8_t>& frame);

struct ProtocolTestResult {
    bool passed = false;
    std::string message;
};
ProtocolTestResult runProtocolTest();

// ---- MIDI smoke tests (--midi-smoke-test) ----
struct MidiSmokeResult {
    bool passed = false;
    std::string message;
    uint32_t startMs = 0;
    uint32_t endMs = 0;
    uint32_t durationMs = 0;
    uint32_t audioSamples = 0;
    bool timingPassed = false;
};
MidiSmokeResult runBasicMidiTest();
MidiSmokeResult runSysexTest();
MidiSmokeResult runMidiReplayTest(const std::string& file);
// A well-formed System Exclusive message: F0, data bytes below 0x80, F7.
bool isWellFormedSysex(const std::vector<uint8_t>& message);

// ---- snapshot round trip (--snapshot-validate) ----
struct SnapshotState {
    char name[16];
    uint8_t parameters[8];
    uint32_t audioHash;
    uint64_t timing;
    uint16_t values[8];
};
SnapshotState defaultSnapshotState();
std::vector<uint8_t> serializeSnapshotState(const SnapshotState& state);
SnapshotState readSnapshotState(const std::vector<uint8_t>& bytes);

struct SnapshotValidationResult {
    bool passed = false;
    bool lcdIdentical = false;
    bool parametersIdentical = false;
    bool audioHashIdentical = false;
    bool timingIdentical = false;
    uint32_t hashBefore = 0;
    uint32_t hashAfter = 0;
    uint32_t sizeBytes = 0;
    uint32_t saveMs = 0;
    uint32_t loadMs = 0;
    std::string details;
    std::vector<std::string> differences;
};
SnapshotValidationResult runSnapshotValidation();

// ---- the modes ----
int runScreenshotMode(const ProgramContext& context);
int runCrashNowMode(const ProgramContext& context);
int runTestProtocolMode();
int runListMidiMode();
int runMidiSmokeTestMode(const ProgramContext& context);
int runSnapshotValidateMode();
int runSnapshotCompareMode(const ProgramContext& context);
int runProfileMode(const ProgramContext& context);

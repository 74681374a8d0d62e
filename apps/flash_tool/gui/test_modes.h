// The flash tool's two modes without a window: the test mode (check, optional install of the
// flash-dump version, optional full read against named MIDI ports, reported in a log file)
// and the snapshot mode (the main component drawn into a PNG file).
#pragma once

#include <juce_core/juce_core.h>

// The token after the first token equal to name, unquoted; empty when name is missing or last.
juce::String optionValue(const juce::StringArray& tokens, const juce::String& name);
// The command line split at blanks, text in double quotes kept together.
juce::StringArray commandLineTokens(const juce::String& commandLine);

void runTestMode(const juce::String& commandLine);
void runSnapshotMode(const juce::String& commandLine);

// The flash tool's two modes without a window: the test mode (check, optional install of the
// flash-dump version, optional full read against named MIDI ports, reported in a log file)
// and the snapshot mode (the main component drawn into a PNG file). Each returns the
// program's exit code and says on `err` why a run failed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "apps/flash_tool/jobs/tool_command_line.h"

// The names of the host's MIDI inputs and outputs, in the system's order.
std::vector<std::string> midiInputNames();
std::vector<std::string> midiOutputNames();

int runTestMode(const vq4kipl::ToolCommand& command, std::ostream& err);
int runSnapshotMode(const vq4kipl::ToolCommand& command, std::ostream& err);

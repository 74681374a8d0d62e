// The soak test and panel timeline modes: one-shot modes that exercise the soak-test
// controller and the panel timeline without building or booting a machine. The soak test
// runs on simulated load figures and says so; the two exports feed a timeline with a short
// scripted run of panel activity and write its reports.
#pragma once

#include <cstdint>

#include "apps/emulator/program/program_context.h"

// The three simulated load figures: each call adds a random step to the stored value,
// keeps the unclamped sum and returns it clamped to the figure's range (compared as
// unsigned, so a sum below zero returns the top of the range).
class LoadWalker {
public:
    LoadWalker(int32_t start, int32_t stepSpan, uint32_t low, uint32_t high)
        : m_value(start), m_span(stepSpan), m_low(low), m_high(high) {}
    uint32_t next(int randomValue);
    int32_t stored() const { return m_value; }

private:
    int32_t m_value;
    int32_t m_span;  // the step is randomValue mod (2 x span + 1) - span
    uint32_t m_low, m_high;
};

int runSoakMode(const ProgramContext& context);
int runExportTimelineMode(const ProgramContext& context);
int runExportSequenceMode(const ProgramContext& context);

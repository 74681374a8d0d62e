#pragma once

// Thread naming, priorities and the real-time set-up of the DSP side's worker threads.

#include <string>

namespace dsp56k {
// Names the calling thread for debuggers and profilers (the kernel keeps the first 15
// bytes; the profiler hook, when one is present, gets the whole name).
void setCurrentThreadName(const std::string& name);

// Priority levels -2 (lowest), -1 (below normal), 0 (normal), 1 (above normal) and
// 2 (time critical). -2 .. 1 run in the normal time-sharing class at nice 10, 5, 0 and -5;
// 2 asks for the real-time FIFO class. Any other level returns false and changes nothing.
// A refused change (raising priority usually needs privileges) is logged as
// "Failed to set thread priority to <level>" with the level numbered -2, -1, 0, 1, 15,
// and returns false with the thread unchanged.
bool setCurrentThreadPriority(int priority);

// Best-effort real-time scheduling for an audio-critical thread (round-robin real-time
// class at a low real-time priority); a refusal is not an error and changes nothing.
void setCurrentThreadRealtime();

// Gives up the rest of the time slice.
void yieldThread();

// Raises SIGTRAP when a debugger (a tracer) is attached; does nothing otherwise, and never
// ends the process: while SIGTRAP has its default action a handler that ignores it is in
// place for the raise.
void debugBreakIfDebuggerPresent();
bool isDebuggerPresent();
}  // namespace dsp56k

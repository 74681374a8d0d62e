// The process-wide quiet-trace setting. While it is on, the per-instruction trace lines of
// the decoder and of the instruction handlers are neither formatted nor printed; error
// lines and lines that are printed always do not depend on it. The boot sequence sets it
// from the runner configuration's quiet-boot flag; it is off at program start.
#pragma once

namespace mcu {

namespace h8s_trace {

extern bool g_quiet;

// Read by every handler: inline, one load.
inline bool quiet() { return g_quiet; }
void setQuiet(bool on);

}  // namespace h8s_trace

}  // namespace mcu

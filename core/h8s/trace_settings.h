// The process-wide quiet-trace setting. While it is on, the per-instruction trace lines of
// the decoder and of the instruction handlers are neither formatted nor printed; error
// lines and lines that are printed always do not depend on it. The boot sequence sets it
// from the runner configuration's quiet-boot flag; it is off at program start.
#pragma once

namespace h8s_trace {

bool quiet();
void setQuiet(bool on);

}  // namespace h8s_trace

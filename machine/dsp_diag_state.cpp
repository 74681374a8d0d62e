/*
 * Holds the one process-wide diagnostics state, which callers share by reference.
 */
#include "machine/dsp_diag_state.h"

namespace {
DspProcessDiag g_processDiag;
}

DspProcessDiag& dspProcessDiag() { return g_processDiag; }

#include "core/h8s/diag/trace_settings.h"

namespace mcu {

namespace h8s_trace {

bool g_quiet = false;

void setQuiet(bool on) { g_quiet = on; }

}  // namespace h8s_trace

}  // namespace mcu

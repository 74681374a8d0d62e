/*
 * Keeps the flag private to this unit, behind two functions.
 */
#include "core/h8s/trace_settings.h"

namespace h8s_trace {
namespace {
bool g_quiet = false;
}

bool quiet() { return g_quiet; }
void setQuiet(bool on) { g_quiet = on; }

}  // namespace h8s_trace

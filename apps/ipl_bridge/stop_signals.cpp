/*
 * Turns a stop signal into a flag that the program polls, and gives that signal its default action
 * back.
 */
#include "apps/ipl_bridge/stop_signals.h"

#include <csignal>

namespace ipl_bridge {

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int sig) {
    g_stop = 1;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

}  // namespace

void installStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Without SA_RESTART, a blocking system call may return early with EINTR.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stopSignalled() { return g_stop != 0; }

// Resets the flag alone; a signal already caught keeps its default action until installStopSignals
// runs again.
void clearStopSignal() { g_stop = 0; }

}  // namespace ipl_bridge

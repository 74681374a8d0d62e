/*
 * Turns a stop signal into a flag that the running mode polls through consoleStopRequested.
 */
#include "machine/console_stop.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

void onStopSignal(int sig) {
    g_stopRequested = 1;
    // The next one ends the process as the signal normally would.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

}  // namespace

void installConsoleStopHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Without SA_RESTART, a blocking call that the signal interrupts can return EINTR, so its
    // caller gets to look at the flag.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool consoleStopRequested() { return g_stopRequested != 0; }

void resetConsoleStop() { g_stopRequested = 0; }

// Ending the bridge cleanly: the first SIGINT (Ctrl-C) or SIGTERM asks the run to stop, so
// that the bridge stops its machine the normal way and the changed flash is written to the
// work image once; a second one ends the process at once, as the signal normally would
// (the work image then holds the last complete write: every write replaces the file).
#pragma once

namespace ipl_bridge {

void installStopSignals();
bool stopSignalled();
// Forgets a stop request (tests).
void clearStopSignal();

}  // namespace ipl_bridge

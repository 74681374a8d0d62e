// Ending the console modes cleanly: the first SIGINT (Ctrl-C) or SIGTERM asks the running
// mode to stop, so that it stops its machine the normal way (the clock state and the
// changed flash are saved); a second one ends the process at once.
#pragma once

// Installs the handlers (again after a signal has reset them: tests of the programs' runs).
void installConsoleStopHandlers();
bool consoleStopRequested();
// Clears the request (tests).
void resetConsoleStop();

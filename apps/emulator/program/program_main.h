// The stand-alone program's entry: the machine folder, the command line, at most one
// one-shot mode, the ROM check, then the window, the headless run or the self test.
#pragma once

int programMain(int argc, const char* const* argv);

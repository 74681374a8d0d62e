// vq4400_emulator: the stand-alone program.
#include "apps/emulator/program/program_main.h"

int main(int argc, char** argv) { return programMain(argc, argv); }

#pragma once

// The peripheral interface is declared by the DSP core (dsp56k/core/peripheral_interface.h):
// the core routes its peripheral-range accesses through it and every set in this folder
// implements it. Code that names the interface through this folder keeps working.

#include "dsp56k/core/peripheral_interface.h"

// The plug-in's program library: the programs of a .syx file, and sending one of them into
// the running machine's edit buffer through the processor's program librarian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/emulator/library/program_librarian.h"
#include "apps/emulator/library/syx_format.h"

namespace vq4kplugin {

// The programs of a .syx file in file order (one per 40 dump, up to 128 per 4C or 50 dump).
// The file is read only when it is a regular file of at most the largest program file's size.
// False with "Cannot open <path>", "No VQ4400 programs in <file name>" or the reading error.
bool parseSyxPrograms(const std::string& path, std::vector<syx::Program>& programs, std::string& error);

// The instrument's 8-to-7-bit packing: groups of up to 7 bytes, each as a byte of the group's
// top bits followed by the bytes with bit 7 cleared.
std::vector<uint8_t> packSysex7Bit(const std::vector<uint8_t>& bytes);

// Sends one program (254 bytes) to the machine's edit buffer: F0 42 30 58 40, the packed
// program, F7, after asking the machine for its MIDI channel. False, sending nothing, while
// the librarian is busy or when the data is not 254 bytes.
bool sendLibraryProgram(ProgramLibrarian& librarian, const std::vector<uint8_t>& data, const std::string& name);

}  // namespace vq4kplugin

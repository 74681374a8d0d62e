#pragma once

// Listings of program memory with labels, callers and separators, and the static target of
// branches, jumps and calls.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "dsp56k/core/disassembler.h"
#include "dsp56k/core/instruction.h"

namespace dsp56k {
// getBranchTarget results that are no address
inline constexpr uint32_t BranchTargetNone = 0xffffffff;     // no branch, or no target named by the opcode
inline constexpr uint32_t BranchTargetDynamic = 0xff000000;  // the target depends on a register

// Static target of a branch, jump or call; addresses wrap at 24 bits.
uint32_t getBranchTarget(Instruction _inst, uint32_t _op, uint32_t _nextWord, uint32_t _pc);

// Writes the listing of _count program words (word i at address i) to _out. Two passes over
// the words: the first collects labels and callers, the second disassembles again and writes
// each line as it is complete, so memory does not grow with the number of words.
void writeDisassemblyListing(std::ostream& _out, Disassembler& _disasm, const uint32_t* _words, size_t _count);

// Writes the listing of the first _count words of P to the file at _path. _count is clamped
// to _pSize. The disassembler gets the names of _symbols (may be null) and then those that
// _registerNames adds (the peripheral sets' register names; may be empty). The file is written
// under a temporary name and renamed over _path when complete. False when it cannot be written.
bool saveAssembly(const std::string& _path, const uint32_t* _p, uint32_t _pSize, uint32_t _count,
                  const MemorySymbolTable* _symbols, const std::function<void(Disassembler&)>& _registerNames);
}  // namespace dsp56k

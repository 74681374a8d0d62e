#pragma once

// The records of a compiled block: what the analysis found (JitBlockInfo) and what the code
// cache keeps per block (JitBlockRuntimeData).

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <asmjit/core.h>

#include "dsp56k/core/register_mask.h"
#include "dsp56k/jit/jit_types.h"
#include "dsp56k/jit/loop_passes.h"

namespace dsp56k {
// Why a block ends.
enum JitBlockKind : uint32_t {
    BlockKindNone = 0,
    BlockKindCovered = 1,    // the next instruction overlaps a compiled block or is a hot entry
    BlockKindLimit = 2,      // end of P memory (or of a two-word vector)
    BlockKindVolatileP = 3,  // the next instruction lies on a self-modified P address
    BlockKindLoopRegs = 4,   // the last instruction writes LA or LC
    BlockKindBranch = 5,     // the last instruction is a branch or jump
    BlockKindReturn = 6,     // RTS or RTI
    BlockKindPWrite = 8,     // the last instruction writes P memory
    BlockKindLoopEnd = 9,    // the last instruction is the last of a DO-loop body
    BlockKindMaxInstructions = 10,
    BlockKindModeChange = 11,   // the last instruction changes the mode, or the next would use it
    BlockKindWait = 12,         // WAIT
    BlockKindInterpreted = 13,  // the last instruction has no translator and runs in the interpreter
    BlockKindUndecodable = 14,  // the next word is not an instruction
    BlockKindStackMove = 15,    // the last instruction moves SSH (a push or pop that may be a stack error)
    BlockKindRepeatCount = 16,  // the last instruction is a REP whose count is in a register
    // the block's one instruction ends a DO-loop body but would not end the loop in a block of
    // its own kind (a branch, a return, WAIT, a word that does not decode): it runs as
    // the interpreter's step, with the loop end
    BlockKindSteppedLoopEnd = 17,
};

enum JitBlockFlags : uint32_t {
    BlockFlagSrWrittenFirst = 0x1,
    BlockFlagModeChange = 0x2,
    BlockFlagStartsAfterDo = 0x4,
    BlockFlagForeverLoop = 0x8,
    BlockFlagBranchAtLoopEnd = 0x10,
    BlockFlagWritesLA = 0x20,
    BlockFlagMovedLoop = 0x40,
    // an instruction of the block has no translator or runs in the core's handler
    BlockFlagInterpretedInside = 0x80,
    // an instruction of the block is a REP or writes P memory
    BlockFlagRepOrPWrite = 0x100,
};

constexpr uint32_t g_noAddress = 0xFFFFFFFF;
constexpr uint32_t g_registerTarget = 0xFF000000;

struct JitBlockInfo {
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t pc = 0;
    uint32_t words = 0;
    uint32_t instructions = 0;
    RegisterMask registersRead = 0;
    RegisterMask registersWritten = 0;
    uint32_t branchTarget = g_noAddress;
    bool branchConditional = false;
    uint32_t loopStart = g_noAddress;
    uint32_t loopEnd = g_noAddress;
    uint32_t ccrRead = 0;
    uint32_t ccrWritten = 0;
    uint32_t ccrWrittenFirst = 0;

    void reset() { *this = JitBlockInfo{}; }
};

struct JitListingEntry {
    uint32_t pc = g_noAddress;
    uint32_t opcode = 0;
    uint32_t extensionWord = 0;
    uint32_t words = 0;
    uint32_t lines = 1;
    asmjit::Label begin;
    asmjit::Label end;
    uint64_t beginOffset = 0;
    uint64_t endOffset = 0;
    std::string text;
};

struct JitBlockRuntimeData {
    JitEntryFunc code = nullptr;
    uint32_t lastWords = 0;
    uint32_t lastOpcode = 0;
    uint32_t lastExtensionWord = 0;
    uint32_t instructionCount = 0;
    uint32_t cycleCount = 0;
    std::string text;
    uint32_t linkTarget = g_noAddress;
    uint32_t linkFallThrough = g_noAddress;
    uint64_t codeSize = 0;
    JitBlockInfo info;
    std::set<uint32_t> linkedFrom;
    bool storesPc = false;
    bool emitting = false;
    std::vector<JitListingEntry> listing;
    // the host code as text, kept only while listings are captured (diagnostics and tests)
    std::string hostListing;
    // the block's form with exits before its instructions (JitBlock::setWithExits), made when
    // it is first needed and destroyed with the block
    JitBlockRuntimeData* withExits = nullptr;
    // what the stretches of the block's loop passes work out their passes from (loop_passes.h)
    std::vector<std::unique_ptr<loopPasses::Plan>> loopPassPlans;

    void reset();
    void addLinkedFrom(uint32_t start) { linkedFrom.insert(start); }
    void resolveListing(JitEntryFunc codeAddress, asmjit::CodeHolder& code);
};
}  // namespace dsp56k

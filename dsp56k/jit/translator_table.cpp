/*
 * Builds the one table that maps an instruction to its translator: each family's registration
 * function writes its entries into a local table that is then returned. TranslatorTable::set
 * overwrites, so if two families claimed one instruction, the later call would win.
 */
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
TranslatorTable buildTranslatorTable() {
    TranslatorTable t;
    registerArithmeticTranslators(t);
    registerMoveTranslators(t);
    registerLoopTranslators(t);
    registerProgramControlTranslators(t);
    registerBranchTranslators(t);
    registerBitBranchTranslators(t);
    registerRepTranslators(t);
    registerConditionalTranslators(t);
    registerLogicTranslators(t);
    registerParallelMoveTranslators(t);
    registerLongMoveTranslators(t);
    registerMovecTranslators(t);
    registerMovepTranslators(t);
    registerBitOpTranslators(t);
    registerBitFieldTranslators(t);
    registerCompareTranslators(t);
    registerTransferTranslators(t);
    registerMultiplyTranslators(t);
    registerRoundingTranslators(t);
    registerShiftTranslators(t);
    registerDivideTranslators(t);
    return t;
}
}  // namespace

const TranslatorTable& translatorTable() {
    // Built on the first call; C++ makes concurrent first callers wait for that one build.
    static const TranslatorTable table = buildTranslatorTable();
    return table;
}
}  // namespace dsp56k

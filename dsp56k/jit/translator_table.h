#pragma once

// The dispatch table of the translators: one entry per Instruction (0-235). An entry without a
// translator means that the instruction runs in the interpreter (JitOps::op_Interpret, called
// from generated code, ending the block after it).
//
// Adding a family of translators: write tr_<family>.cpp with the JitOps::op_* members and one
// function register<Family>Translators(TranslatorTable&) that sets their entries, declare the
// function below and call it from buildTranslatorTable (translator_table.cpp).

#include <array>
#include <cstdint>

#include "dsp56k/core/instruction.h"
#include "dsp56k/jit/jit_ops.h"

namespace dsp56k {
constexpr uint32_t g_translatedInstructionCount = 236;

class TranslatorTable {
public:
    void set(Instruction inst, JitOps::Translator t) { m_entries[static_cast<size_t>(inst)] = t; }
    JitOps::Translator get(Instruction inst) const {
        const auto i = static_cast<size_t>(inst);
        return i < m_entries.size() ? m_entries[i] : nullptr;
    }
    // Instructions the Parts leave untranslated on purpose (they report and do nothing).
    void setNotImplemented(Instruction inst) {
        set(inst, &JitOps::errNotImplemented);
        m_notImplemented[static_cast<size_t>(inst)] = true;
    }
    bool isNotImplemented(Instruction inst) const {
        const auto i = static_cast<size_t>(inst);
        return i < m_notImplemented.size() && m_notImplemented[i];
    }

private:
    std::array<JitOps::Translator, g_translatedInstructionCount> m_entries{};
    std::array<bool, g_translatedInstructionCount> m_notImplemented{};
};

// The table, built once.
const TranslatorTable& translatorTable();

// One registration per family file.
void registerArithmeticTranslators(TranslatorTable& t);
void registerCompareTranslators(TranslatorTable& t);
void registerTransferTranslators(TranslatorTable& t);
void registerMultiplyTranslators(TranslatorTable& t);
void registerRoundingTranslators(TranslatorTable& t);
void registerDivideTranslators(TranslatorTable& t);
void registerShiftTranslators(TranslatorTable& t);
void registerMoveTranslators(TranslatorTable& t);
void registerLoopTranslators(TranslatorTable& t);
void registerProgramControlTranslators(TranslatorTable& t);
void registerBranchTranslators(TranslatorTable& t);
void registerBitBranchTranslators(TranslatorTable& t);
void registerRepTranslators(TranslatorTable& t);
void registerConditionalTranslators(TranslatorTable& t);
void registerLogicTranslators(TranslatorTable& t);
void registerParallelMoveTranslators(TranslatorTable& t);
void registerLongMoveTranslators(TranslatorTable& t);
void registerMovecTranslators(TranslatorTable& t);
void registerMovepTranslators(TranslatorTable& t);
void registerBitOpTranslators(TranslatorTable& t);
void registerBitFieldTranslators(TranslatorTable& t);
}  // namespace dsp56k

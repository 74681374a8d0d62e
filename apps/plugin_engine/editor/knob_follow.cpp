// Knob follow: the drawn knobs show the parameters of the program the instrument plays,
// except where the user has turned a knob since the program changed, and never over the knob
// the user is turning.
#include <cmath>

#include "apps/plugin_engine/editor/vq4k_editor.h"
#include "apps/plugin_engine/vq4k_processor.h"
#include "vpanel/program_knobs.h"

namespace vq4keditor {

namespace {

constexpr uint32_t kProgramAddress = 0x402E0E;  // the program being played, in the machine's RAM
constexpr int kTimbre2Led = 62;                 // row 5, column 2: the second timbre is selected
constexpr uint32_t kUserMoveMs = 300;           // a knob the user moved this recently is theirs

}  // namespace

bool Vq4kEditor::followKnobs() {
    uint16_t* const processorKnobs = &m_processor.knobs[0][0];
    if (!m_processor.knobFollow.load() || !m_processor.hasMachine()) {
        const bool changed = m_model.knobValues != processorKnobs;
        m_model.knobValues = processorKnobs;
        return changed;
    }

    uint8_t program[VPanel::kProgramSize];
    m_processor.readMachineRam(kProgramAddress, program, sizeof program);
    const bool timbre2 = m_ledLevels[kTimbre2Led] > 0.5f;
    uint16_t values[32] = {};
    bool valid[32] = {};
    VPanel::programToKnobs(program, timbre2, values, valid);

    const uint32_t now = clockMs();
    const bool recentMove = m_lastMovedKnob >= 0 && now - m_lastKnobMoveMs < kUserMoveMs;
    const bool busy = m_mouse.down || recentMove;

    uint64_t h = 0;
    h = h * 131 + (timbre2 ? 1 : 0);
    for (int i = 0; i < 12; ++i) h = h * 131 + program[i];
    if (h != m_programHash) {
        m_programHash = h;
        m_movedByUser.fill(false);
    }
    if (recentMove) m_movedByUser[static_cast<size_t>(m_lastMovedKnob)] = true;

    bool changed = false;
    for (int i = 0; i < 32; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (busy && i == m_lastMovedKnob) continue;
        const uint16_t v = valid[k] && !m_movedByUser[k] ? values[k] : processorKnobs[k];
        if (v != m_drawnKnobs[k]) {
            m_drawnKnobs[k] = v;
            changed = true;
        }
    }
    if (m_model.knobValues != m_drawnKnobs.data()) {
        m_model.knobValues = m_drawnKnobs.data();
        changed = true;
    }
    return changed;
}

}  // namespace vq4keditor

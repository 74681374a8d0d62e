// The runner's panel validation, its monitoring and the LCD observer the validation waits on.
#include "core/board/lcd_controller.h"
#include "machine/board_hooks.h"
#include "machine/lcd_observer.h"
#include "machine/log.h"
#include "machine/runner_validation_target.h"
#include "machine/steady_time.h"

namespace VQ4400 {

// Lets the panel validator drive the runner through an adapter: buttons and knobs go to the hooks,
// LCD text comes from the runner's mirrored lines, and boot progress and observer state are copied
// into plain structs on each call. The runner's own methods check that a validator exists before
// they use it. initLcdObserver sets up the shared observer whose state lcdObserver then reports.
bool Vq4kRunner::ValidationTarget::booted() const { return m_runner.isBooted(); }

void Vq4kRunner::ValidationTarget::pressButton(uint32_t n) { m_runner.m_hooks->pressButton(n); }

void Vq4kRunner::ValidationTarget::releaseButton(uint32_t n) { m_runner.m_hooks->releaseButton(n); }

void Vq4kRunner::ValidationTarget::setKnob(uint32_t channel, uint16_t value) {
    m_runner.m_hooks->setKnob(channel, value);
}

uint16_t Vq4kRunner::ValidationTarget::getKnob(uint32_t channel) const { return m_runner.m_hooks->knob(channel); }

std::string Vq4kRunner::ValidationTarget::getLcdLines() const { return m_runner.getLcdLines(); }

void Vq4kRunner::ValidationTarget::initLcdObserver(const std::vector<std::string>& patterns) {
    m_runner.initLcdObserver(patterns);
}

mcu::PanelValidationTarget::BootGates Vq4kRunner::ValidationTarget::bootGates() const {
    // One snapshot supplies all the gates. The flag order used here must match the one that
    // BootGates::lcdFlags fills in for logTwoSecondReport.
    const MachineStatusSnapshot s = m_runner.m_status.snapshot();
    BootGates g;
    g.sourceDetected = s.panelModeSeen != 0;
    g.fn = s.lcdBootFlags[0] != 0;
    g.on = s.lcdBootFlags[1] != 0;
    g.clr = s.lcdBootFlags[2] != 0;
    g.ent = s.lcdBootFlags[3] != 0;
    g.ddram = s.lcdBootFlags[4] != 0;
    return g;
}

mcu::PanelValidationTarget::Observer Vq4kRunner::ValidationTarget::lcdObserver() const {
    Observer o;
    // The leading :: is needed: inside this method the plain name would find the method itself.
    LcdObserver& obs = ::lcdObserver();
    o.matched = obs.isMatched();
    o.lastChangeMs = obs.lastCharacterMs();
    o.settleMs = obs.settleTimeout();
    return o;
}

// The text is passed as an argument, so a percent sign in it is not taken as a format.
void Vq4kRunner::ValidationTarget::logInfo(const std::string& line) { ::logInfo("%s", line.c_str()); }

void Vq4kRunner::ValidationTarget::logError(const std::string& line) { ::logError("%s", line.c_str()); }

std::vector<mcu::PanelTestResult> Vq4kRunner::runPanelValidation() {
    if (!m_validator) {
        ::logError("Panel validator not initialized");
        // An empty result means that no test ran, not that none failed.
        return {};
    }
    ::logInfo("Starting full panel I/O validation suite");
    return m_validator->runFullValidation();
}

void Vq4kRunner::startPanelMonitoring() {
    if (!m_validator) {
        ::logError("Panel validator not initialized");
        return;
    }
    m_validator->startMonitoring();
    log("[Runner] Panel I/O continuous monitoring started\n");
}

void Vq4kRunner::stopPanelMonitoring() {
    if (!m_validator) return;
    m_validator->stopMonitoring();
    log("[Runner] Panel I/O continuous monitoring stopped\n");
}

void Vq4kRunner::initLcdObserver(const std::vector<std::string>& patterns) {
    LcdObserver& obs = ::lcdObserver();
    obs.reset();
    obs.setPatterns(patterns);
    obs.setSettleTimeout(LcdObserver::kDefaultSettleMs);
    // The current text is fed in as if it had just been written, so a pattern already on the
    // display can match without a new write.
    if (mcu::LcdController* lcd = m_hooks->lcdController()) {
        const std::string l0 = lcd->getLine(0);
        const std::string l1 = lcd->getLine(1);
        for (int c = 0; c < 16; ++c) {
            obs.setAddress(static_cast<uint8_t>(c));
            obs.onCharacter(static_cast<uint8_t>(l0[c]));
        }
        for (int c = 0; c < 16; ++c) {
            // The second row starts at address 0x40, so its column 5 is 0x45.
            obs.setAddress(static_cast<uint8_t>(0x40 + c));
            obs.onCharacter(static_cast<uint8_t>(l1[c]));
        }
    }
    log("[Runner] LCD observer initialized with patterns and rewound from current DDRAM\n");
}

}  // namespace VQ4400

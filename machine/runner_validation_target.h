// The runner as the panel validation harness sees it (core/board/panel_validator.h): its
// panel caches, its copy of the LCD lines, the LCD observer, the boot flags of its status
// record, and the log ring for the harness's lines.
#pragma once

#include "core/board/panel_validator.h"
#include "machine/vq4k_runner.h"

namespace VQ4400 {

class Vq4kRunner::ValidationTarget : public mcu::PanelValidationTarget {
public:
    explicit ValidationTarget(Vq4kRunner& runner) : m_runner(runner) {}

    bool booted() const override;
    void pressButton(uint32_t n) override;
    void releaseButton(uint32_t n) override;
    void setKnob(uint32_t channel, uint16_t value) override;
    uint16_t getKnob(uint32_t channel) const override;
    std::string getLcdLines() const override;
    void initLcdObserver(const std::vector<std::string>& patterns) override;
    BootGates bootGates() const override;
    Observer lcdObserver() const override;
    void logInfo(const std::string& line) override;
    void logError(const std::string& line) override;

private:
    Vq4kRunner& m_runner;
};

}  // namespace VQ4400

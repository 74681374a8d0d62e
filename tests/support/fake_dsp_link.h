// A scripted stand-in for the DSP link: it records every call the MCU side makes (syncs,
// byte exchanges with the slave-select level, slave-select and reset-line changes) and
// answers exchanges from a list of reply bytes (0xFF once the list is used up). The host
// request comes from `hcsr` (the SHI control word the test sets); the catch-up is lazy and
// keeps the sample phase as a link with a DSP does.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "core/board/dsp_catch_up.h"
#include "core/board/dsp_link.h"

namespace vq4k_test {

class FakeDspLink : public mcu::DspLink {
public:
    enum class Kind { Sync, Spi, SlaveSelect, Reset };
    struct Event {
        Kind kind;
        uint8_t byte = 0;    // Spi: the byte on the line towards the DSP
        bool level = false;  // Spi, SlaveSelect: selected; Reset: line high
        uint64_t cycle = 0;  // MCU cycle counter when the call came (when a clock is given)
    };

    FakeDspLink() { catchUp_.allowLazy(true); }

    void sync() override {
        events.push_back({Kind::Sync, 0, false, now()});
        catchUp_.flush([this](uint32_t cycles, uint32_t clock) { catchUp_.passed(cycles, clock); });
    }
    uint8_t spiTransfer(uint8_t sent, bool slaveSelected) override {
        events.push_back({Kind::Spi, sent, slaveSelected, now()});
        if (onTransfer) onTransfer(sent);
        if (replies.empty()) return 0xFF;
        const uint8_t r = replies.front();
        replies.pop_front();
        return r;
    }
    void setSlaveSelect(bool selected) override { events.push_back({Kind::SlaveSelect, 0, selected, now()}); }
    void setReset(bool lineHigh) override {
        events.push_back({Kind::Reset, 0, lineHigh, now()});
        if (onReset) onReset(lineHigh);
    }

    mcu::DspHostRequest hostRequest() const override {
        return {built && (hcsr & 1u) && (hcsr & (3u << 7)) == (1u << 7), (hcsr & (1u << 19)) != 0};
    }
    void advance(uint32_t cycles, uint32_t clock) override {
        catchUp_.advance(cycles, clock, [this](uint32_t c, uint32_t clk) { catchUp_.passed(c, clk); });
    }
    mcu::DspCatchUpLimit catchUp() const override { return catchUp_.limit(); }

    std::vector<uint8_t> bytesSent() const {
        std::vector<uint8_t> out;
        for (const Event& e : events)
            if (e.kind == Kind::Spi) out.push_back(e.byte);
        return out;
    }
    std::vector<Event> linesAndBytes() const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind != Kind::Sync) out.push_back(e);
        return out;
    }
    // True when every call other than a sync comes right after a sync.
    bool everyCallAfterASync() const {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].kind != Kind::Sync && (i == 0 || events[i - 1].kind != Kind::Sync)) return false;
        return true;
    }

    bool built = true;  // a DSP stands behind the link
    uint32_t hcsr = 0;  // SHI control word: HEN bit 0, HRQE bits 8-7, RFF bit 19
    std::deque<uint8_t> replies;
    std::vector<Event> events;
    std::function<void(uint8_t)> onTransfer;
    std::function<void(bool)> onReset;
    const uint64_t* cycleSource = nullptr;

private:
    mcu::DspCatchUp catchUp_;
    uint64_t now() const { return cycleSource ? *cycleSource : 0; }
};

}  // namespace vq4k_test

// The machine's DSP link built on its own for tests: a boot ROM image of a few words (by
// default a jump to itself at P:$FF0000) in a folder of its own, the link built from it
// with its output captured, and a stand-in recompiler whose run can be made to fail or to
// wait for the test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/recompiler_link.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp56362_wrapper.h"
#include "tests/support/temp_dir.h"

namespace vq4k_test {

constexpr uint32_t kJmp = 0x0AF080;  // JMP xxxx, the target in the next word

// 768 bytes: word i in bytes 4i (bits 7-0) to 4i + 2, the fourth byte 0.
inline std::vector<uint8_t> bootRomBytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(768, 0);
    for (size_t i = 0; i < words.size() && i < 192; ++i)
        for (int b = 0; b < 3; ++b) bytes[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    return bytes;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A recompiler that runs nothing itself: it makes the DSP interpret, throws the code
// generator's error, or holds every run until the test lets it go (then the DSP's counter
// jumps to the target).
class StandInRecompiler final : public dsp56k::IRecompiler {
public:
    enum class Mode { Interpret, Throw, Hold };

    explicit StandInRecompiler(dsp56k::DSP& dsp, Mode mode) : m_dsp(dsp), m_mode(mode) { dsp.setRecompiler(this); }
    ~StandInRecompiler() override { m_dsp.setRecompiler(nullptr); }

    void notifyPMemWrite(uint32_t) override {}
    void setDspMode() override {}
    dsp56k::JitEntryFunc recreateStub() const override { return nullptr; }
    dsp56k::JitEntryFunc currentChainEntry(uint32_t) const override { return nullptr; }
    void execOne(uint32_t, dsp56k::JitEntryFunc) override {}
    void announceBlocks(dsp56k::DspDebugger&) override {}
    bool execUntilCycles(uint64_t target) override {
        ++runs;
        switch (m_mode) {
            case Mode::Interpret: return false;
            case Mode::Throw: throw std::runtime_error("DSP JIT: no more temporary registers left");
            case Mode::Hold: {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++held;
                m_wake.wait(lock, [&] { return m_released; });
                m_dsp.cycles = target;
                return true;
            }
        }
        return false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }

    std::atomic<uint64_t> runs{0};
    std::atomic<uint64_t> held{0};

private:
    dsp56k::DSP& m_dsp;
    Mode m_mode;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
};

class BuiltLink {
public:
    static std::vector<uint32_t> spinLoop() { return {kJmp, 0xFF0000}; }

    explicit BuiltLink(const std::vector<uint32_t>& words = spinLoop(), Dsp56362Wrapper::Options options = {},
                       const std::string& name = "boot-362.bin") {
        writeBytes(dir.file(name), bootRomBytes(words));
        options.bootRomFolder = dir.path();
        testing::internal::CaptureStdout();
        link = std::make_unique<Dsp56362Wrapper>(std::move(options));
        built = link->build(Dsp56362Wrapper::kExtalHz, Dsp56362Wrapper::kSampleRate);
        output = testing::internal::GetCapturedStdout();
    }
    ~BuiltLink() {
        testing::internal::CaptureStdout();
        link.reset();
        testing::internal::GetCapturedStdout();
    }

    // Output of f.
    template <class F>
    std::string captured(F&& f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    void release() {
        output += captured([&] { link->setReset(true); });
    }

    dsp56k::DSP& dsp() const { return *link->dsp(); }
    dsp56k::Peripherals56362& px() const { return *link->peripherals(); }
    uint32_t word(dsp56k::EMemArea area, uint32_t address) const { return link->memory()->get(area, address); }
    void setWord(dsp56k::EMemArea area, uint32_t address, uint32_t value) const {
        link->memory()->set(area, address, value);
    }

    TempDir dir;
    std::unique_ptr<Dsp56362Wrapper> link;
    bool built = false;
    std::string output;
};

// The options that make the link use a stand-in recompiler (kept in `made`).
inline Dsp56362Wrapper::Options standInRecompiler(StandInRecompiler::Mode mode, StandInRecompiler** made) {
    Dsp56362Wrapper::Options o;
    o.engine = DspEngine::Recompiler;
    o.recompiler = [mode, made](dsp56k::DSP& dsp) {
        auto r = std::make_unique<StandInRecompiler>(dsp, mode);
        *made = r.get();
        return std::unique_ptr<dsp56k::IRecompiler>(std::move(r));
    };
    return o;
}

}  // namespace vq4k_test

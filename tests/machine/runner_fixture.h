// Runners on our test images for the runner's tests: a machine folder of its own per test
// (support/test_images_folder.h, so that the clock and flash state the runner writes there
// start empty), the log lines collected, and an environment switch set for the scope of a
// test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machine/boot_gates.h"
#include "machine/lcd_text_model.h"
#include "machine/vq4k_runner.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_images_folder.h"

namespace vq4k_test {

using MachineFolder = TestImagesFolder;

// The log lines of one runner, safe to read while its threads write.
class LogLines {
public:
    void add(const char* text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text += text;
    }
    std::string text() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    bool has(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// A runner configuration for a machine folder: quiet boot, the folder's flash.bin.
inline VQ4400::Vq4kRunner::Config runnerConfig(const MachineFolder& folder) {
    VQ4400::Vq4kRunner::Config c;
    c.machineFolder = folder.path();
    c.romPath = "flash.bin";
    c.quietBoot = true;
    return c;
}

inline VQ4400::Vq4kRunner::Callbacks loggingCallbacks(LogLines& log) {
    VQ4400::Vq4kRunner::Callbacks cb;
    cb.logLine = [&log](const char* text) { log.add(text); };
    return cb;
}

// The process's LCD text model and boot flags as a fresh process has them.
inline void freshProcessState() {
    lcdTextModel().clear();
    BootGates::instance().reset();
}

}  // namespace vq4k_test

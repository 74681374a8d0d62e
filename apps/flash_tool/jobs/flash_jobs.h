// The flash tool's jobs: check the unit, install an image, read the whole flash. One job at
// a time runs on a worker thread and reports through log lines, the progress value and the
// flags that the window's enabling rule reads. Nothing here touches a window: the owner
// gives the log function (which may be called from the worker) and the transport.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apps/flash_tool/ipl/ipl_transport.h"

namespace vq4kipl {

class FlashJobs {
public:
    using LogFn = std::function<void(const std::string&)>;

    FlashJobs(Transport& transport, LogFn log);
    // Asks a running job to stop and waits for it.
    ~FlashJobs();
    FlashJobs(const FlashJobs&) = delete;
    FlashJobs& operator=(const FlashJobs&) = delete;

    // Runs job on the worker thread unless a job is busy (then it is dropped; false).
    bool startJob(std::function<void()> job);
    // Waits for the last job to end.
    void join();

    void checkUnitJob();
    void installJob(std::vector<uint8_t> image, std::string name);
    // path: the dump file's full path.
    void readFlashJob(std::string path);

    void requestStop() { m_stopRequested = true; }
    void clearUnitReady() { m_unitReady = false; }
    bool busy() const { return m_busy; }
    bool unitReady() const { return m_unitReady; }
    double progress() const { return m_progress; }
    // The progress callback of the jobs: sets the progress value, false once a stop is asked.
    ProgressFn progressCallback();

private:
    Transport& m_transport;
    LogFn m_log;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_unitReady{false};
    std::atomic<double> m_progress{0.0};
    std::thread m_worker;
};

// The outcome of choosing an update file: the images to keep (both empty when refused), the
// file label's text and the log line (empty when refused).
struct SystemFileChoice {
    std::vector<uint8_t> systemFile;
    std::vector<uint8_t> flashDumpImage;
    std::string labelText;
    std::string logLine;
};
SystemFileChoice chooseSystemFile(const std::vector<uint8_t>& fileBytes);

// Which controls may be used: the port choice, refresh, check and file choice (ports), the
// two install buttons, the read button and the stop button.
struct ControlStates {
    bool ports = false;
    bool install = false;
    bool restore = false;
    bool read = false;
    bool stop = false;
};
ControlStates enablingRule(bool riskAccepted, bool busy, bool unitReady, bool haveFlashDump, bool haveSystemFile);

// The text of the install confirmation box.
std::string installWarningText();
// "the flash-dump update" or "the original v1.07".
std::string installName(bool flashDump);

}  // namespace vq4kipl

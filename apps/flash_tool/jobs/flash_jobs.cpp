/*
 * Runs exchanges with the unit on one worker thread, which shares atomic flags and a progress
 * value with the owner. startJob() launches a job, and the install and the read poll the stop flag
 * through progressCallback(). A successful check sets the ready flag and a completed install
 * clears it, so enablingRule() asks for a new check between an install and a read. The functions
 * after the class members use none of this state.
 */
#include "apps/flash_tool/jobs/flash_jobs.h"

#include "apps/flash_tool/ipl/byte_file.h"
#include "apps/flash_tool/ipl/ipl_client.h"
#include "apps/flash_tool/ipl/ipl_messages.h"
#include "apps/flash_tool/ipl/sha1.h"
#include "apps/flash_tool/ipl/update_file.h"

namespace vq4kipl {

FlashJobs::FlashJobs(Transport& transport, LogFn log) : m_transport(transport), m_log(std::move(log)) {}

FlashJobs::~FlashJobs() {
    // Set before the wait so that an install or a read can end at its next progress call; a check
    // passes no callback and is simply waited for. The join is required, as destroying a joinable
    // std::thread ends the program.
    m_stopRequested = true;
    join();
}

bool FlashJobs::startJob(std::function<void()> job) {
    // Testing and setting m_busy are separate steps, so jobs must be started from one thread.
    if (m_busy) return false;
    // A finished worker is still joinable, and assigning a new thread over it would call
    // std::terminate.
    join();
    // Cleared before the thread starts, or a stop meant for the previous job would end this one.
    m_stopRequested = false;
    m_busy = true;
    m_progress = 0.0;
    m_worker = std::thread([this, job = std::move(job)] {
        job();
        m_busy = false;
    });
    return true;
}

void FlashJobs::join() {
    if (m_worker.joinable()) m_worker.join();
}

ProgressFn FlashJobs::progressCallback() {
    return [this](int done, int total, const std::string&) {
        m_progress = total > 0 ? static_cast<double>(done) / total : 0.0;
        return !m_stopRequested.load();
    };
}

void FlashJobs::checkUnitJob() {
    UnitVersions v;
    const IplResult r = queryUnit(m_transport, v);
    if (!r.ok) {
        m_log("Check: " + r.error);
        m_unitReady = false;
        return;
    }
    m_log("Unit in update mode: System " + versionText(v.system) + ", PCM " + versionText(v.pcm) + ", User " +
          versionText(v.user) + ".");
    if (v.system != 0x0107)
        m_log(
            "Note: the system is not v1.07 - the update mode of other versions was not analysed; v1.07 is what "
            "TAVI's last updater installs.");
    // Another system version also counts as ready; the note above does not block anything.
    m_unitReady = true;
}

void FlashJobs::installJob(std::vector<uint8_t> image, std::string name) {
    m_log("Installing " + name + "...");
    const IplResult r = installImage(m_transport, 0, image, progressCallback());
    if (!r.ok) {
        // The ready flag stays set after a failure, so the install can be repeated at once, as
        // installWarningText() tells the user to do.
        m_log("INSTALL FAILED: " + r.error);
        return;
    }
    m_unitReady = false;
    m_log("Done: " + name +
          " installed. Switch the unit off and on again in update mode (WRITE + TYPE) to read the flash.");
}

void FlashJobs::readFlashJob(std::string path) {
    m_log("Reading 1 MB ...");
    std::vector<uint8_t> data;
    const IplResult r = readMemory(m_transport, 0, kFlashSize, data, progressCallback(), 3);
    if (!r.ok) {
        m_log("READ FAILED: " + r.error);
        return;
    }
    if (!replaceFile(path, data)) {
        m_log("could not write " + path);
        return;
    }
    m_log("Saved " + path + "  SHA-1 " + sha1Hex(data.data(), data.size()));
    // Relies on a successful readMemory() having left at least 256 KB in data.
    const std::vector<uint8_t> system(data.begin(), data.begin() + kSystemAreaSize);
    if (isFlashDumpSystemArea(system))
        m_log("Check: the system area read back is exactly the flash-dump update - the read path is verified.");
    else
        m_log(
            "Check: the system area is not the flash-dump update as built here - read it a second time and compare "
            "before you rely on it.");
}

SystemFileChoice chooseSystemFile(const std::vector<uint8_t>& fileBytes) {
    SystemFileChoice c;
    std::vector<uint8_t> dump;
    std::string error;
    if (!buildFlashDumpVersion(fileBytes, dump, error)) {
        c.labelText = "refused: " + error;
        return c;
    }
    size_t differing = 0;
    // Both buffers have the same size, because the flash-dump version is a patched copy of the
    // file.
    for (size_t i = 0; i < dump.size(); ++i) differing += dump[i] != fileBytes[i];
    c.labelText =
        "TAVI v1.07 verified (SHA-1). Flash-dump version built: " + sha1Hex(dump.data(), dump.size()).substr(0, 12);
    c.logLine = "p662v107.sys verified; the flash-dump version differs in " + std::to_string(differing) +
                " bytes (IPL command 1 + copy count + checksum word).";
    c.systemFile = fileBytes;
    c.flashDumpImage = std::move(dump);
    return c;
}

ControlStates enablingRule(bool riskAccepted, bool busy, bool unitReady, bool haveFlashDump, bool haveSystemFile) {
    const bool ready = riskAccepted && !busy;
    ControlStates s;
    s.ports = ready;
    s.install = ready && unitReady && haveFlashDump;
    s.restore = ready && unitReady && haveSystemFile;
    s.read = ready && unitReady;
    // Depends on busy alone, so withdrawing the risk acceptance does not take away the means to
    // stop a running job.
    s.stop = busy;
    return s;
}

std::string installName(bool flashDump) { return flashDump ? "the flash-dump update" : "the original v1.07"; }

std::string installWarningText() {
    return "This rewrites the unit's system area (256 KB, about 2 minutes).\n"
           "\n"
           "- Do NOT switch the unit off and do not unplug MIDI until it says done.\n"
           "- Block 0 (the boot code) is written first; a power cut right then can make the unit unusable.\n"
           "- If anything fails: do NOT switch off - press the install button again (the whole update is repeated).\n"
           "\n"
           "Only for VQ4400 / VQ4400R - never VQ4400B / BR.";
}

}  // namespace vq4kipl

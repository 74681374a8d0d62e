/*
 * Runs one scripted session over an open transport: query the unit, then install and read as the
 * options ask. A failed query or an unusable update file ends the session at once, while a failed
 * install is recorded and the read still follows. Failures go through one lambda that logs the
 * line and fills the outcome returned at the end.
 */
#include "apps/flash_tool/jobs/test_session.h"

#include <chrono>
#include <cstdio>

#include "apps/flash_tool/ipl/byte_file.h"
#include "apps/flash_tool/ipl/ipl_client.h"
#include "apps/flash_tool/ipl/ipl_messages.h"
#include "apps/flash_tool/ipl/sha1.h"
#include "apps/flash_tool/ipl/update_file.h"
#include "apps/flash_tool/jobs/tool_command_line.h"

namespace vq4kipl {

namespace {

std::string elapsedText(double ms) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "  (%.1f s)", ms / 1000.0);
    return buf;
}

}  // namespace

TestSessionOutcome runTestSession(Transport& transport, const TestSessionOptions& options,
                                  const std::function<void(const std::string&)>& log, std::function<double()> nowMs) {
    if (!nowMs) {
        nowMs = [] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    TestSessionOutcome outcome;
    auto fail = [&](int code, const std::string& line) {
        log(line);
        // Filled just once: if the install and then the read fail, both lines are logged but the
        // outcome names the install. This needs the initial exitCode of 0 to equal kToolExitOk.
        if (outcome.exitCode == kToolExitOk) outcome = {code, line};
        return outcome;
    };
    UnitVersions v;
    const IplResult query = queryUnit(transport, v);
    if (!query.ok) return fail(kToolExitJobFailed, "version: " + query.error);
    log("version: S " + versionText(v.system) + " P " + versionText(v.pcm) + " U " + versionText(v.user));

    if (options.install) {
        std::vector<uint8_t> dump;
        std::string error;
        // The file's content needs no check of its own here: buildFlashDumpVersion() refuses a
        // wrong size or digest before the install sends anything.
        if (!buildFlashDumpVersion(readWholeFile(options.sysPath), dump, error))
            return fail(kToolExitJobFailed, "sys: " + error);
        const double start = nowMs();
        const IplResult r = installImage(transport, 0, dump, [&](int done, int total, const std::string&) {
            // Logs steps whose count is a multiple of 8, and returns true so that the install is
            // not asked to stop.
            if (done % 8 == 0) log("  block " + std::to_string(done) + "/" + std::to_string(total));
            return true;
        });
        const std::string line = "install: " + (r.ok ? std::string("OK") : r.error) + elapsedText(nowMs() - start);
        if (r.ok)
            log(line);
        else
            fail(kToolExitJobFailed, line);
    }

    if (!options.dumpPath.empty()) {
        std::vector<uint8_t> data;
        const double start = nowMs();
        const IplResult r = readMemory(
            transport, 0, kFlashSize, data,
            [&](int done, int total, const std::string&) {
                if (done % 1024 == 0) log("  read " + std::to_string(done) + "/" + std::to_string(total));
                return true;
            },
            3);
        // The time is taken before the file is written and hashed, so it covers the exchange
        // alone.
        const std::string line = "dump: " + (r.ok ? std::string("OK") : r.error) + elapsedText(nowMs() - start);
        if (!r.ok) {
            fail(kToolExitJobFailed, line);
        } else {
            log(line);
            // The result is held back until the digest line is logged, so the log still shows what
            // was read when the file could not be written.
            const bool written = replaceFile(options.dumpPath, data);
            const std::vector<uint8_t> system(data.begin(), data.begin() + kSystemAreaSize);
            log("sha1 " + sha1Hex(data.data(), data.size()) +
                (isFlashDumpSystemArea(system) ? "  system area = the flash-dump update"
                                               : "  system area is NOT the flash-dump update"));
            if (!written) fail(kToolExitRefused, "could not write " + options.dumpPath);
        }
    }
    return outcome;
}

}  // namespace vq4kipl

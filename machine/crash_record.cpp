/*
 * Gathers crash state through a set of callbacks into one fixed-layout record and stores its raw
 * bytes in a file named after the local time. The clock is read once, so the file name and the
 * record's time field describe the same second. A callback that is not set leaves its part of the
 * record zero.
 */
#include "machine/crash_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/board/file_replace.h"
#include "core/board/lcd_write_trace.h"

CrashRecordSources CrashRecordSources::processWide() {
    CrashRecordSources s;
    s.status = [] { return copyMachineStatus(machineStatus()); };
    s.lcd = [] { return lcdTextModel().snapshot(); };
    s.recentBytes = [](uint8_t(&bytes)[256], uint32_t& valid) {
        const std::vector<uint8_t> recent = mcu::recentLcdBytes();
        valid = static_cast<uint32_t>(recent.size() < 256 ? recent.size() : 256);
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (valid > 0) std::memcpy(bytes, recent.data(), valid);
    };
    s.logLines = &crashLogLines();
    s.statusText = [] { return machineStatus().statusText(); };
    return s;
}

void buildCrashRecord(CrashDumpRecord& record, int64_t now, const CrashRecordSources& sources) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    std::memcpy(record.tag, "VQ4KDMP", 8);
    record.version = CrashDumpRecord::kVersion;
    record.time = now;
    if (sources.status) {
        // The snapshot keeps the status text as its characters (and its length), so the
        // record never holds a process address in their place.
        const MachineStatusSnapshot status = sources.status();
        // A byte copy needs no alignment; the packed record promises none for its members.
        std::memcpy(static_cast<void*>(&record.status), &status, sizeof status);
    }
    if (sources.lcd) {
        const LcdSnapshot lcd = sources.lcd();
        std::memcpy(static_cast<void*>(&record.lcd), &lcd, sizeof lcd);
    }
    if (sources.recentBytes) {
        uint8_t bytes[256] = {};
        uint32_t valid = 0;
        sources.recentBytes(bytes, valid);
        // Limits both the stored count and the copy: a source reporting 300 gives 256, so the copy
        // stays inside the two arrays.
        if (valid > 256) valid = 256;
        record.recentByteCount = valid;
        std::memcpy(record.recentBytes, bytes, valid);
    }
    if (sources.logLines) {
        // The history is copied into an aligned buffer: the record's lines are not aligned.
        char lines[CrashLogLines::kLines][CrashLogLines::kLineBytes];
        // Both are 256 x 120 = 30,720 bytes. With the 31,344-byte record in writeCrashRecordFile
        // this takes about 62 KB of stack, nearly all of a 65,536-byte alternate signal stack.
        static_assert(sizeof lines == sizeof record.logLines);
        record.logLineCount = sources.logLines->copyTo(lines);
        std::memcpy(record.logLines, lines, sizeof lines);
    }
    record.size = CrashDumpRecord::kSize;
}

std::string crashFileName(const std::string& folder, const char* stem, const char* ext, const std::tm& t) {
    char name[256];
    std::snprintf(name, sizeof name, "%s%s%s_%04d%02d%02d_%02d%02d%02d.%s", folder.c_str(), folder.empty() ? "" : "/",
                  stem, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ext);
    return name;
}

bool localTime(std::time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }

bool writeCrashDump(const std::string& folder) { return writeCrashDump(folder, CrashRecordSources::processWide()); }

bool writeCrashRecordFile(const std::string& path, int64_t now, const CrashRecordSources& sources) {
    CrashDumpRecord record;
    buildCrashRecord(record, now, sources);
    // Clears any code left over from earlier calls, the sources included, so that it is not taken
    // for the cause of a failed write.
    errno = 0;
    return mcu::writeFileReplacing(path, &record, sizeof record);
}

bool writeCrashDump(const std::string& folder, const CrashRecordSources& sources, std::string* writtenPath) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localTime(now, local);
    const std::string path = crashFileName(folder, "crash", "bin", local);
    // Set before the write, so the caller learns the intended path even when the write fails.
    if (writtenPath) *writtenPath = path;
    return writeCrashRecordFile(path, static_cast<int64_t>(now), sources);
}

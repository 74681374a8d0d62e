// The crash state record: a fixed 31,344-byte little-endian file ("VQ4KDMP", version 2) with
// the machine status, the LCD contents, the recent LCD bytes and the last log lines, written
// into the crash-dump folder as crash_YYYYMMDD_HHMMSS.bin (local time) by the crash handler
// and on demand by the stand-alone program's crash-now mode.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <type_traits>

#include "core/shared/machine_status.h"
#include "machine/crash_log_lines.h"
#include "machine/lcd_text_model.h"

static_assert(std::endian::native == std::endian::little, "the crash record is stored as it lies in memory");

#pragma pack(push, 1)
struct CrashDumpRecord {
    static constexpr uint32_t kVersion = 2;
    static constexpr uint32_t kSize = 31344;

    char tag[8] = {};  // "VQ4KDMP" and a NUL
    uint32_t version = 0;
    int64_t time = 0;  // seconds since 1970-01-01 UTC when the record was built (not aligned)
    uint32_t size = 0;
    MachineStatusSnapshot status;  // its status text as characters, never a process address
    LcdSnapshot lcd;
    uint32_t recentByteCount = 0;  // valid bytes in recentBytes, 0 to 256
    uint8_t recentBytes[256] = {};
    uint32_t logLineCount = 0;  // 0 to 256
    char logLines[CrashLogLines::kLines][CrashLogLines::kLineBytes] = {};
};
#pragma pack(pop)

static_assert(std::is_standard_layout_v<CrashDumpRecord> && std::is_trivially_copyable_v<CrashDumpRecord>);
static_assert(sizeof(CrashDumpRecord) == CrashDumpRecord::kSize);
static_assert(offsetof(CrashDumpRecord, tag) == 0);
static_assert(offsetof(CrashDumpRecord, version) == 8);
static_assert(offsetof(CrashDumpRecord, time) == 12);
static_assert(offsetof(CrashDumpRecord, size) == 20);
static_assert(offsetof(CrashDumpRecord, status) == 24);
static_assert(offsetof(CrashDumpRecord, lcd) == 248);
static_assert(offsetof(CrashDumpRecord, recentByteCount) == 360);
static_assert(offsetof(CrashDumpRecord, recentBytes) == 364);
static_assert(offsetof(CrashDumpRecord, logLineCount) == 620);
static_assert(offsetof(CrashDumpRecord, logLines) == 624);
// The status text block and the LCD fields at their record offsets.
static_assert(offsetof(CrashDumpRecord, status) + offsetof(MachineStatusSnapshot, statusText) == 168);
static_assert(offsetof(CrashDumpRecord, lcd) + offsetof(LcdSnapshot, line2) == 265);
static_assert(offsetof(CrashDumpRecord, lcd) + offsetof(LcdSnapshot, displayOn) == 282);
static_assert(offsetof(CrashDumpRecord, lcd) + offsetof(LcdSnapshot, cursorOnLine2) == 288);
static_assert(offsetof(CrashDumpRecord, lcd) + offsetof(LcdSnapshot, cursorColumn) == 292);
static_assert(offsetof(CrashDumpRecord, lcd) + offsetof(LcdSnapshot, cgram) == 296);

// Where a record takes its parts from. The defaults are the process-wide status record, the
// process-wide LCD text model, the board's recent LCD byte ring and the crash log history.
struct CrashRecordSources {
    std::function<MachineStatusSnapshot()> status;
    std::function<LcdSnapshot()> lcd;
    // The recent bytes (oldest first, at most 256 used) and the count of bytes ever noted.
    std::function<void(uint8_t (&bytes)[256], uint32_t& valid)> recentBytes;
    const CrashLogLines* logLines = nullptr;
    // The whole status text (the record keeps its first 15 characters; the crash report all).
    std::function<std::string()> statusText;

    static CrashRecordSources processWide();
};

// An all-zero record filled from the sources, stamped with `now`.
void buildCrashRecord(CrashDumpRecord& record, int64_t now, const CrashRecordSources& sources);

// "<folder>/<stem>_YYYYMMDD_HHMMSS.<ext>" from the local time `local`, cut to 255
// characters; an empty folder names a file in the current folder.
std::string crashFileName(const std::string& folder, const char* stem, const char* ext, const std::tm& local);

// Writes a record into `folder` (which is not created) as crash_YYYYMMDD_HHMMSS.bin, through
// a temporary file that then replaces any older file of that name. True when it was written;
// false, with errno set, when it could not be.
bool writeCrashDump(const std::string& folder);
bool writeCrashDump(const std::string& folder, const CrashRecordSources& sources, std::string* writtenPath = nullptr);

// Builds a record stamped `now` and writes it to `path` through a temporary file; false,
// with errno set, when it could not be written.
bool writeCrashRecordFile(const std::string& path, int64_t now, const CrashRecordSources& sources);

// The local time of `t` (false when the C library cannot tell).
bool localTime(std::time_t t, std::tm& out);

/*
 * Ranks the I/O access counts held in the board's shared instruments object and prints the busiest
 * addresses. The sorting is done on a copy, so a report leaves the counts unchanged and can be
 * repeated.
 */
#include "machine/io_scan_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/board/io_instruments.h"

void setIoScan() { mcu::io_instruments::instruments().ioScanActive = true; }

bool ioScanOn() { return mcu::io_instruments::instruments().ioScanActive; }

int ioScanTopCount() {
    const char* v = std::getenv("VQ4K_IOTOP");
    const int n = v ? std::atoi(v) : 0;
    // Text such as "abc" gives 0 and so 12, while "5x" gives 5. The result is at least 1, which
    // the cast to size_t in the report relies on.
    return n < 1 ? 12 : n;
}

std::string ioScanReportText() {
    const int n = ioScanTopCount();
    std::vector<std::pair<uint32_t, uint64_t>> entries(mcu::io_instruments::instruments().ioScanCounts.begin(),
                                                       mcu::io_instruments::instruments().ioScanCounts.end());
    // Stable, so addresses with equal counts keep the order in which the container listed them.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    char line[128];
    std::snprintf(line, sizeof line, "[IO-SCAN] Top %d of %zu I/O addresses touched:\n", n, entries.size());
    std::string text = line;
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(n); ++i) {
        std::snprintf(line, sizeof line, "[IO] %02zu: 0x%06X  Total=%llu\n", i, entries[i].first,
                      static_cast<unsigned long long>(entries[i].second));
        text += line;
    }
    return text;
}

void ioScanReport() {
    const std::string text = ioScanReportText();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// The I/O address scanner's report: while the scan is on, the board's register space
// counts the accesses to each I/O address (core/board/io_instruments.h); the report lists
// the most used addresses. The runner's housekeeping prints it once, two seconds after boot.
#pragma once

#include <cstdint>
#include <string>

// Switches the scanner on (it stays on for the rest of the process).
void setIoScan();
bool ioScanOn();
// How many addresses the report lists: VQ4K_IOTOP read with atoi at each call; unset, 0,
// negative or not a number: 12.
int ioScanTopCount();
// "[IO-SCAN] Top <n> of <m> I/O addresses touched:" and one line per address, busiest first.
// The scanner counts accesses without telling reads from writes, so each line gives the
// total.
std::string ioScanReportText();
// The report on standard output.
void ioScanReport();

/*
 * Turns environment variables into one set of diagnostic switches. Small readers parse a flag, a
 * time, a time window or a list, and readDspDiagSwitches combines them, settles on a single run
 * loop and then derives the summary flags. dspDiagSwitches keeps the first result for the whole
 * process, whereas each call of readDspDiagSwitches reads the environment afresh.
 */
#include "machine/dsp_diag_switches.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/env_switches.h"

namespace {

// A switch whose value begins with '1'.
bool one(const char* name) { return machine_env::beginsWith(name, '1'); }

// "from:to" in seconds; false unless both parse.
bool window(const char* name, double& from, double& to) {
    const char* v = machine_env::value(name);
    // A value with only the first number, such as "5", gives false but has already set from to 5.
    return v && std::sscanf(v, "%lf:%lf", &from, &to) == 2;
}

// An unset variable leaves out at its default. Text that atof cannot read gives 0 and still counts
// as set.
bool seconds(const char* name, double& out) {
    const char* v = machine_env::value(name);
    if (!v) return false;
    out = std::atof(v);
    return true;
}

std::vector<DspDiagSwitches::Dump> dumpList(const char* list) {
    std::vector<DspDiagSwitches::Dump> out;
    for (const std::string& entry : commaList(list)) {
        DspDiagSwitches::Dump d{};
        char area = 0;
        unsigned address = 0, count = 0;
        // "1.5:Y:100:20" means at 1.5 s, Y memory, address 0x100, 0x20 = 32 words: the last two
        // fields are hexadecimal. An entry without all four fields, an empty one included, is
        // skipped.
        if (std::sscanf(entry.c_str(), "%lf:%c:%x:%x", &d.time, &area, &address, &count) != 4) continue;
        d.area = area;
        d.address = address;
        d.count = count;
        out.push_back(d);
    }
    return out;
}

}  // namespace

std::vector<std::string> commaList(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    const std::string text = list;
    // "a,,b" gives "a", "" and "b", and an empty text gives one empty entry, so callers must
    // expect empty strings.
    for (size_t at = 0;;) {
        const size_t end = text.find(',', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

DspDiagSwitches readDspDiagSwitches() {
    DspDiagSwitches s;
    s.dumps = dumpList(machine_env::value("VQ4K_DSPDUMP"));
    s.memCensus = seconds("VQ4K_DSPMEMCENSUS", s.memCensusAt);
    s.pcHist = window("VQ4K_DSPPCHIST", s.pcHistFrom, s.pcHistTo);

    if (const char* w = machine_env::value("VQ4K_DSPYWATCH")) {
        // Set before the other loops are considered, which is what lets the watch win over them
        // below.
        s.runLoop = DspDiagSwitches::RunLoop::YWatch;
        s.yWatchX = w[0] == 'X' || w[0] == 'x';
        // "X1F" watches X memory at 0x1F, while "1F" watches Y memory at the same address.
        s.yWatchAddress = static_cast<uint32_t>(std::strtoul(s.yWatchX ? w + 1 : w, nullptr, 16));
        seconds("VQ4K_DSPYWATCH_T", s.yWatchFrom);
    }
    if (const char* p = machine_env::value("VQ4K_DSPPCWATCH")) {
        s.pcWatch = true;
        s.pcWatchAddress = static_cast<uint32_t>(std::strtoul(p, nullptr, 16));
        seconds("VQ4K_DSPPCWATCH_T", s.pcWatchFrom);
        if (const char* n = machine_env::value("VQ4K_DSPPCWATCH_N"))
            s.pcWatchLines = static_cast<uint32_t>(std::strtoul(n, nullptr, 0));
    }
    const bool load = window("VQ4K_DSPLOAD", s.loadFrom, s.loadTo);
    // A bucket of zero, a negative one or unreadable text leaves the default, so the width stays
    // above zero.
    if (double b = 0; seconds("VQ4K_DSPLOAD_BUCKET", b) && b > 0) s.loadBucket = b;
    s.ringSwitch = one("VQ4K_DSPRING");
    // Only one loop can run: Load goes before Ring, and Ring before ExecLoop. ringSwitch keeps its
    // value even when Ring loses.
    if (s.runLoop == DspDiagSwitches::RunLoop::Default) {
        if (load)
            s.runLoop = DspDiagSwitches::RunLoop::Load;
        else if (s.ringSwitch)
            s.runLoop = DspDiagSwitches::RunLoop::Ring;
        else if (one("VQ4K_DSPEXECLOOP"))
            s.runLoop = DspDiagSwitches::RunLoop::ExecLoop;
    }

    s.intCount = one("VQ4K_INTCOUNT");

    s.shiTrace = seconds("VQ4K_SHITRACE", s.shiTraceFrom);
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0x10" is 16 and "010" is 8.
    if (const char* n = machine_env::value("VQ4K_SHITRACE_N"))
        s.shiTraceFrames = static_cast<uint32_t>(std::strtoul(n, nullptr, 0));
    s.shiTraceQuiet = one("VQ4K_SHITRACE_QUIET");

    s.d0Lat = one("VQ4K_D0LAT");
    s.d0Fail = seconds("VQ4K_D0FAIL", s.d0FailAt);
    s.d0Force = one("VQ4K_D0FORCE");

    if (const char* n = machine_env::value("VQ4K_IRQDLOG")) s.irqdLogLines = std::strtoull(n, nullptr, 10);
    s.irqdTime = one("VQ4K_IRQDTIME");
    s.isrBusy = one("VQ4K_ISRBUSY");
    s.fsPhaseLog = one("VQ4K_FSPHASELOG");

    // These two depend on fields filled above, so they must stay after the last of those reads.
    s.perCall = !s.dumps.empty() || s.memCensus;
    s.programId = s.d0Lat || s.d0Fail || s.d0Force;
    return s;
}

const DspDiagSwitches& dspDiagSwitches() {
    // The language runs this initialisation once, even if several threads make the first call
    // together.
    static const DspDiagSwitches switches = readDspDiagSwitches();
    return switches;
}

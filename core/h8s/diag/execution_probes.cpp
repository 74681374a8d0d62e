// The execution probes: SP trace, panel release, RAM watch, PC-cycle lines, the PC trace
// file, the E-register probe, the register watch and the loop watch of the slow path, and
// the boot probes of the step loop.
#include "core/h8s/diag/execution_probes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/h8s/execution_counters.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace mcu::h8s_probes {
namespace {

// Turns environment switches into console lines, or a binary file of PCs, about the H8S machine as
// it runs. The entry points near the end call the probes once per instruction; a probe reads its
// switch on its first call, keeps the result in the shared Probes object, and then filters by PC,
// cycle or line count before it prints. The parse flag is set before the switch is looked up, so
// an unset switch costs one test from then on. The H8S2350Emulator methods at the bottom feed in
// the machine's own PC, cut to 24 bits, and its instruction counters.
double secondsOf(uint64_t cycles) { return static_cast<double>(cycles) / H8S2350Emulator::kMcuClockHz; }
// A time of zero or less gives cycle 0, so a probe without a start time begins at once. The test
// also keeps a negative double from being cast to an unsigned type, which C++ leaves undefined.
uint64_t cyclesOf(double seconds) {
    return seconds <= 0 ? 0 : static_cast<uint64_t>(seconds * H8S2350Emulator::kMcuClockHz);
}

// Empty pieces are dropped: "a,,b" gives "a" and "b", and "a," gives just "a". The loop runs while
// at equals the size too, so a trailing comma ends through the break.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        if (end > at) out.push_back(text.substr(at, end - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return out;
}

bool onSwitch(const char* name) { return EnvSwitch(name).onUnlessZeroPrefix(); }

// ---------------------------------------------------------------------------- state

struct SpTrace {
    bool parsed = false;
    bool armed = false;
    uint32_t start = 0, end = 0;
    bool haveLast = false;
    uint32_t lastSp = 0;
    // lines counts the printed lines and movedLines those among them where SP had changed; the two
    // feed separate limits in spTraceProbe.
    uint32_t lines = 0, movedLines = 0;
};

struct RamWatchEntry {
    uint32_t address = 0;
    bool word = false;
    // False until the first scan, which makes that scan print each address once as a baseline.
    bool haveLast = false;
    uint32_t last = 0;
};

struct RamWatch {
    bool parsed = false;
    std::vector<RamWatchEntry> entries;
    uint32_t reports = 0;
    // Tells "never scanned" from a scan made at cycle 0, so the first call scans whatever the
    // cycle counter holds.
    bool scanned = false;
    uint64_t lastScan = 0;
};

struct PcCycle {
    bool parsed = false;
    // Kept apart from pc because 0 is a valid address to watch and can't stand for "off".
    bool armed = false;
    uint32_t pc = 0;
    uint32_t limit = 64;
    uint32_t lines = 0;
    uint64_t previous = 0;
    bool havePrevious = false;
};

struct PcTrace {
    bool opened = false;
    std::FILE* file = nullptr;
    // Counts trace records, one per instruction and four bytes each, in the same unit as limit.
    uint64_t written = 0;
    uint64_t limit = 0;
    uint64_t start = 0;
    bool startParsed = false;
};

struct EProbe {
    // Start values that differ from what the registers normally hold, so the first call prints a
    // line. It stays silent only if all three registers happen to contain exactly 0xDEAD.
    uint16_t e0 = 0xDEAD, e3 = 0xDEAD, e4 = 0xDEAD;
    uint32_t lines = 0;
};

struct RegWatch {
    bool parsed = false;
    std::vector<uint32_t> pcs;
    uint32_t limit = 200;
    uint32_t lines = 0;
    uint64_t start = 0;
};

struct LoopWatch {
    bool parsed = false;
    uint64_t from = 0;
    bool haveCondition = false;
    bool wholeRegister = true;
    int reg = 0;
    uint32_t value = 0;
    // Counts just the visits that pass both the start count and the register condition, so the
    // sampling in loopWatchProbe works on matching visits.
    uint64_t hits = 0;
};

struct BootProbes {
    // Visit counts per probe address that limit the output. sub10712 goes up on each visit because
    // its lines are picked by visit number; the others stop at their limit.
    uint32_t initLoopRts = 0, postInit = 0, sub10712 = 0, jsr10712 = 0, sub14532 = 0, exit44 = 0, isr4270 = 0, af82 = 0;
    // Indexed by (PC - 0x203A) / 4. The range test in runBootProbes lets through indexes 0 to 14,
    // so the array must stay larger than the highest one if that range grows.
    bool milestone[16] = {};
    bool milestone207A = false;
    bool bwaitEnter = false, bwaitExit = false;
};

struct Probes {
    SpTrace spTrace;
    bool panelReleased = false;
    RamWatch ramWatch;
    PcCycle pcCycle;
    PcTrace pcTrace;
    EProbe eProbe;
    RegWatch regWatch;
    LoopWatch loopWatch;
    BootProbes boot;
};

// The one instance is built on the first call and lives until the process ends. A second machine
// in the process therefore continues with the counters and one-shot flags the first one left.
Probes& probes() {
    static Probes p;
    return p;
}

// ---------------------------------------------------------------------------- trace probes

void spTraceProbe(H8S2350Emulator& cpu, uint32_t insnPc) {
    SpTrace& t = probes().spTrace;
    if (!t.parsed) {
        t.parsed = true;
        const EnvSwitch s("VQ4K_SPTRACE");
        if (!s.nonEmpty()) return;
        const std::string& v = s.value();
        t.start = static_cast<uint32_t>(parseSwitchNumber(v.c_str(), 16)) & 0xFFFFFF;
        // A lone address traces that one PC; with "1000-1FFF" the end is parsed from the character
        // after the dash.
        const size_t dash = v.find('-');
        t.end = dash == std::string::npos
                    ? t.start
                    : static_cast<uint32_t>(parseSwitchNumber(v.c_str() + dash + 1, 16)) & 0xFFFFFF;
        // A reversed range shrinks to its start: "2000-1000" traces only 0x2000.
        if (t.end < t.start) t.end = t.start;
        t.armed = true;
        std::printf("[SPTRACE] armed over PC 0x%06X-0x%06X (prints only when SP moves)\n", t.start, t.end);
    }
    // SP is sampled only inside the range, so "moved" compares with the previous visit in the
    // range and not with the previous instruction. A change made outside shows up at the next
    // visit inside.
    if (!t.armed || insnPc < t.start || insnPc > t.end) return;
    const uint32_t s = cpu.getSP24();
    const bool moved = !t.haveLast || s != t.lastSp;
    t.haveLast = true;
    t.lastSp = s;
    // The first 2500 visits print whether SP moved or not. After that only moves print, until
    // movedLines reaches 4000, and moves among the first 2500 count toward it: with 1000 moves
    // there, 3000 more can follow.
    if (t.lines < 2500 || (moved && t.movedLines < 4000)) {
        std::printf("[SPTRACE] pc=0x%06X sp=0x%06X%s\n", insnPc, s, moved ? "  <-- SP MOVED" : "");
        ++t.lines;
        if (moved) ++t.movedLines;
    }
}

void panelReleaseProbe(H8S2350Emulator& cpu, uint32_t insnPc) {
    // The PC is compared first, so nearly all instructions leave after one integer test. The
    // panelReleased flag makes the release happen once per process; inputs set later are not
    // released again.
    if (insnPc != 0x000CA0 || !panelReleaseEnabled() || probes().panelReleased) return;
    probes().panelReleased = true;
    for (uint32_t row = 0; row < PanelInputs::kRows; ++row)
        for (uint32_t column = 0; column < PanelInputs::kColumns; ++column) cpu.setSwitchInput(row, column, false);
    std::printf(
        "[PANELRELEASE] DIAGNOSTIC: every panel column released to 0xFF on entry to the classifier 0x000CA0 "
        "(R2 - experiment: no switch reads as held from here on)\n");
}

void ramWatchProbe(H8S2350Emulator& cpu) {
    RamWatch& w = probes().ramWatch;
    if (!w.parsed) {
        w.parsed = true;
        const EnvSwitch s("VQ4K_RAMWATCH");
        if (!s.nonEmpty()) return;
        for (const std::string& item : splitList(s.value())) {
            // An item is a letter, a colon and a hex address, as in "w:FFF606,b:FFF404". Only 'w'
            // selects a word; another letter gives a byte. Items that are too short or lack the
            // colon in second place are skipped.
            if (item.size() < 3 || item[1] != ':') continue;
            RamWatchEntry e;
            e.word = item[0] == 'w';
            e.address = static_cast<uint32_t>(parseSwitchNumber(item.c_str() + 2, 16)) & 0xFFFFFF;
            w.entries.push_back(e);
        }
        std::printf("[RAMWATCH] %zu addresses\n", w.entries.size());
    }
    // reports counts printed lines, not changed addresses, so a line with several changes uses up
    // one of the 20000.
    if (w.entries.empty() || w.reports >= 20000) return;
    const uint64_t now = cpu.getCycles();
    // Scans are at least 1000 cycles apart, which keeps the memory reads off most instructions. A
    // value that changes and changes back between two scans goes unnoticed.
    if (w.scanned && now - w.lastScan < 1000) return;
    w.scanned = true;
    w.lastScan = now;
    std::string changes;
    for (RamWatchEntry& e : w.entries) {
        uint32_t v = cpu.fetchByte(e.address);
        // Words are big-endian, as the CPU stores them: bytes 12 34 read as 0x1234. The second
        // address wraps within 24 bits, so a word at 0xFFFFFF takes its low byte from address 0.
        if (e.word) v = (v << 8) | cpu.fetchByte((e.address + 1) & 0xFFFFFF);
        if (e.haveLast && e.last == v) continue;
        e.haveLast = true;
        e.last = v;
        char part[32];
        std::snprintf(part, sizeof part, " %06X=%0*X", e.address, e.word ? 4 : 2, v);
        changes += part;
    }
    // Changes found by one scan share a line and its time stamp, which is the time of the scan and
    // not of the write.
    if (!changes.empty()) {
        std::printf("[RAMWATCH] t=%.4f%s\n", secondsOf(now), changes.c_str());
        ++w.reports;
    }
}

void pcCycleProbe(H8S2350Emulator& cpu, uint32_t insnPc) {
    PcCycle& p = probes().pcCycle;
    if (!p.parsed) {
        p.parsed = true;
        const EnvSwitch s("VQ4K_PCCYC");
        if (!s.nonEmpty()) return;
        p.armed = true;
        p.pc = static_cast<uint32_t>(parseSwitchNumber(s.value().c_str(), 16)) & 0xFFFFFF;
        // The form is PC:lines, with the PC in hex and the line count in decimal, so "10712:20"
        // stops after 20 lines. Without a colon the limit stays at 64.
        const size_t colon = s.value().find(':');
        if (colon != std::string::npos)
            p.limit = static_cast<uint32_t>(parseSwitchNumber(s.value().c_str() + colon + 1, 10));
    }
    if (!p.armed || insnPc != p.pc || p.lines >= p.limit) return;
    const uint64_t now = cpu.getCycles();
    // The bracketed number is the distance in cycles from the previous visit. The first line has
    // nothing to compare with and shows +0.
    std::printf("[PCCYC] %06X cycle %llu (+%llu)\n", insnPc, static_cast<unsigned long long>(now),
                static_cast<unsigned long long>(p.havePrevious ? now - p.previous : 0));
    p.previous = now;
    p.havePrevious = true;
    ++p.lines;
}

void pcTraceProbe(H8S2350Emulator& cpu, uint32_t insnPc) {
    // Opening the file is what arms this probe; the limit and start time are read only once there
    // is a file.
    std::FILE* f = pcTraceFile();
    if (!f) return;
    PcTrace& t = probes().pcTrace;
    if (!t.startParsed) {
        t.startParsed = true;
        t.limit = pcTraceLimit();
        t.start = cyclesOf(EnvSwitch("VQ4K_PCTRACE_FROM").seconds(0));
    }
    // Instructions before the start time are neither written nor counted, so the limit covers
    // records from the start time on.
    if (cpu.getCycles() < t.start || t.written >= t.limit) return;
    // Shifts fix the byte order to little-endian on any host: PC 0x010712 is written as 12 07 01
    // 00. A reader of the file depends on this layout.
    const uint8_t word[4] = {static_cast<uint8_t>(insnPc), static_cast<uint8_t>(insnPc >> 8),
                             static_cast<uint8_t>(insnPc >> 16), static_cast<uint8_t>(insnPc >> 24)};
    std::fwrite(word, 1, sizeof word, f);
    ++t.written;
    // True exactly once, because the test above returns for later calls. The flush pushes out what
    // stdio still buffers, so the full trace is on disk while the machine keeps running.
    if (t.written == t.limit) {
        std::fflush(f);
        std::printf("[PCTRACE] reached limit %llu\n", static_cast<unsigned long long>(t.limit));
    }
}

void eProbe(H8S2350Emulator& cpu) {
    if (!eProbeEnabled()) return;
    EProbe& p = probes().eProbe;
    const uint16_t e0 = cpu.e[0], e3 = cpu.e[3], e4 = cpu.e[4];
    if (e0 == p.e0 && e3 == p.e3 && e4 == p.e4) return;
    if (p.lines < 60) {
        std::printf("[EPROBE] #%u pc=%06X E0=%04X E3=%04X E4=%04X\n", p.lines, cpu.instructionStartPC, e0, e3, e4);
        ++p.lines;
    }
    // Updated on each change, even after the 60 lines are used up; only the printing stops.
    p.e0 = e0;
    p.e3 = e3;
    p.e4 = e4;
}

void printRegisters(const char* head, H8S2350Emulator& cpu) {
    // The SP column is ER7 at its full 32 bits, while other probes print the 24-bit value from
    // getSP24.
    std::printf("%s ER0=%08X ER1=%08X ER2=%08X ER3=%08X ER4=%08X ER5=%08X ER6=%08X SP=%08X CCR=%02X\n", head, cpu.er[0],
                cpu.er[1], cpu.er[2], cpu.er[3], cpu.er[4], cpu.er[5], cpu.er[6], cpu.er[7], cpu.ccr & 0xFF);
}

void regWatchProbe(H8S2350Emulator& cpu, uint32_t insnPc) {
    RegWatch& w = probes().regWatch;
    if (!w.parsed) {
        w.parsed = true;
        const EnvSwitch s("VQ4K_REGWATCH");
        if (!s.nonEmpty()) return;
        std::string list = s.value();
        // The line limit follows a colon after the whole list: "10712,AF82:50" watches two PCs for
        // 50 lines in total. It has to be read before resize cuts it off, and the cut keeps ":50"
        // out of the last address.
        const size_t colon = list.find(':');
        if (colon != std::string::npos) {
            w.limit = static_cast<uint32_t>(parseSwitchNumber(list.c_str() + colon + 1, 0));
            list.resize(colon);
        }
        for (const std::string& item : splitList(list))
            w.pcs.push_back(static_cast<uint32_t>(parseSwitchNumber(item.c_str(), 16)) & 0xFFFFFF);
        w.start = cyclesOf(EnvSwitch("VQ4K_REGWATCH_T").seconds(0));
    }
    // The cheap tests come first, so the PC list is searched only while a line could still be
    // printed.
    if (w.pcs.empty() || w.lines >= w.limit || cpu.getCycles() < w.start) return;
    bool listed = false;
    for (uint32_t p : w.pcs) listed = listed || p == insnPc;
    if (!listed) return;
    char head[64];
    std::snprintf(head, sizeof head, "[REGWATCH] t=%.6f pc=0x%06X", secondsOf(cpu.getCycles()), insnPc);
    printRegisters(head, cpu);
    ++w.lines;
}

void loopWatchProbe(H8S2350Emulator& cpu, uint32_t insnPc, uint64_t instructionsExecuted) {
    // 0 means off, so address 0 itself can't be watched.
    const uint32_t watched = loopWatchPc();
    if (watched == 0) return;
    LoopWatch& w = probes().loopWatch;
    if (!w.parsed) {
        w.parsed = true;
        // The start point is a number of executed instructions, unlike the start times of the PC
        // trace and the register watch, which are in seconds.
        w.from = EnvSwitch("VQ4K_LOOPWATCH_FROM").number(0, 0);
        const EnvSwitch c("VQ4K_LOOPWATCH_IF");
        if (c.nonEmpty()) {
            const std::string& v = c.value();
            size_t at = 0;
            bool whole = false;
            // The condition reads "ER3=5" or "R3=5", in either letter case. A leading E compares
            // all 32 bits and moves the register letter to index 1.
            if (v.size() > 1 && std::toupper(static_cast<unsigned char>(v[0])) == 'E') {
                whole = true;
                at = 1;
            }
            const size_t eq = v.find('=');
            // The '=' must follow the single digit directly: in "ER3=5" at is 1 and eq is 3. Text
            // of another form leaves haveCondition false, and then each visit to the PC counts as
            // a hit.
            if (at < v.size() && std::toupper(static_cast<unsigned char>(v[at])) == 'R' && eq != std::string::npos &&
                eq == at + 2 && v[at + 1] >= '0' && v[at + 1] <= '7') {
                w.haveCondition = true;
                w.wholeRegister = whole;
                w.reg = v[at + 1] - '0';
                w.value = static_cast<uint32_t>(parseSwitchNumber(v.c_str() + eq + 1, 0));
                std::printf("[LOOPWATCH] only when %s%d == 0x%X\n", whole ? "ER" : "R", w.reg, w.value);
            }
        }
    }
    if (insnPc != watched || instructionsExecuted < w.from) return;
    if (w.haveCondition) {
        // R3 stands for the low 16 bits of ER3: with ER3 = 0x00120005, "R3=5" matches and "ER3=5"
        // does not.
        const uint32_t have = w.wholeRegister ? cpu.er[w.reg] : (cpu.er[w.reg] & 0xFFFF);
        if (have != w.value) return;
    }
    // k is the count before this hit, so it starts at 0. Hit 0 dumps the PC ring, and hit 1 dumps
    // it again when a condition is set. Registers print for k 0 to 23, then at 200000, 400000 and
    // so on.
    const uint64_t k = w.hits++;
    if (k == 0) cpu.dumpPcRing("LOOPWATCH sample");
    if (k == 1 && w.haveCondition) cpu.dumpPcRing("LOOPWATCH conditional");
    if (k < 24 || k % 200000 == 0) {
        char head[64];
        std::snprintf(head, sizeof head, "[LOOPWATCH] #%llu pc=0x%06X", static_cast<unsigned long long>(k), insnPc);
        printRegisters(head, cpu);
    }
}

// ---------------------------------------------------------------------------- boot probes

uint8_t byteAt(H8S2350Emulator& c, uint32_t a) { return c.fetchByte(a & 0xFFFFFF); }
// Big-endian like the CPU. byteAt masks each address, so a read that runs past 0xFFFFFF continues
// at 0; longAt inherits this.
uint16_t wordAt(H8S2350Emulator& c, uint32_t a) {
    return static_cast<uint16_t>((byteAt(c, a) << 8) | byteAt(c, a + 1));
}
uint32_t longAt(H8S2350Emulator& c, uint32_t a) {
    return (static_cast<uint32_t>(wordAt(c, a)) << 16) | wordAt(c, a + 2);
}
// The stacked entry takes four bytes, but only the last three are address. The byte at s is
// skipped: 00 01 07 12 gives 0x010712.
uint32_t returnAddressAt(H8S2350Emulator& c, uint32_t s) {
    return (static_cast<uint32_t>(byteAt(c, s + 1)) << 16) | (static_cast<uint32_t>(byteAt(c, s + 2)) << 8) |
           byteAt(c, s + 3);
}

}  // namespace

// ---------------------------------------------------------------------------- getters

uint32_t loopWatchPc() {
    static const uint32_t pc = [] {
        const EnvSwitch s("VQ4K_LOOPWATCH");
        if (!s.nonEmpty()) return 0u;
        const uint32_t v = static_cast<uint32_t>(s.number(0, 0)) & 0xFFFFFF;
        std::printf("[LOOPWATCH] armed at PC 0x%06X (first 24 visits, then every 200000)\n", v);
        return v;
    }();
    return pc;
}

bool panelReleaseEnabled() {
    static const bool on = onSwitch("VQ4K_PANELRELEASE");
    return on;
}

bool eProbeEnabled() {
    static const bool on = onSwitch("VQ4K_EPROBE");
    return on;
}

std::FILE* pcTraceFile() {
    // The lambda runs on the first call only, so the file is truncated once, and a failed open is
    // reported once and not retried.
    static std::FILE* const file = []() -> std::FILE* {
        const EnvSwitch s("VQ4K_PCTRACE");
        if (!s.nonEmpty()) return nullptr;
        const char* path = s.value().c_str();
        // The trace replaces a regular file at the path (or makes one); it never writes through
        // a symbolic link or into a device, pipe or folder that happens to carry the name.
        struct stat st {};
        std::FILE* f = nullptr;
        // lstat looks at the link itself where stat would look at its target. If lstat fails,
        // usually because nothing exists there yet, open decides and can create the file.
        if (::lstat(path, &st) != 0 || S_ISREG(st.st_mode)) {
            // O_NOFOLLOW makes open fail if the last part of the path is a link, including one
            // that appeared after the lstat call.
            const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) {
                f = ::fdopen(fd, "wb");
                // After a successful fdopen the stream owns the descriptor; when fdopen fails it
                // is still ours and has to be closed here.
                if (!f) ::close(fd);
            }
        }
        if (f)
            std::printf("[PCTRACE] writing PCs to %s\n", path);
        else
            std::printf("[PCTRACE] could NOT open %s\n", path);
        return f;
    }();
    return file;
}

uint64_t pcTraceLimit() {
    static const uint64_t limit = [] {
        const uint64_t n = EnvSwitch("VQ4K_PCTRACE_N").number(0, 0);
        // The default of 5,000,000 records makes a file of at most 20,000,000 bytes.
        return n == 0 ? uint64_t{5000000} : n;
    }();
    return limit;
}

bool traceSwitchSet() {
    // A new trace probe needs its switch in this list, or the entry points below won't call it.
    // The E probe goes through onSwitch, so setting it to "0" doesn't turn the trace path on.
    static const bool on = EnvSwitch("VQ4K_SPTRACE").nonEmpty() || EnvSwitch("VQ4K_RAMWATCH").nonEmpty() ||
                           EnvSwitch("VQ4K_PCTRACE").nonEmpty() || EnvSwitch("VQ4K_PCCYC").nonEmpty() ||
                           onSwitch("VQ4K_EPROBE") || EnvSwitch("VQ4K_REGWATCH").nonEmpty() ||
                           EnvSwitch("VQ4K_LOOPWATCH").nonEmpty();
    return on;
}

// ---------------------------------------------------------------------------- entry points

void runTraceProbesBeforeDecode(H8S2350Emulator& cpu, uint32_t insnPc) {
    if (traceSwitchSet()) spTraceProbe(cpu, insnPc);
    // Called outside the traceSwitchSet test because its own switch isn't in that list; it checks
    // panelReleaseEnabled itself.
    panelReleaseProbe(cpu, insnPc);
}

void runTraceProbesAfterCount(H8S2350Emulator& cpu, uint32_t insnPc, uint64_t instructionsExecuted) {
    if (!traceSwitchSet()) return;
    ramWatchProbe(cpu);
    pcCycleProbe(cpu, insnPc);
    pcTraceProbe(cpu, insnPc);
    eProbe(cpu);
    regWatchProbe(cpu, insnPc);
    loopWatchProbe(cpu, insnPc, instructionsExecuted);
}

void runTraceProbes(H8S2350Emulator& cpu, uint32_t insnPc, uint64_t instructionsExecuted) {
    runTraceProbesBeforeDecode(cpu, insnPc);
    runTraceProbesAfterCount(cpu, insnPc, instructionsExecuted);
}

void runBootProbes(H8S2350Emulator& c, uint32_t n) {
    BootProbes& b = probes().boot;
    const uint32_t at = c.instructionStartPC & 0xFFFFFF;
    const uint32_t s = c.getSP24();

    // These three addresses have no line limit and print on every visit. The shift isolates bit 1:
    // a byte of 0x02 gives bit1=1.
    if (at == 0x00207A || at == 0x0206E8 || at == 0x02072C) {
        const uint8_t v = byteAt(c, 0xFFF404);
        std::printf("[FFF404-BCLR1] PC=0x%06X FFF404=0x%02X bit1=%d\n", at, v, (v >> 1) & 1);
    }
    // Covers the fifteen addresses from 0x203A to 0x2072 in steps of four, each reported once. PC
    // 0x204A, for example, is index 4. The switch below runs as well, so 0x204A can print two
    // lines on one visit.
    if (at >= 0x00203A && at <= 0x00203A + 4 * 14 && (at - 0x00203A) % 4 == 0) {
        bool& once = b.milestone[(at - 0x00203A) / 4];
        if (!once) {
            once = true;
            std::printf("[MILESTONE] PC=0x%05X reached at opcode#%u\n", at, n);
        }
    } else if (at == 0x00207A && !b.milestone207A) {
        b.milestone207A = true;
        std::printf("[MILESTONE] PC=0x%05X reached at opcode#%u\n", at, n);
    }

    switch (at) {
        case 0x011632:
            if (b.initLoopRts < 2) {
                ++b.initLoopRts;
                std::printf("[INIT-LOOP-RTS#%u] FFF728=0x%02X FFF4BE=0x%02X SP=0x%06X\n", b.initLoopRts,
                            byteAt(c, 0xFFF728), byteAt(c, 0xFFF4BE), s);
            }
            break;
        case 0x002036:
            if (b.postInit < 3) {
                ++b.postInit;
                std::printf("[POST-INIT#%u] SP=0x%06X opcode#%u\n", b.postInit, s, n);
            }
            break;
        case 0x010712: {
            const uint32_t k = ++b.sub10712;
            // Prints visits 1, 2, 3, 5, 10, 20 and 50, which shows whether the routine keeps being
            // called without a line for each call.
            if (k <= 3 || k == 5 || k == 10 || k == 20 || k == 50)
                std::printf("[SUB10712-ENTRY] #%u opcode#%u SP=0x%06X FFF728=0x%02X FFF404=0x%02X\n", k, n, s,
                            byteAt(c, 0xFFF728), byteAt(c, 0xFFF404));
            break;
        }
        case 0x00204A:
            if (b.jsr10712 < 3) {
                ++b.jsr10712;
                std::printf("[JSR10712-REACH] #%u SP=0x%06X\n", b.jsr10712, s);
            }
            break;
        case 0x01073C:
            if (!b.bwaitEnter) {
                b.bwaitEnter = true;
                std::printf("[10712-BWAIT-ENTER] opcode#%u FFF606=0x%04X FFF404=0x%02X\n", n, wordAt(c, 0xFFF606),
                            byteAt(c, 0xFFF404));
            }
            break;
        case 0x010744:
            // Waits for the enter line, so an exit is never printed without an enter before it.
            if (b.bwaitEnter && !b.bwaitExit) {
                b.bwaitExit = true;
                std::printf("[10712-BWAIT-EXIT] opcode#%u\n", n);
            }
            break;
        case 0x014532:
            if (b.sub14532 < 3) {
                ++b.sub14532;
                std::printf("[SUB14532-ENTRY] #%u opcode#%u FFF606=0x%04X\n", b.sub14532, n, wordAt(c, 0xFFF606));
            }
            break;
        case 0x004628:
            if (b.exit44 < 3) {
                ++b.exit44;
                std::printf("[EXIT44-DIAG] #%u SP=0x%06X ER2=0x%08X ER3=0x%08X ER4=0x%08X\n", b.exit44, s, c.er[2],
                            c.er[3], c.er[4]);
                // Shows the four longs from SP upward, which is the top of the stack since it
                // grows down.
                std::printf("[EXIT44-DIAG] #%u [SP]=0x%08X [SP+4]=0x%08X [SP+8]=0x%08X [SP+12]=0x%08X\n", b.exit44,
                            longAt(c, s), longAt(c, s + 4), longAt(c, s + 8), longAt(c, s + 12));
            }
            break;
        case 0x004270:
            if (b.isr4270 < 5) {
                ++b.isr4270;
                const uint8_t f6c9 = byteAt(c, 0xFFF6C9), f9e8 = byteAt(c, 0xFFF9E8);
                // Bit 0 of 0xFFF6C9 is tested first; 0xFFF9E8 matters only when that bit is clear.
                // With 0x01 and 0x00 the verdict is SKIP(bit0=1), with 0x00 and 0x00 it is RUNS!.
                const char* verdict = (f6c9 & 1) ? "SKIP(bit0=1)" : (f9e8 != 0 ? "SKIP(FFF9E8!=0)" : "RUNS!");
                std::printf("[ISR-BTST4270] #%u SP=0x%06X ret=0x%06X FFF6C9=0x%02X FFF9E8=0x%02X %s\n", b.isr4270, s,
                            returnAddressAt(c, s), f6c9, f9e8, verdict);
            }
            break;
        case 0x00AF82:
            if (b.af82 < 3) {
                ++b.af82;
                const uint32_t ret = returnAddressAt(c, s);
                std::printf("[AF82-ENTRY] #%u caller=0x%06X SP=0x%06X C=%d\n", b.af82, ret, s,
                            (c.flags & h8s_flags::C) ? 1 : 0);
                // A zero return address adds a dump of the 16 bytes from SP upward. It sits inside
                // the limit of three, so later visits don't print it.
                if (ret == 0) {
                    std::printf("[AF82-ERROR] Return address is 0 - stack corruption detected!\n");
                    for (uint32_t i = 0; i < 16; ++i) std::printf("%02X ", byteAt(c, s + i));
                    std::printf("\n");
                }
            }
            break;
        default: break;
    }
}

}  // namespace mcu::h8s_probes

// ---------------------------------------------------------------------------- machine side

void H8S2350Emulator::runTraceProbesBeforeDecode() { h8s_probes::runTraceProbesBeforeDecode(*this, pc & 0xFFFFFF); }

// Runs only the second half of the trace probes, unlike the free function of the same name, which
// runs both halves. It takes pc as the instruction's address, so pc must not have moved on when
// this is called.
void H8S2350Emulator::runTraceProbes() {
    h8s_probes::runTraceProbesAfterCount(*this, pc & 0xFFFFFF, cpu_exec::counters().instructionsExecuted);
}

void H8S2350Emulator::runBootDiagProbes() {
    // The counter is cut to 32 bits for the opcode# column; the probes only print it and decide
    // nothing by it.
    h8s_probes::runBootProbes(*this, static_cast<uint32_t>(bootDiagInstructions));
}

// The bus's watches and censuses (byte watch, PCM read trace, panel trace, DRAM census,
// flash-cycle watch). They print and count; they never change an access.
#include "core/h8s/diag/bus_diagnostics.h"

#include <cstdio>
#include <set>

#include "core/h8s/diag/forensics_state.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

namespace mcu::bus_diag {

namespace detail {

Settings loadSettings() {
    Settings s;
    const EnvSwitch fifo("VQ4K_FIFOWATCH");
    s.fifoWatch = fifo.isSet();
    s.fifoAddress = static_cast<uint32_t>(fifo.number(0, 16)) & 0xFFFFFF;
    s.fifoCap = EnvSwitch("VQ4K_FIFOCAP").number(400, 10);
    s.fifoWritesOnly = EnvSwitch("VQ4K_FIFOWATCH_WONLY").equals("1");
    s.pcmRead = EnvSwitch("VQ4K_PCMREAD").startsWith('1');
    s.panelTrace = EnvSwitch("VQ4K_PANELTRACE").number(0, 10);
    s.dramCensus = EnvSwitch("VQ4K_DRAMCENSUS").setAndNotZero();
    s.ramWatch615 = EnvSwitch("VQ4K_RAMWATCH615").setAndNotZero();
    s.ioAll = EnvSwitch("VQ4K_IOALL").setAndNotZero();
    s.flashWatch = EnvSwitch("VQ4K_FLASHWATCH").setAndNotZero();
    s.flashCap = EnvSwitch("VQ4K_FLASHCAP").number(256, 0);
    if (s.fifoWatch)
        std::printf("[FIFOWATCH] armed on 0x%06X (reads and writes, one shared sequence, cap %u%s)\n", s.fifoAddress,
                    static_cast<unsigned>(s.fifoCap), s.fifoCap == 0 ? " = unlimited" : "");
    return s;
}

}  // namespace detail

bool anyWatchOn() {
    const Settings& s = settings();
    return s.fifoWatch || s.pcmRead || s.panelTrace != 0 || s.dramCensus || s.ramWatch615 || s.ioAll || s.flashWatch;
}

namespace {

// Read once at program start.
const Settings& g_settingsAtStart = settings();

double seconds(const H8S2350Emulator& m) { return static_cast<double>(m.m_cycles) / 10000000.0; }

uint64_t g_fifoSequence = 0;
CappedReport& fifoCap() {
    static CappedReport cap(settings().fifoCap);
    return cap;
}

bool fifoAdmit() {
    return fifoCap().admit([](uint64_t cap) {
        std::printf(
            "[FIFOWATCH] CAP REACHED after %u lines - FURTHER ACCESSES ARE NOT SHOWN AND THIS IS NOT AN "
            "ABSENCE. Raise it with VQ4K_FIFOCAP=<n> (0 = unlimited) before reading anything into what "
            "follows.\n",
            static_cast<unsigned>(cap));
    });
}

uint64_t g_panelTraceLeft = 0;
bool g_panelTraceLoaded = false;

uint64_t g_dramWrites = 0;

uint64_t g_flashWatchLines = 0;
CappedReport& flashCap() {
    static CappedReport cap(settings().flashCap);
    return cap;
}

}  // namespace

void fifoWatchRead(const H8S2350Emulator& m, uint32_t address) {
    if (settings().fifoWritesOnly) return;
    const uint64_t seq = ++g_fifoSequence;
    if (fifoAdmit())
        std::printf("[FIFOWATCH] #%llu read  0x%06X at PC=0x%06X\n", static_cast<unsigned long long>(seq),
                    address & 0xFFFFFF, m.instructionStartPC);
}

void fifoWatchWrite(const H8S2350Emulator& m, uint32_t address, uint8_t value) {
    const uint64_t seq = ++g_fifoSequence;
    if (!fifoAdmit()) return;
    std::printf("[FIFOWATCH] #%llu WRITE 0x%06X = 0x%02X at PC=0x%06X insn=%llu\n",
                static_cast<unsigned long long>(seq), address & 0xFFFFFF, value, m.instructionStartPC,
                static_cast<unsigned long long>(m.instructionCount));
    // The context switch is looked at on every write, so that it can be set while a run is
    // being watched.
    if (EnvSwitch("VQ4K_FIFOWATCH_SP").isSet()) fifoWatchContext(m);
}

void fifoWatchContext(const H8S2350Emulator& m) {
    // DMAC channel 0B, the one that feeds SCI0: MAR at 0xFEE8, IOAR at 0xFEEC, ETCR at 0xFEEE.
    const uint8_t* ch = &m.dmacChannelBytes[8];
    std::printf(
        "[FIFOWATCH]    ... phase=%s SP=0x%06X pc=0x%06X exr=%02X ccr=%02X in_service=%d dmac=%d  DMAC0B "
        "MAR=%02X%02X%02X%02X IOAR=%02X%02X ETCR=%02X%02X\n",
        H8S2350Emulator::bootPhaseName(m.forensics->bootPhase), m.getSP24(), m.pc & 0xFFFFFF, m.exr, m.composeCcr(),
        m.inService ? 1 : 0, m.dmacWritingTdr0 ? 1 : 0, ch[0], ch[1], ch[2], ch[3], ch[4], ch[5], ch[6], ch[7]);
}

void pcmRead(const H8S2350Emulator& m, uint32_t address) {
    static std::set<uint32_t> knownPcs;
    static uint64_t reads = 0;
    static uint32_t lo = 0xFFFFFFFF, hi = 0;
    ++reads;
    if (address < lo) lo = address;
    if (address > hi) hi = address;
    const uint32_t pcNow = m.instructionStartPC;
    if (knownPcs.size() < 64 && knownPcs.insert(pcNow).second)
        std::printf("[PCMREAD] new PC=0x%06X reads 0x%06X t=%.4f (total %llu)\n", pcNow, address, seconds(m),
                    static_cast<unsigned long long>(reads));
    if (reads % 16384 == 0)
        std::printf("[PCMREAD] %llu reads, range 0x%06X-0x%06X, last 0x%06X at PC=0x%06X t=%.4f\n",
                    static_cast<unsigned long long>(reads), lo, hi, address, pcNow, seconds(m));
}

bool isPanelTraceAddress(uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    return (a >= 0x200000 && a <= 0x3FFFFF) || (a >= 0xFFFF28 && a <= 0xFFFF2F) || a == 0xFFFF42 || a == 0xFFFF43 ||
           a == 0xFFFF60 || a == 0xFFFEB0;
}

bool takePanelTraceLine() {
    if (!g_panelTraceLoaded) {
        g_panelTraceLoaded = true;
        g_panelTraceLeft = settings().panelTrace;
    }
    if (g_panelTraceLeft == 0) return false;
    --g_panelTraceLeft;
    return true;
}

void panelTraceByte(const H8S2350Emulator& m, uint32_t address, uint8_t value) {
    if (settings().panelTrace == 0 || !isPanelTraceAddress(address) || !takePanelTraceLine()) return;
    std::printf("[PANEL-TRACE] B %06X = %02X  PC=%06X t=%.6f\n", address & 0xFFFFFF, value, m.instructionStartPC,
                seconds(m));
}

void panelTraceWord(const H8S2350Emulator& m, uint32_t address, uint16_t value) {
    if (settings().panelTrace == 0 || !isPanelTraceAddress(address) || !takePanelTraceLine()) return;
    std::printf("[PANEL-TRACE] W %06X = %04X  PC=%06X t=%.6f\n", address & 0xFFFFFF, value, m.instructionStartPC,
                seconds(m));
}

void dramCensusWrite(const H8S2350Emulator& m, uint32_t address, uint8_t value) {
    const uint64_t n = ++g_dramWrites;
    if (n <= 24)
        std::printf("[DRAM-WRITE#%llu] 0x%06X = 0x%02X at PC=0x%06X\n", static_cast<unsigned long long>(n), address,
                    value, m.instructionStartPC);
    if (n % 100000 == 0) std::printf("[DRAM-WRITE] running total %llu\n", static_cast<unsigned long long>(n));
}

void flashWatchCycle(const H8S2350Emulator& m, uint32_t address, uint16_t value, int kind) {
    const bool show = flashCap().admit([](uint64_t) {
        std::printf(
            "[FLASHWATCH] CAP REACHED after %llu lines - FURTHER CYCLES ARE NOT SHOWN AND THIS IS NOT AN "
            "ABSENCE. VQ4K_FLASHCAP=<n> (0 = unlimited).\n",
            static_cast<unsigned long long>(g_flashWatchLines));
    });
    if (!show) return;
    ++g_flashWatchLines;
    std::printf("[FLASHWATCH#%llu] %s 0x%06X (word 0x%05X) = 0x%04X at PC=0x%06X\n",
                static_cast<unsigned long long>(g_flashWatchLines), kind == 2 ? "WORD" : "BYTE", address & 0xFFFFFF,
                (address >> 1) & 0x7FFFF, value, m.instructionStartPC);
}

}  // namespace mcu::bus_diag

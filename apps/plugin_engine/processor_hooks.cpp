// The engine's block test hooks, switched by environment variables and timed by machine time
// (the audio rendered for the host, totalFrames / hostRate): the demo keys (VQ4K_DEMOAT), one
// key pressed repeatedly (VQ4K_DEMOYES), RAM dumps (VQ4K_RAMDUMPAT) and the pad stress
// sequences (VQ4K_BANKSTORM, VQ4K_PADSTORM), and the render timing log (VQ4K_RENDERLOG). They
// run on the audio
// thread inside the locked part of a block, before the block renders. Each switch is read
// once per engine module. The host diagnostics (VQ4K_HOSTDIAG) record the MIDI OUT messages
// on the audio thread and report them with the machine's state every 100 ms of the timer.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "apps/plugin_engine/program_library.h"
#include "apps/plugin_engine/vq4k_processor.h"
#include "core/board/file_replace.h"

namespace {

struct HookSwitches {
    // Negative means off. Zero is a valid time, so 0 starts the keys with the first block.
    double demoAt = -1.0;  // VQ4K_DEMOAT seconds, -1: off
    double demoYesAt = -1.0;
    int demoYesCount = 0;
    std::vector<double> dumpTimes;  // VQ4K_RAMDUMPAT
    std::string dumpPrefix;
    // VQ4K_BANKSTORM: start T (s), period P and hold H (ms), seed S, mode M.
    bool bankStorm = false;
    double bankAt = 3.0, bankPeriod = 150.0, bankHold = 50.0;
    unsigned bankSeed = 1;
    int bankMode = 0;
    std::vector<int> bankSequence;  // VQ4K_BANKSEQ
    // VQ4K_PADSTORM: T, P, H, S as above.
    bool padStorm = false;
    double padAt = 3.0, padPeriod = 150.0, padHold = 50.0;
    unsigned padSeed = 1;
};

std::vector<int> parseBankSequence() {
    std::vector<int> list;
    const char* v = std::getenv("VQ4K_BANKSEQ");
    if (!v) return list;
    const std::string text = v;
    size_t at = 0;
    // The test is <= so that the text after the last comma counts too, even when empty. An empty
    // item becomes 0: "3,,5" gives 3, 0, 5. A 0 is a step without a pad in mode 5, so gaps keep
    // the later pads on their steps.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        list.push_back(std::atoi(text.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return list;
}

const HookSwitches& switches() {
    static const HookSwitches s = [] {
        HookSwitches h;
        if (const char* v = std::getenv("VQ4K_DEMOAT"); v && *v) h.demoAt = std::atof(v);
        // The form is T:N. "10:3" starts at 10 s and makes 3 presses; atof stops at the colon.
        // Without a colon the count is 0 and no key is pressed.
        if (const char* v = std::getenv("VQ4K_DEMOYES"); v && *v) {
            h.demoYesAt = std::atof(v);
            const std::string text = v;
            const size_t colon = text.find(':');
            h.demoYesCount = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
        }
        // The form is times, a bar, then the path prefix. Without the bar nothing is dumped. The
        // times are used in the order written, since runBlockHooks waits for one before it looks
        // at the next.
        if (const char* v = std::getenv("VQ4K_RAMDUMPAT")) {
            const std::string text = v;
            const size_t bar = text.find('|');
            if (bar != std::string::npos) {
                h.dumpPrefix = text.substr(bar + 1);
                size_t at = 0;
                while (at < bar) {
                    size_t comma = text.find(',', at);
                    // The prefix may contain commas, so a comma past the bar is cut back to the
                    // bar. In "5,10|a,b" the bar is at 4 and the next comma at 6, so the second
                    // item is "10" and the loop ends.
                    if (comma == std::string::npos || comma > bar) comma = bar;
                    const std::string item = text.substr(at, comma - at);
                    if (!item.empty()) h.dumpTimes.push_back(std::atof(item.c_str()));
                    at = comma + 1;
                }
            }
        }
        if (const char* v = std::getenv("VQ4K_BANKSTORM")) {
            h.bankStorm = true;
            // Fields that sscanf does not reach keep their defaults: "5,200" sets the start and
            // the period and leaves hold 50, seed 1 and mode 0.
            std::sscanf(v, "%lf,%lf,%lf,%u,%d", &h.bankAt, &h.bankPeriod, &h.bankHold, &h.bankSeed, &h.bankMode);
            h.bankSequence = parseBankSequence();
        }
        if (const char* v = std::getenv("VQ4K_PADSTORM")) {
            h.padStorm = true;
            std::sscanf(v, "%lf,%lf,%lf,%u", &h.padAt, &h.padPeriod, &h.padHold, &h.padSeed);
        }
        return h;
    }();
    return s;
}

// The random pads of the two stress sequences: one generator per switch, seeded with its S.
std::atomic<uint32_t> bankSeed{0}, padSeed{0};
// The generators belong to the module, not to a processor. A second processor goes on with the
// running sequence instead of seeding it again.
std::once_flag seedsOnce;

// A linear congruential step that relies on unsigned wrap at 32 bits. The pad comes from bits 16
// to 19, as the lowest bits of such a generator repeat after few steps. Seed 1 gives 1103527590,
// shifted 16838, so pad 6, logged as pad 7.
int randomPad(std::atomic<uint32_t>& seed) {
    const uint32_t next = seed.load() * 1103515245u + 12345u;
    seed.store(next);
    return static_cast<int>((next >> 16) & 15);
}

// Pad p (0-15) as a key: row 6 for the first eight, row 5 for the rest, columns 7 down to 0.
void pressPad(Vq4kProcessor& p, int pad, bool down) { p.setKeyRaw(pad < 8 ? 6 : 5, 7 - (pad % 8), down); }

// A log file in the folder named by TEMP (the current folder without it).
FILE* openTempLog(const char* name) {
    // Opened for appending, so earlier runs stay in the log. The result is null when the file
    // can't be opened; callers then skip the line, and otherwise they close the file.
    const char* temp = std::getenv("TEMP");
    const std::string path = temp ? std::string(temp) + "/" + name : std::string(name);
    return std::fopen(path.c_str(), "a");
}

// An LCD line with the characters below 32 shown as `blank`.
std::string lcdLine(const std::array<char, 17>& line, char blank) {
    std::string text;
    // The cast to unsigned matters where char is signed: codes from 128 up would be negative there
    // and be blanked as if below 32.
    for (size_t i = 0; i < 16 && line[i] != '\0'; ++i)
        text += static_cast<unsigned char>(line[i]) < 32 ? blank : line[i];
    return text;
}

double wallMs() {
    using namespace std::chrono;
    // The steady clock doesn't jump when the system time is set. Its zero point is arbitrary, so
    // only differences between two calls mean anything.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The steps of VQ4K_DEMOYES taken in this engine module.
std::atomic<int> demoYesSteps{0};

constexpr uint32_t kRamFirst = 0x400000;
constexpr size_t kRamBytes = 0x80000;

}  // namespace

// Needs a machine: the RAM dump and the storms use the pointer without a check. Each step runs in
// the first block whose start time has reached it, so the timing is only as fine as the block
// length.
void Vq4kProcessor::runBlockHooks() {
    const HookSwitches& s = switches();
    const double t = static_cast<double>(totalFrames.load()) / hostRate;

    // Demo keys: row 4 column 0, then row 3 column 6, both released 1.4 s after the start.
    if (s.demoAt >= 0.0) {
        // Separate tests rather than else-if: when a block starts late enough for several phases,
        // they all run in order in that block. The phase only goes up, so the keys are sent once
        // per processor.
        if (demoPhase == 0 && t >= s.demoAt) {
            setKeyRaw(4, 0, true);
            demoPhase = 1;
        }
        if (demoPhase == 1 && t >= s.demoAt + 0.2) {
            setKeyRaw(3, 6, true);
            demoPhase = 2;
        }
        if (demoPhase == 2 && t >= s.demoAt + 1.4) {
            setKeyRaw(4, 0, false);
            setKeyRaw(3, 6, false);
            demoPhase = 3;
        }
    }

    // One key (row 4 column 4) pressed and released every 0.3 s, N presses in all.
    if (s.demoYesAt >= 0.0) {
        const int k = demoYesSteps.load();
        // Even steps press and odd steps release. With T = 10 and N = 2 that is down at 10.0, up
        // at 10.3, down at 10.6, up at 10.9. At most one step is taken per block, so a late
        // sequence catches up block by block and no release is dropped.
        if (k < 2 * s.demoYesCount && t >= s.demoYesAt + 0.3 * k) {
            setKeyRaw(4, 4, k % 2 == 0);
            demoYesSteps.store(k + 1);
        }
    }

    // RAM dumps at machine times: the 512 KB from 0x400000, at most one a block.
    if (ramDumpIndex < s.dumpTimes.size() && t >= s.dumpTimes[ramDumpIndex]) {
        std::vector<uint8_t> ram(kRamBytes);
        machine->readRam(kRamFirst, ram.data(), ram.size());
        const std::string path = s.dumpPrefix + "_" + std::to_string(ramDumpIndex) + ".bin";
        mcu::writeFileReplacing(path, ram.data(), ram.size());  // a failed write is passed over
        ++ramDumpIndex;
    }

    runPadStorms(t);
}

// Both storms number their steps by elapsed time divided by the period. A new number releases the
// old pad and presses the next; within the same number the pad is released once its hold time is
// over.
void Vq4kProcessor::runPadStorms(double t) {
    const HookSwitches& s = switches();
    std::call_once(seedsOnce, [&s] {
        bankSeed.store(s.bankSeed);
        padSeed.store(s.padSeed);
    });

    if (s.bankStorm && t >= s.bankAt) {
        PadStorm& b = bankStorm;
        // Mode 4 skips the Bank Down press and leaves the bank as it is. The pads still wait until
        // 1 s after T.
        if (s.bankMode == 4 && b.phase < 2) b.phase = 2;
        if (b.phase == 0) {
            setKeyRaw(2, 7, true);  // Bank/Octave Down
            b.phase = 1;
        }
        if (b.phase == 1 && t >= s.bankAt + 0.3) {
            setKeyRaw(2, 7, false);
            b.phase = 2;
        }
        // The pads begin 0.7 s after the bank key is due to be released. The period must be above
        // zero, as it divides the elapsed time below.
        if (b.phase == 2 && t >= s.bankAt + 1.0 && s.bankPeriod > 0.0) {
            // Milliseconds since the first pad was due. With T = 3 and P = 150, t = 4.4 gives 400
            // ms and step 2, which began at 300 ms.
            const double e = (t - s.bankAt - 1.0) * 1000.0;
            const long step = static_cast<long>(e / s.bankPeriod);
            if (step == b.step) {
                // Setting heldPad to -1 afterwards makes this release happen once. If the hold is
                // as long as the period or longer, this never applies and the next step releases
                // the pad.
                if (b.heldPad >= 0 && e - static_cast<double>(step) * s.bankPeriod >= s.bankHold) {
                    pressPad(*this, b.heldPad, false);
                    b.heldPad = -1;
                }
            } else {
                // Only the current step is played. When a block spans several periods, the steps
                // between are left out rather than made up.
                b.step = step;
                if (b.heldPad >= 0) pressPad(*this, b.heldPad, false);
                b.heldPad = -1;
                int pad = -1;
                const int mode = s.bankMode;
                if (mode == 1 || mode == 3 || mode == 4) {
                    const int r = static_cast<int>(step % 16);
                    // A 16-step sweep from 7 up to 15 and back down to 8, without repeating an
                    // end: r = 8 gives 15, r = 9 gives 14, r = 15 gives 8.
                    pad = r <= 8 ? r + 7 : 23 - r;
                } else if (mode == 2) {
                    const int r = static_cast<int>(step % 12);
                    // The same sweep over 12 steps, from 7 up to 13 and back to 8: r = 6 gives 13,
                    // r = 7 gives 12, r = 11 gives 8.
                    pad = r < 7 ? r + 7 : 19 - r;
                } else if (mode == 5) {
                    // List entries count pads from 1. An entry below 1 or above 16 is a rest, and
                    // past the end of the list no more pads are pressed.
                    if (static_cast<size_t>(step) < s.bankSequence.size() && s.bankSequence[step] >= 1)
                        pad = s.bankSequence[step] - 1;
                } else {
                    // Mode 0 and unknown modes draw once for each step played, so the pad order
                    // depends on the seed and not on the step number.
                    pad = randomPad(bankSeed);
                }
                if (mode == 3 && step == 150) setKeyRaw(2, 6, true);  // Bank/Octave Up
                if (mode == 3 && step == 151) setKeyRaw(2, 6, false);
                if (pad >= 0 && pad < 16) {
                    // Taken before the press, so the logged screen is the one this pad has not yet
                    // affected.
                    const LcdSnapshot lcd = machine->lcdSnapshot();
                    if (FILE* f = openTempLog("vq4k_bankstorm.log")) {
                        std::fprintf(f, "%9.3f pad %2d | %s | %s\n", t, pad + 1, lcdLine(lcd.line1, ' ').c_str(),
                                     lcdLine(lcd.line2, ' ').c_str());
                        std::fclose(f);
                    }
                    pressPad(*this, pad, true);
                    b.heldPad = pad;
                }
            }
        }
    }

    // Unlike the bank storm there is no bank key and no lead-in: the first pad falls at T itself.
    if (s.padStorm && t >= s.padAt && s.padPeriod > 0.0) {
        PadStorm& p = padStorm;
        const double e = (t - s.padAt) * 1000.0;
        const long step = static_cast<long>(e / s.padPeriod);
        if (step == p.step) {
            if (p.heldPad >= 0 && e - static_cast<double>(step) * s.padPeriod >= s.padHold) {
                pressPad(*this, p.heldPad, false);
                p.heldPad = -1;
            }
        } else {
            p.step = step;
            // heldPad needs no reset here, because a new pad is always pressed and stored below.
            if (p.heldPad >= 0) pressPad(*this, p.heldPad, false);
            const int pad = randomPad(padSeed);
            const LcdSnapshot lcd = machine->lcdSnapshot();
            const double now = wallMs();
            // Real time between presses, to compare with the period: about 150 ms for P = 150 when
            // rendering keeps pace with real time. The first press has nothing to measure from and
            // logs 0.
            const double since = p.lastPressMs < 0.0 ? 0.0 : now - p.lastPressMs;
            p.lastPressMs = now;
            const uint32_t pc = machine->readings().pc;  // the MCU steps only inside render
            if (FILE* f = openTempLog("vq4k_padstorm.log")) {
                std::fprintf(f, "%9.3f pad %2d | %s | %s | pc %06X | wall %7.1f ms\n", t, pad + 1,
                             lcdLine(lcd.line1, '.').c_str(), lcdLine(lcd.line2, '.').c_str(), pc, since);
                std::fclose(f);
            }
            pressPad(*this, pad, true);
            p.heldPad = pad;
        }
    }
}

namespace {

bool flagOn(const char* name) {
    const char* v = std::getenv(name);
    // "1" and "yes" switch on; an empty value or anything starting with 0, even "01", is off.
    return v && v[0] != '\0' && v[0] != '0';
}

// One line of the host-diagnostics log in the temporary folder, stamped with the local time.
void appendHostDiagLog(const std::string& text) {
    std::error_code ec;
    // The error_code form reports a missing folder without throwing. The folder may differ from
    // that of openTempLog, which looks at TEMP alone.
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    FILE* f = std::fopen((folder / "vq4k_hostdiag.log").c_str(), "a");
    if (!f) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::fprintf(f, "%d:%02d:%02d %s\n", local.tm_hour, local.tm_min, local.tm_sec, text.c_str());
    std::fclose(f);
}

// The render-timing window of this engine module (the audio thread's alone).
struct RenderWindow {
    bool open = false;
    double start = 0.0, sum = 0.0, max = 0.0;
};
RenderWindow renderWindow;

}  // namespace

bool Vq4kProcessor::renderTimingOn() {
    // Being set is enough here: even "0" or an empty value turns the log on, unlike flagOn.
    static const bool on = std::getenv("VQ4K_RENDERLOG") != nullptr;
    return on;
}

void Vq4kProcessor::noteRenderTime(double t, double ms) {
    RenderWindow& w = renderWindow;
    // The block that finds the window over writes it out and then counts in the next one. With
    // blocks at 1.00, 1.02, 1.04 and 1.06, the last logs the first three and opens a window at
    // 1.06.
    if (w.open && t >= w.start + 0.05) {
        if (FILE* f = openTempLog("vq4k_render.log")) {
            std::fprintf(f, "%8.3f %6.2f %6.2f\n", w.start, w.sum, w.max);
            std::fclose(f);
        }
        w.open = false;
    }
    if (!w.open) w = {true, t, 0.0, 0.0};
    w.sum += ms;
    w.max = std::max(w.max, ms);
}

bool Vq4kProcessor::hostDiagOn() {
    static const bool on = flagOn("VQ4K_HOSTDIAG");
    return on;
}

void Vq4kProcessor::noteMidiOut(const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    // Single real-time bytes, F8 to FF, are only counted, so that a steady clock doesn't push the
    // other messages out of the ring. FA goes to counter 2.
    if (length == 1 && bytes[0] >= 0xF8) {
        realtimeCounts[bytes[0] - 0xF8].fetch_add(1);
        return;
    }
    const uint32_t at = midiOutDiagWrite.load();
    // The write index runs on unmasked and its low 8 bits pick one of 256 slots, so 258 lands in
    // slot 2. Wrapping at 32 bits keeps the slots in order.
    MidiOutRecord& r = midiOutDiag[at & 255];
    r.block = blockCount.load();
    r.length = static_cast<uint8_t>(std::min<size_t>(length, 255));
    // Only the first 7 bytes are kept. The rest are zeroed so that nothing of the slot's older
    // message remains.
    for (size_t i = 0; i < 7; ++i) r.bytes[i] = i < length ? bytes[i] : 0;
    // Stored last, so that a reader who sees the new index finds the record filled in.
    midiOutDiagWrite.store(at + 1);
}

void Vq4kProcessor::hostDiagTick() {
    char line[160];
    std::snprintf(line, sizeof line, "[VQ4K-HOSTDIAG] blocks=%llu frames=%llu silence=%llu h8pc=%06X h8cyc=%llu",
                  static_cast<unsigned long long>(blockCount.load()),
                  static_cast<unsigned long long>(totalFrames.load()),
                  static_cast<unsigned long long>(diagSilence.load()), diagPc.load(),
                  static_cast<unsigned long long>(diagCycles.load()));
    appendHostDiagLog(line);

    std::string realtime;
    for (int i = 0; i < 8; ++i)
        if (const uint64_t n = realtimeCounts[static_cast<size_t>(i)].load()) {
            std::snprintf(line, sizeof line, "%02Xx%llu ", 0xF8 + i, static_cast<unsigned long long>(n));
            realtime += line;
        }
    if (!realtime.empty()) appendHostDiagLog("[VQ4K-MIDIOUT] realtime totals: " + realtime);

    std::string panel = "[VQ4K-PANEL] held=";
    bool any = false;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (keys[r][c]) {
                panel += std::to_string(r) + "," + std::to_string(c) + " ";
                any = true;
            }
    if (!any) panel += "-";
    LcdSnapshot lcd;
    machineLcd(lcd);
    panel += std::string(" lcd=\"") + lcd.line1.data() + "|" + lcd.line2.data() + "\"";
    appendHostDiagLog(panel);

    // Read once, so the loop has a fixed end even while the audio thread adds messages.
    const uint32_t written = midiOutDiagWrite.load();
    // A reader more than 256 behind jumps to the oldest record still in the ring: written 1000 and
    // read 700 moves to 744. The unsigned difference also holds across the index wrap.
    if (written - midiOutDiagRead > 256) midiOutDiagRead = written - 256;
    // At most 40 messages go out per tick; the others wait for the next one.
    for (int n = 0; n < 40 && midiOutDiagRead != written; ++n, ++midiOutDiagRead) {
        const MidiOutRecord& r = midiOutDiag[midiOutDiagRead & 255];
        std::string text = "[VQ4K-MIDIOUT] blk=" + std::to_string(r.block) + " len=" + std::to_string(r.length) + " ";
        for (int i = 0; i < std::min<int>(r.length, 7); ++i) {
            std::snprintf(line, sizeof line, "%02X ", r.bytes[i]);
            text += line;
        }
        appendHostDiagLog(text);
    }
}

namespace {

struct LibrarySwitches {
    bool program = false;  // VQ4K_SYXPROGRAM
    std::string programPath, programIndex;
    bool hasIndex = false;
    std::string importPath, exportPath;  // VQ4K_SYXIMPORT, VQ4K_SYXEXPORT; empty: off
};

const LibrarySwitches& librarySwitches() {
    static const LibrarySwitches s = [] {
        LibrarySwitches l;
        if (const char* v = std::getenv("VQ4K_SYXPROGRAM"); v && *v) {
            l.program = true;
            const std::string text = v;
            // The last bar splits the value, so the path itself may contain bars.
            const size_t bar = text.rfind('|');
            l.hasIndex = bar != std::string::npos;
            l.programPath = l.hasIndex ? text.substr(0, bar) : text;
            if (l.hasIndex) l.programIndex = text.substr(bar + 1);
        }
        if (const char* v = std::getenv("VQ4K_SYXIMPORT")) l.importPath = v;
        if (const char* v = std::getenv("VQ4K_SYXEXPORT")) l.exportPath = v;
        return l;
    }();
    return s;
}

}  // namespace

// libraryHookPhase carries each job across calls: 0 waits for the start, 1 for the librarian to
// finish, 2 for the export, 3 is done. Sending a program takes precedence; import and export are
// then not run.
void Vq4kProcessor::runLibraryHooks() {
    const LibrarySwitches& s = librarySwitches();
    if (!s.program && s.importPath.empty() && s.exportPath.empty()) return;
    const bool afterStart = static_cast<double>(totalFrames.load()) > 5.0 * hostRate;
    // Read before anything is started, so the state seen here belongs to earlier calls.
    const bool idle = librarian.state == ProgramLibrarian::kIdle;

    if (s.program) {
        if (libraryHookPhase == 0 && afterStart) {
            libraryHookPhase = 1;
            std::vector<syx::Program> programs;
            std::string error;
            if (!s.hasIndex) {
                std::printf("[SYX] library: %s\n", ("no program index in " + s.programPath).c_str());
            } else if (!vq4kplugin::parseSyxPrograms(s.programPath, programs, error)) {
                std::printf("[SYX] library: %s\n", error.c_str());
            } else {
                const size_t index = static_cast<size_t>(std::strtoull(s.programIndex.c_str(), nullptr, 10));
                // An index past the end is printed with "?" and nothing is sent. Text that is not
                // a number reads as 0.
                const bool exists = index < programs.size();
                std::printf("[SYX] library: %zu programs, sending #%zu '%s'\n", programs.size(), index,
                            exists ? programs[index].name.c_str() : "?");
                if (exists) vq4kplugin::sendLibraryProgram(librarian, programs[index].data, programs[index].name);
            }
            std::fflush(stdout);
        } else if (libraryHookPhase == 1 && idle) {
            libraryHookPhase = 3;
            std::printf("[SYX] %s\n", librarian.statusText().c_str());
            std::fflush(stdout);
        }
        return;
    }

    if (libraryHookPhase == 0 && afterStart) {
        libraryHookPhase = 1;
        libraryHookStart = totalFrames.load();
        if (!s.importPath.empty()) librarian.loadSyx(s.importPath);
    } else if (libraryHookPhase == 1 && idle) {
        libraryHookPhase = 2;
        if (!s.importPath.empty())
            std::printf("[SYX] %s (machine time %.1f s)\n", librarian.statusText().c_str(),
                        static_cast<double>(totalFrames.load() - libraryHookStart) / hostRate);
        // The export starts only once the import has finished. With no import set, phase 1 passes
        // as soon as the librarian is idle.
        if (!s.exportPath.empty()) {
            librarian.savePath = s.exportPath;
            librarian.displayName = std::filesystem::path(s.exportPath).filename().string();
            librarian.askChannel(ProgramLibrarian::kReceiveAll);
        }
    } else if (libraryHookPhase == 2 && idle) {
        libraryHookPhase = 3;
        if (!s.exportPath.empty()) std::printf("[SYX] %s\n", librarian.statusText().c_str());
        std::fflush(stdout);
    }
}

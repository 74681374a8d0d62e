#pragma once

// Runs the loop programs of loop_programs.h on two fresh DSPs, one interpreted (the reference)
// and one recompiled, with a recompiler built for the run and destroyed after it (so that its
// teardown runs after every program). Two ways of running:
//  - by dispatch: the recompiled DSP runs one dispatch at a time (exec), the interpreter steps
//    up to the same instruction count;
//  - sliced: the recompiled DSP runs to small cycle targets (execUntil), which may end inside a
//    loop body compiled as a host loop; a run may go past its target by no more than the
//    cycles of the program's words run once (each REP with its count), as no block pass runs
//    a word twice without testing the target; then the interpreter catches up.
// And three sources of interrupts:
//  - between runs: the program's vector queued on both DSPs now and then between two runs;
//  - scheduled: a peripheral set that queues the vector at seeded instruction counts while the
//    program runs (interrupt_schedule.h), so that interrupts fall inside compiled blocks and host
//    loops, at every kind of instruction boundary;
//  - the chip's: the 56362's peripheral set with its timer 0 raising its compare interrupt at a
//    seeded period, its ESAI sending frames with its transmit interrupts, and its SHI taking
//    words that the host writes between runs; every vector of the table holds the program's
//    vector words.
// After every run the registers (SR with its deferred bits, the M registers' derived words), the
// system stack, both counters and the interrupts taken so far (where, at which counts, with
// which SR pushed) must agree and the recompiled registers keep the value forms; X, Y and P
// memory and the peripheral accesses are compared at the end. The first difference is reported
// with the seed, the run and the program (the PC marked).
//
// Runs are made in child processes (runLoopJobs), several at a time and several runs in each,
// so that one that crashes, or whose recompiler crashes when it is destroyed, is reported as
// such, and a run's time does not wait on the scheduling of one process after the other.

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dsp56k/core/disassembler.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "tests/dsp56k/interpreter/interp_harness.h"
#include "tests/dsp56k/jit/interrupt_schedule.h"
#include "tests/dsp56k/jit/jit_harness.h"
#include "tests/dsp56k/jit/loop_programs.h"

namespace dsp56k::test {
enum class LoopInterrupts {
    BetweenRuns,
    Scheduled,
    Chip,
};

struct LoopRunConfig {
    const char* name;
    bool sliced;      // runs to cycle targets (execUntil), else one dispatch at a time
    bool linkBlocks;  // the recompiler's linked blocks
    LoopInterrupts interrupts;
};

inline const LoopRunConfig g_loopRunConfigs[] = {
    {"by dispatch, linked blocks", false, true, LoopInterrupts::BetweenRuns},
    {"by dispatch, blocks not linked", false, false, LoopInterrupts::BetweenRuns},
    {"sliced by cycle targets, linked blocks", true, true, LoopInterrupts::BetweenRuns},
    {"sliced by cycle targets, blocks not linked", true, false, LoopInterrupts::BetweenRuns},
    {"scheduled interrupts, by dispatch, linked blocks", false, true, LoopInterrupts::Scheduled},
    {"scheduled interrupts, sliced, blocks not linked", true, false, LoopInterrupts::Scheduled},
    {"the chip's interrupts, by dispatch, linked blocks", false, true, LoopInterrupts::Chip},
    {"the chip's interrupts, sliced, blocks not linked", true, false, LoopInterrupts::Chip},
};

// Standard error dropped for a scope (the recompiler prints its trampolines' addresses when it
// is built, once per run here).
struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        std::fflush(stderr);
        saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved >= 0) {
            ::dup2(saved, 2);
            ::close(saved);
        }
    }
};

// One DSP of a run: its memory, its X peripheral set as the interrupt source asks (a recording
// set, of the scheduling kind for a schedule, or the 56362's), a recording Y set, and the log of
// the interrupts it takes.
struct LoopRigDsp {
    DefaultMemoryValidator validator;
    Memory mem{validator, Bench::Words};
    std::unique_ptr<RecordingPeripherals> recording;
    std::unique_ptr<Peripherals56362> chip;
    RecordingPeripherals py;
    std::unique_ptr<DSP> dspPtr;
    DSP& dsp;
    InterruptLog log;
    uint64_t frames = 0;

    explicit LoopRigDsp(LoopInterrupts source) : dsp(make(source)) {
        installInterpreter(dsp);
        log.attach(dsp);
    }
    LoopRigDsp(const LoopRigDsp&) = delete;
    LoopRigDsp& operator=(const LoopRigDsp&) = delete;
    ~LoopRigDsp() {
        if (chip) chip->getEsai().terminate();
    }

private:
    DSP& make(LoopInterrupts source) {
        IPeripherals* x = nullptr;
        if (source == LoopInterrupts::Chip) {
            chip = std::make_unique<Peripherals56362>();
            x = chip.get();
        } else {
            recording = std::make_unique<RecordingPeripherals>(
                source == LoopInterrupts::Scheduled ? RecordingPeripherals::KindScheduling : IPeripherals::KindNop);
            x = recording.get();
        }
        dspPtr = std::make_unique<DSP>(mem, x, &py);
        return *dspPtr;
    }
};

class LoopRig {
public:
    LoopRig(const LoopProgram& p, const LoopRunConfig& c)
        : m_p(p),
          m_c(c),
          m_rng(p.seed * 31 + (c.sliced ? 7 : 3) + static_cast<uint64_t>(c.interrupts) * 1000003),
          m_ref(c.interrupts),
          m_rec(c.interrupts) {
        {
            QuietStderr quiet;
            m_jit = std::make_unique<Jit>(m_rec.dsp);
        }
        JitSettings& s = m_jit->settings();
        s.dynamicPeripheralAccess = 1;
        // M = 0 walks Rn with reverse carry in the interpreter: the recompiler must do so too
        s.bitReverseAgu = 1;
        s.linkBlocks = c.linkBlocks;
        m_rec.dsp.setEngine(DSP::Engine::Recompiler);
        const bool masked = (p.sr & (SR_I0 | SR_I1)) == (SR_I0 | SR_I1);
        // the peripherals' choices, the same on both DSPs
        const uint32_t gaps[] = {3, 12, 40, 150, 400};
        const uint32_t maxGap = gaps[below(5)];
        const TWord periods[] = {9, 24, 61, 150, 400};
        const TWord period = periods[below(5)];
        m_esai = below(3) != 0;
        m_shiWords = c.interrupts == LoopInterrupts::Chip ? below(5) : 0;
        for (LoopRigDsp* b : {&m_ref, &m_rec}) {
            load(*b);
            // behind the full interrupt mask the vector waits for the whole program (and the
            // sources that run while the program does are off)
            if (masked) {
                b->dsp.queueInterrupt(LoopProgram::Vector);
                continue;
            }
            if (b->recording && c.interrupts == LoopInterrupts::Scheduled)
                b->recording->schedule = InterruptSchedule(p.seed, LoopProgram::Vector, maxGap);
            if (b->chip) startChip(*b, period);
        }
        if (masked) m_shiWords = 0;
        m_jit->setDspMode();
        computeOvershootBound();
    }

    // Runs the program to its end; "" when both engines agree throughout.
    std::string run() {
        DSP& rec = m_rec.dsp;
        const uint64_t limit = m_p.dynamicInstructions * 4 + 20000;
        uint32_t interrupts = below(7);
        for (uint64_t run = 0;; ++run) {
            if (rec.regs.pc == m_p.end) break;
            // An interrupt between a loop count's move and its DO can make the loop run for very
            // long on both engines alike: past the limit the whole state is compared where it is.
            if (rec.instructions > limit) break;
            if (interrupts && below(m_c.sliced ? 12 : 48) == 0 && interruptTakenNext(m_ref.dsp) &&
                interruptTakenNext(rec)) {
                --interrupts;
                for (LoopRigDsp* b : {&m_ref, &m_rec}) b->dsp.queueInterrupt(LoopProgram::Vector);
            }
            if (m_shiWords && below(m_c.sliced ? 16 : 64) == 0) {
                --m_shiWords;
                const uint32_t word = static_cast<uint32_t>(m_rng()) & g_mask24;
                for (LoopRigDsp* b : {&m_ref, &m_rec}) b->chip->getShi().exchangeWord(word);
            }
            const TWord pc = rec.regs.pc;
            std::string overshoot;
            if (m_c.sliced) {
                static const uint32_t slices[] = {1, 2, 3, 5, 8, 13, 20, 35, 60, 100, 170, 300};
                const uint64_t target = rec.cycles + slices[below(12)];
                rec.execUntil(target);
                if (rec.cycles > target + m_overshootBound) {
                    std::stringstream s;
                    s << "  the run to cycle " << target << " went on to " << rec.cycles << " (" << rec.cycles - target
                      << " past its target, the program's words once take " << m_overshootBound << ")\n";
                    overshoot = s.str();
                }
            } else {
                rec.exec();
            }
            catchUp();
            std::string d = overshoot + registerDifferences();
            if (!d.empty()) return report(run, pc, d);
        }
        std::string d = registerDifferences() + memoryDifferences() + JitHarness::invariantViolations(m_rec.dsp);
        if (m_jit->failed())
            d += "  compilation failed at P:" + hex6(m_jit->lastFailurePc()) + ": " + m_jit->lastFailure() + "\n";
        if (!d.empty()) return report(0, m_p.end, d);
        return {};
    }

    // Destroys the recompiler (its teardown is part of every run).
    void destroyRecompiler() { m_jit.reset(); }

    uint64_t instructions() const { return m_rec.dsp.instructions; }
    uint64_t interruptsTaken() const { return m_rec.log.taken().size(); }

private:
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(m_rng() % n); }

    void load(LoopRigDsp& b) {
        DSP& d = b.dsp;
        TWord* x = d.memory.base(MemArea_X);
        TWord* y = d.memory.base(MemArea_Y);
        for (TWord i = 0; i < d.memory.size(MemArea_X); ++i) {
            x[i] = (i * 0x9E3779u + (i >> 5) * 0x3C6EF3u) & g_mask24;
            y[i] = (i * 0x7F4A7Cu + 0x123456u) & g_mask24;
        }
        for (const auto& [a, v] : m_p.xTable) x[a] = v;
        for (const auto& [a, v] : m_p.yTable) y[a] = v;
        TWord at = LoopProgram::Origin;
        for (TWord w : m_p.words) d.writePMemory(at++, w);
        // the chip raises its interrupts through the vectors of its units: each holds the
        // program's vector words
        const TWord firstVector = b.chip ? 0x10 : LoopProgram::Vector;
        const TWord lastVector = b.chip ? 0xFE : LoopProgram::Vector;
        for (TWord v = firstVector; v <= lastVector; v += 2) {
            d.writePMemory(v, m_p.vectorWords[0]);
            d.writePMemory(v + 1, m_p.vectorWords[1]);
        }
        DspRegs& r = d.regs;
        r.a = m_p.a;
        r.b = m_p.b;
        r.x = m_p.x;
        r.y = m_p.y;
        for (uint32_t i = 0; i < 8; ++i) {
            r.r[i] = m_p.r[i];
            r.n[i] = m_p.n[i];
            d.set_m(i, m_p.m[i]);
        }
        r.la = r.lc = 0;
        r.sp = 0;
        r.sc = 0;
        r.omr = m_p.omr;
        r.vba = 0;
        d.setSR(m_p.sr);
        d.setPC(LoopProgram::Origin);
        if (b.recording) b.recording->log.clear();
        b.py.log.clear();
    }

    // The chip's units, programmed from outside as the program's start-up would: the board's
    // clocks, timer 0 with its compare interrupt every `period` timer clocks (reload mode), the
    // ESAI sending two-slot frames with its transmit interrupts, the SHI taking words with its
    // receive interrupt.
    void startChip(LoopRigDsp& b, TWord period) {
        Peripherals56362& px = *b.chip;
        SampleClock& clock = px.getSampleClock();
        clock.setExtal(3072000);
        clock.setSampleRate(48000);
        clock.useCycleCounter();
        px.getEsai().txFrameSink = [&b](uint64_t& counter, const Audio::TxFrame&) {
            ++counter;
            ++b.frames;
        };
        px.write(0xFFFFFD, 0x000020);  // PCTL
        px.write(0xFFFF8E, 0);         // TLR0
        px.write(0xFFFF8D, period);    // TCPR0
        px.write(0xFFFF8F, 0x000205);  // TCSR0: TE, TCIE, TRM
        if (m_esai) {
            px.write(0xFFFFB4, 0);         // TSMA
            px.write(0xFFFFB6, 0x000200);  // TCCR
            px.write(0xFFFFBF, 0x000FFF);  // PRRC
            px.write(0xFFFFBE, 0x000FFF);  // PCRC
            px.write(0xFFFFB5, 0x400003);  // TCR: TE0, TE1, TIE
        }
        px.write(Shi::M_HCSR, Shi::HCSR_HEN | (1u << Shi::HCSR_HRIE_SHIFT));
    }

    // Whether an interrupt queued now is taken before the next instruction in both engines: no
    // interrupt waits or runs (the interpreter takes one waiting behind another, or behind the
    // end of a fast interrupt, an instruction later, the recompiler a dispatch later).
    static bool interruptTakenNext(const DSP& d) {
        return d.getInterruptState() == 0 && d.pendingInterruptCount() == 0 && d.execHook == d.execPeripherals;
    }

    // The cycles of every word of the program run once, each REP with its count.
    void computeOvershootBound() {
        DSP& d = m_ref.dsp;
        uint64_t sum = 0;
        const TWord endOfWords = LoopProgram::Origin + static_cast<TWord>(m_p.words.size());
        for (TWord a = LoopProgram::Origin; a < endOfWords; ++a) {
            const TWord op = d.memory.get(MemArea_P, a);
            uint64_t c = d.getInstructionCyclesUncached(a);
            uint32_t count = 0;
            if ((op & 0xFF00F0) == 0x0600A0) count = ((op >> 8) & 0xFF) | ((op & 0xF) << 8);  // REP #n
            if ((op & 0xFFC0BF) == 0x060020)                                                  // REP X:aa, Y:aa
                count = d.memory.get((op & 0x40) ? MemArea_Y : MemArea_X, (op >> 8) & 0x3F);
            if (count) c += count * d.getInstructionCyclesUncached(a + 1);
            sum += c;
        }
        for (TWord a = LoopProgram::Vector; a < LoopProgram::Vector + 2; ++a) sum += d.getInstructionCyclesUncached(a);
        m_overshootBound = sum + 16;
    }

    // The DSP that is behind steps until both instruction counts meet: the interpreter one
    // instruction at a time, the recompiled DSP one dispatch at a time (a step of the
    // interpreter that takes an interrupt runs the vector and the next instruction, a
    // dispatch of the recompiled DSP may end inside the service routine).
    void catchUp() {
        DSP& ref = m_ref.dsp;
        DSP& rec = m_rec.dsp;
        for (uint32_t guard = 0; ref.instructions != rec.instructions && guard < 10000000; ++guard) {
            if (ref.instructions < rec.instructions)
                ref.interpretOne();
            else
                rec.exec();
        }
    }

    std::string registerDifferences() {
        std::stringstream s;
        s << JitHarness::registerDifferences(m_ref.dsp, m_rec.dsp);
        s << InterruptLog::differences(m_ref.log, m_rec.log);
        const uint64_t pendingRef = m_ref.dsp.pendingInterruptCount(), pendingRec = m_rec.dsp.pendingInterruptCount();
        if (pendingRef != pendingRec)
            s << "  pending interrupts: interpreter " << std::hex << pendingRef << ", recompiler " << pendingRec
              << std::dec << "\n";
        const DspRegs& j = m_rec.dsp.regs;
        if (j.a & 0xFF) s << "  recompiled A has bits 7-0 set\n";
        if (j.b & 0xFF) s << "  recompiled B has bits 7-0 set\n";
        if ((j.x | j.y) >> 48) s << "  recompiled X or Y above 48 bits\n";
        for (int i = 0; i < 8; ++i)
            if ((j.r[i] | j.n[i] | j.m[i]) >> 24) s << "  recompiled R, N or M" << i << " above 24 bits\n";
        if ((j.sr | j.la | j.lc) >> 24) s << "  recompiled SR, LA or LC above 24 bits\n";
        return s.str();
    }

    std::string memoryDifferences() {
        std::string s = JitHarness::memoryDifferences(m_ref.dsp, m_rec.dsp, 6);
        if (m_ref.recording) s += JitHarness::accessDifferences(m_ref.recording->log, m_rec.recording->log);
        if (m_ref.frames != m_rec.frames)
            s += "  ESAI frames sent: interpreter " + std::to_string(m_ref.frames) + ", recompiler " +
                 std::to_string(m_rec.frames) + "\n";
        return s;
    }

    std::string report(uint64_t run, TWord pc, const std::string& what) {
        std::stringstream s;
        s << "loop program, seed " << m_p.seed << ", " << m_c.name << ": after run " << run << " from P:" << hex6(pc)
          << " (PC now " << hex6(m_rec.dsp.regs.pc) << ", " << m_rec.dsp.instructions << " instructions)\n"
          << what << "  one program again: VQ4K_JIT_DIFF_FIRST=" << m_p.seed << " VQ4K_JIT_DIFF_SEEDS=1\n";
        // the summary: the first line and the first differences
        m_summary.clear();
        std::istringstream lines(s.str());
        std::string line;
        for (int i = 0; i < 4 && std::getline(lines, line); ++i) {
            if (line.find("one program again") != std::string::npos) break;
            m_summary += (i ? "\n" : "") + line;
        }
        s << listing(pc);
        return s.str();
    }

    // The program around pc (and its start state).
    std::string listing(TWord pc) {
        Disassembler d(m_ref.dsp.getOpcodeMatcher());
        std::stringstream s;
        s << "program:\n";
        const TWord from = LoopProgram::Origin;
        const TWord to = LoopProgram::Origin + static_cast<TWord>(m_p.words.size());
        for (TWord a = from; a < to;) {
            std::string text;
            TWord op, ext;
            m_ref.dsp.memory.getOpcode(a, op, ext);
            const uint32_t n = d.disassemble(text, op, ext, a);
            s << (a == pc ? " >" : "  ") << "P:" << hex6(a) << "  " << hex6(op) << "  " << text << "\n";
            a += n ? n : 1;
        }
        s << "start:";
        for (int i = 0; i < 8; ++i)
            s << " R" << i << "=" << hex6(m_p.r[i]) << " N" << i << "=" << hex6(m_p.n[i]) << " M" << i << "="
              << hex6(m_p.m[i]);
        s << " SR=" << hex6(m_p.sr) << "\n";
        return s.str();
    }

public:
    const std::string& summary() const { return m_summary; }

private:
    static std::string hex6(uint64_t v) { return JitHarness::hex6(v); }

    const LoopProgram& m_p;
    const LoopRunConfig& m_c;
    std::mt19937_64 m_rng;
    LoopRigDsp m_ref;
    LoopRigDsp m_rec;
    std::unique_ptr<Jit> m_jit;
    uint64_t m_overshootBound = 0;
    std::string m_summary;
    bool m_esai = false;
    uint32_t m_shiWords = 0;
};

// ---- runs in child processes ----

// The outcome of one run of a program.
struct LoopRunOutcome {
    std::string report;   // the differences in full, "" when both engines agreed
    std::string summary;  // their first lines
    uint64_t instructions = 0;
    uint64_t interrupts = 0;  // taken by the recompiled DSP
    bool crashed = false;     // the run or the teardown ended the child process
};

struct LoopRunJob {
    const LoopProgram* program;
    const LoopRunConfig* config;
};

namespace loopRigDetail {
inline bool writeAll(int fd, const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        const ssize_t n = ::write(fd, s.data() + at, s.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

inline std::string whereOf(const LoopRunJob& j) {
    return "loop program, seed " + std::to_string(j.program->seed) + ", " + j.config->name + ": ";
}

// A child's records, one line each: "S i" (run i starts), "R i instructions interrupts
// reportSize summarySize" followed by the two texts, "T i" (its teardown starts), "D i" (done).
[[noreturn]] inline void childMain(const std::vector<LoopRunJob>& jobs, const std::vector<size_t>& batch, int fd) {
    // the runs' DSPs and recompilers are made and freed one after the other: their memory is
    // kept for the next one instead of going back to the system and being faulted in again
    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    for (size_t i : batch) {
        // a run that never ends is ended (and reported) instead of holding the test up
        ::alarm(300);
        writeAll(fd, "S " + std::to_string(i) + "\n");
        std::string result, summary;
        {
            LoopRig rig(*jobs[i].program, *jobs[i].config);
            result = rig.run();
            summary = rig.summary();
            writeAll(fd, "R " + std::to_string(i) + " " + std::to_string(rig.instructions()) + " " +
                             std::to_string(rig.interruptsTaken()) + " " + std::to_string(result.size()) + " " +
                             std::to_string(summary.size()) + "\n" + result + summary + "T " + std::to_string(i) +
                             "\n");
            rig.destroyRecompiler();
        }
        writeAll(fd, "D " + std::to_string(i) + "\n");
    }
    ::_exit(0);
}

// The end of a crashed child's standard error: 80 lines from a sanitizer's "ERROR:" on, or the
// last 80.
inline std::string errorTail(std::FILE* errors) {
    std::string text;
    if (!errors) return text;
    char buf[4096];
    std::fseek(errors, 0, SEEK_SET);
    while (const size_t n = std::fread(buf, 1, sizeof(buf), errors)) text.append(buf, n);
    const size_t error = text.find("ERROR:");
    size_t from = text.size();
    if (error != std::string::npos) {
        from = text.rfind('\n', error);
        from = from == std::string::npos ? 0 : from;
    } else {
        for (int lines = 0; lines < 80 && from > 0; ++lines) {
            const size_t nl = text.rfind('\n', from - 1);
            from = nl == std::string::npos ? 0 : nl;
        }
    }
    size_t to = from;
    for (int lines = 0; lines < 80 && to != std::string::npos; ++lines) to = text.find('\n', to + 1);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::FILE* errors = nullptr;
    std::vector<size_t> batch;
    std::string data;
};

// Reads the records of a child that has ended into the outcomes; returns the runs of its batch
// that it did not start.
inline std::vector<size_t> collect(Child& c, int status, const std::vector<LoopRunJob>& jobs,
                                   std::vector<LoopRunOutcome>& out) {
    std::vector<bool> done(jobs.size(), false);
    size_t started = SIZE_MAX, inTeardown = SIZE_MAX;
    for (size_t at = 0; at < c.data.size();) {
        const size_t eol = c.data.find('\n', at);
        if (eol == std::string::npos) break;
        std::istringstream line(c.data.substr(at, eol - at));
        at = eol + 1;
        char kind = 0;
        size_t i = 0;
        if (!(line >> kind >> i) || i >= jobs.size()) break;
        if (kind == 'S') started = i;
        if (kind == 'T') inTeardown = i;
        if (kind == 'D') done[i] = true;
        if (kind == 'R') {
            size_t reportSize = 0, summarySize = 0;
            line >> out[i].instructions >> out[i].interrupts >> reportSize >> summarySize;
            if (at + reportSize + summarySize > c.data.size()) break;
            out[i].report = c.data.substr(at, reportSize);
            out[i].summary = c.data.substr(at + reportSize, summarySize);
            at += reportSize + summarySize;
        }
    }
    // the first run of the batch that did not finish ended the child (before it started, its
    // run had not begun: it is reported all the same, so that a child that cannot start ends
    // the test rather than being made again); the runs after it go on elsewhere
    std::vector<size_t> notStarted;
    bool afterCrash = false;
    for (size_t i : c.batch) {
        if (done[i]) continue;
        if (afterCrash) {
            notStarted.push_back(i);
            continue;
        }
        afterCrash = true;
        const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                    : "exit status " + std::to_string(WEXITSTATUS(status));
        const std::string crash = whereOf(jobs[i]) +
                                  (inTeardown == i ? "the recompiler's teardown after the run"
                                   : started == i  ? "the run"
                                                   : "the child process, before the run,") +
                                  " ended the process (" + how + ")";
        LoopRunOutcome& o = out[i];
        o.crashed = true;
        o.summary = o.summary.empty() ? crash : crash + "\n" + o.summary;
        o.report = crash + "\n  one program again: VQ4K_JIT_DIFF_FIRST=" + std::to_string(jobs[i].program->seed) +
                   " VQ4K_JIT_DIFF_SEEDS=1\n" + o.report + "the end of its standard error:" + errorTail(c.errors) +
                   "\n";
    }
    return notStarted;
}
}  // namespace loopRigDetail

// The processors this process may run on.
inline uint32_t availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return static_cast<uint32_t>(std::max(1, CPU_COUNT(&set)));
}

// Runs the jobs in child processes, at most `parallel` at a time, each child taking up to
// `batch` runs, and returns one outcome per job in order. A run that crashes its child is
// reported against it; the runs of its batch after it go on in a new child.
inline std::vector<LoopRunOutcome> runLoopJobs(const std::vector<LoopRunJob>& jobs, uint32_t parallel,
                                               uint32_t batch) {
    using namespace loopRigDetail;
    std::vector<LoopRunOutcome> out(jobs.size());
    std::deque<std::vector<size_t>> waiting;
    for (size_t i = 0; i < jobs.size(); i += batch) {
        std::vector<size_t> b;
        for (size_t k = i; k < jobs.size() && k < i + batch; ++k) b.push_back(k);
        waiting.push_back(b);
    }
    std::vector<Child> running;
    auto fail = [&](const std::vector<size_t>& b, const char* what) {
        for (size_t i : b) out[i].report = out[i].summary = whereOf(jobs[i]) + what;
    };
    while (!waiting.empty() || !running.empty()) {
        while (!waiting.empty() && running.size() < std::max<uint32_t>(parallel, 1)) {
            Child c;
            c.batch = waiting.front();
            waiting.pop_front();
            int fds[2];
            if (::pipe(fds) != 0) {
                fail(c.batch, "no pipe for the child process");
                continue;
            }
            // the child's standard error (the recompiler's notices, a sanitizer's report) is
            // kept in a file and shown when the child crashed
            c.errors = std::tmpfile();
            std::fflush(stdout);
            std::fflush(stderr);
            c.pid = ::fork();
            if (c.pid < 0) {
                ::close(fds[0]);
                ::close(fds[1]);
                if (c.errors) std::fclose(c.errors);
                fail(c.batch, "no child process");
                continue;
            }
            if (c.pid == 0) {
                ::close(fds[0]);
                for (const Child& other : running) ::close(other.fd);
                if (c.errors) ::dup2(::fileno(c.errors), 2);
                childMain(jobs, c.batch, fds[1]);
            }
            ::close(fds[1]);
            c.fd = fds[0];
            running.push_back(std::move(c));
        }
        std::vector<pollfd> polls;
        for (const Child& c : running) polls.push_back({c.fd, POLLIN, 0});
        if (::poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) break;
        for (size_t k = running.size(); k-- > 0;) {
            if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Child& c = running[k];
            char buf[8192];
            const ssize_t n = ::read(c.fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                c.data.append(buf, static_cast<size_t>(n));
                continue;
            }
            ::close(c.fd);
            int status = 0;
            while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {}
            const std::vector<size_t> rest = collect(c, status, jobs, out);
            if (c.errors) std::fclose(c.errors);
            if (!rest.empty()) waiting.push_front(rest);
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    return out;
}

// One run in a child process of its own.
inline LoopRunOutcome runLoopProgram(const LoopProgram& p, const LoopRunConfig& c) {
    return runLoopJobs({LoopRunJob{&p, &c}}, 1, 1)[0];
}
}  // namespace dsp56k::test

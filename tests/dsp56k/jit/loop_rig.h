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
// Either way interrupts are queued on both DSPs now and then between two runs, and after every
// run the registers (SR with its deferred bits, the M registers' derived words), the system
// stack and both counters must agree and the recompiled registers keep the value forms; X, Y
// and P memory and the peripheral accesses are compared at the end. The first difference is
// reported with the seed, the run and the program (the PC marked). Each run is made in a child
// process (runLoopProgram), so that one that crashes, or whose recompiler crashes when it is
// destroyed, is reported as such.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "dsp56k/core/disassembler.h"
#include "dsp56k/jit/jit.h"
#include "tests/dsp56k/interpreter/interp_harness.h"
#include "tests/dsp56k/jit/jit_harness.h"
#include "tests/dsp56k/jit/loop_programs.h"

namespace dsp56k::test {
struct LoopRunConfig {
    const char* name;
    bool sliced;      // runs to cycle targets (execUntil), else one dispatch at a time
    bool linkBlocks;  // the recompiler's linked blocks
};

inline const LoopRunConfig g_loopRunConfigs[] = {
    {"by dispatch, linked blocks", false, true},
    {"by dispatch, blocks not linked", false, false},
    {"sliced by cycle targets, linked blocks", true, true},
    {"sliced by cycle targets, blocks not linked", true, false},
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

class LoopRig {
public:
    LoopRig(const LoopProgram& p, const LoopRunConfig& c) : m_p(p), m_c(c), m_rng(p.seed * 31 + (c.sliced ? 7 : 3)) {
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
        for (Bench* b : {&m_ref, &m_rec}) load(*b);
        // behind the full interrupt mask the vector waits for the whole program
        if ((p.sr & (SR_I0 | SR_I1)) == (SR_I0 | SR_I1))
            for (Bench* b : {&m_ref, &m_rec}) b->dsp.queueInterrupt(LoopProgram::Vector);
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
                for (Bench* b : {&m_ref, &m_rec}) b->dsp.queueInterrupt(LoopProgram::Vector);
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

private:
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(m_rng() % n); }

    void load(Bench& b) {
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
        d.writePMemory(LoopProgram::Vector, m_p.vectorWords[0]);
        d.writePMemory(LoopProgram::Vector + 1, m_p.vectorWords[1]);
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
        b.px.log.clear();
        b.py.log.clear();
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

    std::string memoryDifferences() { return JitHarness::memoryDifferences(m_ref, m_rec, 6); }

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
    Bench m_ref;
    Bench m_rec;
    std::unique_ptr<Jit> m_jit;
    uint64_t m_overshootBound = 0;
    std::string m_summary;
};

// The outcome of one run of a program, made in a child process of its own: a run or a teardown
// that crashes is reported with its seed, and the other runs go on.
struct LoopRunOutcome {
    std::string report;   // the differences in full, "" when both engines agreed
    std::string summary;  // their first lines
    uint64_t instructions = 0;
    bool crashed = false;  // the run or the teardown ended the child process
};

namespace loopRigDetail {
inline bool writeAll(int fd, const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        const ssize_t n = ::write(fd, s.data() + at, s.size() - at);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace loopRigDetail

inline LoopRunOutcome runLoopProgram(const LoopProgram& p, const LoopRunConfig& c) {
    using loopRigDetail::writeAll;
    LoopRunOutcome o;
    const std::string where = "loop program, seed " + std::to_string(p.seed) + ", " + c.name + ": ";
    int fds[2];
    if (::pipe(fds) != 0) {
        o.report = o.summary = where + "no pipe for the child process";
        return o;
    }
    // the child's standard error (the recompiler's notices, a sanitizer's report) is kept in a
    // file and shown when the child crashed
    std::FILE* errors = std::tmpfile();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        if (errors) std::fclose(errors);
        o.report = o.summary = where + "no child process";
        return o;
    }
    if (pid == 0) {
        // the child: the run, its result (instructions, then the lengths and the texts), the
        // teardown between two marks
        ::close(fds[0]);
        if (errors) ::dup2(::fileno(errors), 2);
        // a run that never ends is ended (and reported) instead of holding the test up
        ::alarm(300);
        std::string result, summary;
        uint64_t instructions = 0;
        {
            LoopRig rig(p, c);
            result = rig.run();
            summary = rig.summary();
            instructions = rig.instructions();
            std::string head = std::to_string(instructions) + " " + std::to_string(result.size()) + " " +
                               std::to_string(summary.size()) + "\n";
            writeAll(fds[1], head + result + summary + "teardown\n");
            rig.destroyRecompiler();
        }
        writeAll(fds[1], "ok\n");
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string data;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof(buf))) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // the result
    size_t resultSize = 0, summarySize = 0;
    const size_t eol = data.find('\n');
    bool complete = false;
    if (eol != std::string::npos) {
        std::istringstream head(data.substr(0, eol));
        if (head >> o.instructions >> resultSize >> summarySize && eol + 1 + resultSize + summarySize <= data.size()) {
            o.report = data.substr(eol + 1, resultSize);
            o.summary = data.substr(eol + 1 + resultSize, summarySize);
            complete = true;
        }
    }
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (complete && exited && data.size() >= 3 && data.compare(data.size() - 3, 3, "ok\n") == 0) {
        if (errors) std::fclose(errors);
        return o;
    }
    // the child's standard error: 80 lines from a sanitizer's "ERROR:" on, or the last 80
    std::string errorText;
    if (errors) {
        std::fseek(errors, 0, SEEK_SET);
        while (const size_t n = std::fread(buf, 1, sizeof(buf), errors)) errorText.append(buf, n);
        std::fclose(errors);
        const size_t error = errorText.find("ERROR:");
        size_t from = errorText.size();
        if (error != std::string::npos) {
            from = errorText.rfind('\n', error);
            from = from == std::string::npos ? 0 : from;
        } else {
            for (int lines = 0; lines < 80 && from > 0; ++lines) {
                const size_t nl = errorText.rfind('\n', from - 1);
                from = nl == std::string::npos ? 0 : nl;
            }
        }
        size_t to = from;
        for (int lines = 0; lines < 80 && to != std::string::npos; ++lines) to = errorText.find('\n', to + 1);
        errorText = errorText.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit status " + std::to_string(WEXITSTATUS(status));
    const bool inTeardown =
        complete && data.find("teardown\n", eol + 1 + resultSize + summarySize) != std::string::npos;
    const std::string crash = where + (inTeardown ? "the recompiler's teardown after the run" : "the run") +
                              " ended the process (" + how + ")";
    o.crashed = true;
    o.summary = o.summary.empty() ? crash : crash + "\n" + o.summary;
    o.report = crash + "\n  one program again: VQ4K_JIT_DIFF_FIRST=" + std::to_string(p.seed) +
               " VQ4K_JIT_DIFF_SEEDS=1\n" + o.report + "the end of its standard error:" + errorText + "\n";
    return o;
}
}  // namespace dsp56k::test

/*
 * Copies what a signal handler is given into a CrashContext and later turns that context into the
 * report text. The capture functions only move integers, so they can run inside the handler;
 * formatting allocates memory, uses streams and reads /proc, so it belongs on another thread. The
 * stack words are not part of the capture: they are read from live memory during formatting, so
 * the crashing thread has to stay stopped in its handler until the report is built.
 */
#include "machine/crash_report.h"

#include <csignal>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "machine/module_map.h"
#include "machine/signal_safe_text.h"

namespace {

// Entry i names registers[i], so the order must match the REG_ table in captureCrashRegisters; a
// swap in one table alone would print values under the wrong names.
const char* const kRegisterNames[CrashContext::kRegisters] = {"rip", "rsp", "rbp", "rax", "rbx", "rcx",
                                                              "rdx", "rsi", "rdi", "r8",  "r9",  "r10",
                                                              "r11", "r12", "r13", "r14", "r15", "eflags"};

std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%016" PRIx64, v);
    return b;
}

// "module+0xOFFSET" or "?" for an address no known module holds.
std::string place(uint64_t address) {
    // The offset counts from the module's base, not from the start of the range that was hit, so
    // it does not depend on where the module was loaded. With base 0x7f0000000000, address
    // 0x7f0000001234 gives +0x1234.
    const ModuleRange* m = moduleMap().find(static_cast<uintptr_t>(address));
    if (!m) return "?";
    char b[128];
    std::snprintf(b, sizeof b, "%s+0x%" PRIx64, m->name, static_cast<uint64_t>(address - m->base));
    return b;
}

// The SI_ codes mean the same for every signal and are tested first. The remaining codes overlap
// between signals (1 is SEGV_MAPERR, BUS_ADRALN, FPE_INTDIV and ILL_ILLOPC), so they are looked up
// per signal. An unknown code gives an empty text, not null, because the caller tests the first
// character.
const char* codeText(int sig, int code) {
    if (code == SI_USER) return "sent by kill";
    if (code == SI_TKILL) return "sent by tkill/raise";
    if (code == SI_QUEUE) return "sent by sigqueue";
    if (code == SI_MESGQ) return "sent by a message queue";
    if (code == SI_TIMER) return "sent by a timer";
    if (code == SI_ASYNCIO) return "sent by asynchronous I/O";
    if (code == SI_SIGIO) return "sent by I/O readiness";
    if (code == SI_KERNEL) return "sent by the kernel";
    switch (sig) {
        case SIGSEGV:
            if (code == SEGV_MAPERR) return "address not mapped";
            if (code == SEGV_ACCERR) return "access not permitted";
            break;
        case SIGBUS:
            if (code == BUS_ADRALN) return "misaligned address";
            if (code == BUS_ADRERR) return "no such physical address";
            if (code == BUS_OBJERR) return "object error";
            break;
        case SIGFPE:
            if (code == FPE_INTDIV) return "integer divide by zero";
            if (code == FPE_INTOVF) return "integer overflow";
            if (code == FPE_FLTDIV) return "floating-point divide by zero";
            if (code == FPE_FLTINV) return "invalid floating-point operation";
            break;
        case SIGILL:
            if (code == ILL_ILLOPC) return "illegal opcode";
            if (code == ILL_PRVOPC) return "privileged opcode";
            break;
        default: break;
    }
    return "";
}

// Reads to the end of the stream because files under /proc report no usable size. A file that
// cannot be opened gives an empty text.
std::string fileText(const char* path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// For these codes the system fills in the sender's process and user. abort() and raise() arrive as
// SI_TKILL, so they count as sent, with this process as the sender.
bool crashSignalSentByProcess(int code) {
    return code == SI_USER || code == SI_QUEUE || code == SI_TKILL || code == SI_MESGQ;
}

void captureCrashSignal(CrashContext& c, int sig, const siginfo_t* info) {
    c.signal = sig;
    c.code = info ? info->si_code : 0;
    c.faultAddress = 0;
    c.sentByProcess = info && crashSignalSentByProcess(info->si_code);
    // On Linux the sender fields and si_addr share storage in siginfo_t, so only the one that fits
    // the code is read. Positive codes come from the kernel and may carry an address; others, such
    // as SI_TIMER, get neither.
    if (c.sentByProcess) {
        c.senderPid = info->si_pid;
        c.senderUid = info->si_uid;
    } else if (info && info->si_code > 0) {
        c.faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    }
}

const char* crashRegisterName(size_t i) { return i < CrashContext::kRegisters ? kRegisterNames[i] : "?"; }

void captureCrashRegisters(CrashContext& c, const void* ucontext) {
#if defined(__x86_64__)
    // Without a context hasRegisters is not set here, and the report then leaves out the
    // instruction, register and stack sections.
    if (!ucontext) return;
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    const greg_t* g = uc->uc_mcontext.gregs;
    const int order[CrashContext::kRegisters] = {REG_RIP, REG_RSP, REG_RBP, REG_RAX, REG_RBX, REG_RCX,
                                                 REG_RDX, REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10,
                                                 REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_EFL};
    for (size_t i = 0; i < CrashContext::kRegisters; ++i) c.registers[i] = static_cast<uint64_t>(g[order[i]]);
    c.hasRegisters = true;
#else
    (void)c;
    (void)ucontext;
#endif
}

// Reads upward from sp, towards the callers' frames, since the stack grows down. Returns only the
// bytes obtained, possibly none, and sets got to their number.
std::string readStackBytes(uint64_t sp, size_t& got) {
    // process_vm_readv on our own process reports unreadable memory as an error instead of
    // faulting, so a broken stack pointer cannot crash the report.
    std::string bytes(CrashContext::kStackBytes, '\0');
    got = 0;
    while (got < bytes.size()) {
        iovec local{bytes.data() + got, bytes.size() - got};
        iovec remote{reinterpret_cast<void*>(sp + got), bytes.size() - got};
        // Reads stop at a page that cannot be read; read page by page up to it.
        const size_t toPage = 4096 - ((sp + got) & 4095);
        // Both lengths shrink together. With sp ending in 0xff0 the first read takes 16 bytes,
        // which are kept even if the next page is unreadable.
        if (remote.iov_len > toPage) remote.iov_len = local.iov_len = toPage;
        const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // Drops the unread tail, so its filler zeros cannot pass for stack contents.
    bytes.resize(got);
    return bytes;
}

std::string formatCrashReport(const CrashReportInputs& in) {
    std::ostringstream r;
    const CrashContext empty;
    // A null context is replaced by a default one, so the code below needs no null checks.
    const CrashContext& c = in.context ? *in.context : empty;
    char when[64] = "?";
    std::tm local{};
    if (localtime_r(&in.time, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);

    r << "VQ4400 crash report\n";
    r << "time: " << when << " (local)\n";
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no NUL and returns -1 on failure; this ends the text at its length, or makes
    // it empty.
    exe[n > 0 ? n : 0] = '\0';
    r << "process: " << ::getpid() << " " << exe << "\n";
    r << "thread: " << c.thread << "\n";
    if (c.kind == CrashContext::Kind::Terminate) {
        r << "end: std::terminate";
        if (c.what[0]) r << ", uncaught exception: " << std::string(c.what, boundedLength(c.what, sizeof c.what));
        r << "\n";
    } else {
        r << "end: signal " << c.signal << " (" << signalName(c.signal) << ") code " << c.code;
        const char* why = codeText(c.signal, c.code);
        if (why[0]) r << " (" << why << ")";
        r << "\n";
        // Follows the same split as captureCrashSignal: a sender or a fault address, and neither
        // line for other codes.
        if (c.sentByProcess)
            r << "sent by: process " << c.senderPid << ", user " << c.senderUid << "\n";
        else if (c.code > 0)
            r << "fault address: " << hex(c.faultAddress) << "\n";
    }
    if (c.hasRegisters) {
        r << "instruction: " << hex(c.registers[kCrashRegRip]) << " " << place(c.registers[kCrashRegRip]) << "\n";
        r << "registers:\n";
        for (size_t i = 0; i < CrashContext::kRegisters; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "  %-6s %s\n", crashRegisterName(i), hex(c.registers[i]).c_str());
            r << line;
        }
    }
    r << "frames:\n";
    for (size_t i = 0; i < c.frameCount && i < CrashContext::kMaxFrames; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  #%-2zu ", i);
        r << line << hex(c.frames[i]) << " " << place(c.frames[i]) << "\n";
    }
    if (c.hasRegisters) {
        size_t got = 0;
        const std::string stack = readStackBytes(c.registers[kCrashRegRsp], got);
        r << "stack at rsp (" << got << " bytes):\n";
        // Only whole words are printed: 20 bytes give the words at offsets 0 and 8, and the last 4
        // bytes are left out.
        for (size_t off = 0; off + 8 <= got; off += 8) {
            uint64_t word = 0;
            // Starts at the highest byte, so the first byte in memory ends up lowest, as in a
            // little-endian load: 34 12 followed by six zeros gives 0x1234. The cast keeps a byte
            // of 0x80 or more from being sign-extended over the others.
            for (int b = 7; b >= 0; --b) word = (word << 8) | static_cast<uint8_t>(stack[off + static_cast<size_t>(b)]);
            char line[96];
            std::snprintf(line, sizeof line, "  %s: %s", hex(c.registers[kCrashRegRsp] + off).c_str(),
                          hex(word).c_str());
            r << line;
            const std::string at = place(word);
            // A word that points into a module may be a return address, which helps when the frame
            // list is short or broken.
            if (at != "?") r << " " << at;
            r << "\n";
        }
    }
    r << "status text: \"" << in.statusText << "\"\n";
    r << "machine state:\n";
    // This test also protects back(), which must not be called on an empty string.
    if (in.machineState.empty())
        r << "  (no machine state reporter)\n";
    else
        r << in.machineState << (in.machineState.back() == '\n' ? "" : "\n");
    r << "modules:\n";
    for (size_t i = 0; i < moduleMap().size(); ++i) {
        const ModuleRange* m = moduleMap().at(i);
        r << "  " << hex(m->start) << "-" << hex(m->end) << " base " << hex(m->base) << " " << m->name << "\n";
    }
    // Read while the report is formatted, so it shows the mappings of that moment, not of the
    // signal.
    r << "memory map:\n" << fileText("/proc/self/maps");
    return r.str();
}

// The process-wide crash handler. It turns a crash into something a developer can read
// afterwards: "[CRASH] ..." lines on the error stream with the fault and the crashing
// thread's return addresses as module + offset, and two files in the crash-dump folder, the
// state record (crash_YYYYMMDD_HHMMSS.bin, see crash_record.h) and the crash report
// (crash_YYYYMMDD_HHMMSS.txt, see crash_report.h; it stands in for a debugger dump: the
// registers, frames, stack words, machine state and memory map of the crash).
//
// It handles three kinds of end:
// - a stack overflow: SIGSEGV or SIGBUS at an address next to the thread's stack. The
//   handler runs on the thread's alternate signal stack (`guardCurrentThread`), prints the
//   STACK OVERFLOW line and the frames, calls the stack-overflow hook and ends the process
//   with exit status kStackOverflowExitCode. No files are written on this path.
// - any other fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the signal line and
//   frames, then the first such end writes the two files, and the signal is raised again
//   under the action that was in place before `install`, so the process ends as it would
//   have (the system may then also keep a core file).
// - std::terminate: the same files, then abort().
//
// Inside a signal handler only signal-safe work is done; the files are written by the
// crash writer thread (crash_writer.h), which the handler waits for at most kWriterTimeoutMs.
//
// A host process that is not ours (the plug-in inside an audio host) keeps its own handlers:
// `setProcessHandlersAllowed(false)` before the runner's init makes `install` keep the
// folder and feed the log history but install no signal handler, terminate hook or thread.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "machine/crash_record.h"
#include "machine/crash_report.h"

class CrashHandler {
public:
    // The exit status of a process ended by a stack overflow. The system's 32-bit code for
    // it, 0xC00000FD, cannot be an exit status here; its low byte, 253, is what a parent sees.
    static constexpr int kStackOverflowExitCode = 0xC00000FD & 0xFF;
    // Size of the alternate signal stack each guarded thread gets.
    static constexpr size_t kStackGuaranteeBytes = 65536;
    // How long a crashing thread waits for the crash writer by default.
    static constexpr int kWriterTimeoutMs = 5000;

    // Sets the crash-dump folder (null: "dumps"; an empty text: the current folder) and
    // prints "[CRASH] Installing crash handlers, dump dir: <folder>" on the error stream. The
    // first call in a process installs the signal handlers (keeping the previous actions),
    // the terminate hook (keeping the previous one) and the crash writer, and connects the
    // log ring's printed lines to the crash log history. Every call guards the calling thread.
    static void install(const char* folder = nullptr);
    static void install(const std::string& folder) { install(folder.c_str()); }
    // Puts back the previous signal actions and terminate handler where ours are still the
    // ones in place (a handler another component installed after ours stays).
    static void uninstall();
    static bool isInstalled();

    // Whether install may take over process-wide signal handling (true by default).
    static void setProcessHandlersAllowed(bool allowed);
    static bool processHandlersAllowed();

    static std::string folder();

    // Gives the calling thread an alternate signal stack of kStackGuaranteeBytes (unless it
    // has one) and notes its stack bounds, so that a stack overflow on it can be reported.
    // Threads that can overflow (the runner's CPU thread) call it themselves. True when the
    // thread is guarded.
    static bool guardCurrentThread();

    // Writes the crash report for `context` (null: the calling thread, no signal) into the
    // folder as crash_YYYYMMDD_HHMMSS.txt; true when written. This platform's stand-in for a
    // debugger dump.
    static bool writeMiniDump(const CrashContext* context);

    // Text describing the machine (MCU registers and PC, DSP state...) for the crash report.
    // Called on the crash writer thread while the crashing thread waits; it must not wait
    // for the emulation threads. Empty: no machine section.
    static void setMachineStateReporter(std::function<std::string()> reporter);
    // Where the state record takes its parts from (default: the process-wide records).
    static void setRecordSources(CrashRecordSources sources);
    // The recompiler's nesting depth of block compilation, printed in the stack-overflow
    // line (null: 0).
    static void setJitCreateDepthSource(const std::atomic<int32_t>* depth);
    static void setJitCreateDepthSource(const std::atomic<uint32_t>* depth);
    // Called on the stack-overflow path after the frames are printed (it runs on the
    // alternate stack, so it should be small and signal-safe).
    static void setStackOverflowHook(void (*hook)());

    // How long a crashing thread waits for the crash writer (kWriterTimeoutMs by default).
    static void setWriterTimeoutMs(int ms);

    // Whether a handler has written (or begun to write) the crash files in this process.
    static bool dumpWritten();

    // The handlers, called by the system and the runtime only.
    static void onFatalSignal(int sig, siginfo_t* info, void* ucontext);
    static void onStackOverflow(const siginfo_t* info, const void* ucontext);
    static void onTerminate();
};

// The stack-overflow hook (see CrashHandler::setStackOverflowHook).
void setStackOverflowHook(void (*hook)());

// Appends one byte to the recent-byte ring that the state record keeps (the board's ring of
// recent LCD bytes).
void noteCrashByte(uint8_t byte);

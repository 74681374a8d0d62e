// The crash report: a text file written beside the state record (crash_YYYYMMDD_HHMMSS.txt)
// with what a developer needs to find the fault without a debugger attached: how the process
// ended (signal, code, fault address or the process that sent the signal, or std::terminate
// with the exception's text), the
// crashing thread's registers, its return addresses as module + offset (ready for
// addr2line), the words at its stack pointer, the full status text, the machine's own state
// as its owner describes it, and the process's memory map.
//
// `CrashContext` is filled on the crashing thread inside the signal handler (plain data
// only); the report is formatted later on a normal thread.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

struct CrashContext {
    enum class Kind : uint8_t { Signal, Terminate };
    static constexpr size_t kMaxFrames = 48;
    static constexpr size_t kRegisters = 18;
    static constexpr size_t kStackBytes = 1024;

    Kind kind = Kind::Signal;
    int signal = 0;
    int code = 0;                         // si_code
    uint64_t faultAddress = 0;            // si_addr, for a signal the system raised
    bool sentByProcess = false;           // kill, sigqueue, tkill/raise, a message queue
    pid_t senderPid = 0;                  // si_pid and si_uid of the process that sent it
    uid_t senderUid = 0;
    pid_t thread = 0;                     // kernel thread id of the crashing thread
    bool hasRegisters = false;            // from the signal's machine context
    uint64_t registers[kRegisters] = {};  // in the order of registerName()
    size_t frameCount = 0;
    uintptr_t frames[kMaxFrames] = {};
    char what[256] = {};  // the uncaught exception's text, for std::terminate
};

// Name of register i of CrashContext::registers ("rip", "rsp", "rax" ...).
const char* crashRegisterName(size_t i);
inline constexpr size_t kCrashRegRip = 0;
inline constexpr size_t kCrashRegRsp = 1;

// Fills signal, code and either the fault address or the sending process from the signal's
// information (async-signal-safe). A signal that a process sent has no fault address: in
// its information the place of si_addr holds the sender's process and user ids.
void captureCrashSignal(CrashContext& context, int signal, const siginfo_t* info);
// True for the si_code values of a signal sent by a process (its si_pid and si_uid are set).
bool crashSignalSentByProcess(int code);

// Fills the registers from a signal's ucontext_t (x86-64; elsewhere nothing).
void captureCrashRegisters(CrashContext& context, const void* ucontext);

struct CrashReportInputs {
    const CrashContext* context = nullptr;
    std::time_t time = 0;
    std::string statusText;    // the full status text
    std::string machineState;  // from the machine's reporter, may be empty
};

// The report's text.
std::string formatCrashReport(const CrashReportInputs& inputs);

// The words at the stack pointer of the crashed thread, read without faulting (bytes that
// cannot be read are left out): up to CrashContext::kStackBytes.
std::string readStackBytes(uint64_t stackPointer, size_t& got);

#pragma once

// Generated code made visible to a JIT-aware profiler. The profiler's library is looked up at
// run time: the environment variable "INTEL_JIT_PROFILER64" names it, and its entry
// "NotifyEvent" receives the announcements. Without it every call here does nothing.
//
// Every compiled block is announced as a method with a line table that maps its host code to
// the lines of a text listing of its DSP instructions; the listing is written by a background
// thread into "profiling_src" under the current directory, named
// "<first>-<last>_<n>[_L|_P].asm" (first and last word address in six hex digits, n the number
// of the listing for that first address).

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dsp56k/core/semaphore.h"
#include "dsp56k/jit/block_info.h"

namespace dsp56k {
class DSP;

// The profiler interface (its records as the profiler reads them).
namespace jitProfiler {
struct LineNumberInfo {
    unsigned int Offset;
    unsigned int LineNumber;
};

struct iJIT_Method_Load {
    unsigned int method_id;
    char* method_name;
    void* method_load_address;
    unsigned int method_size;
    unsigned int line_number_size;
    LineNumberInfo* line_number_table;
    unsigned int class_id;
    char* class_file_name;
    char* source_file_name;
};

constexpr int g_eventMethodLoadFinished = 13;

// Not 0 when the profiler's library was found and has its entry.
int iJIT_IsProfilingActive();
unsigned int iJIT_GetNewMethodID();
// 0 when no profiler is attached.
int iJIT_NotifyEvent(int eventType, void* eventData);
}  // namespace jitProfiler

bool isJitProfilerActive();

struct JitSourceJob {
    std::string path;  // empty: the writer stops
    std::vector<JitListingEntry> listing;
};

// One producer (the compiling thread), one consumer (the writer thread); a producer blocks
// while all slots are taken.
class JitSourceQueue {
public:
    static constexpr uint32_t Slots = 128;
    void push(JitSourceJob&& job);
    JitSourceJob pop();

private:
    JitSourceJob m_slots[Slots];
    uint64_t m_written = 0;
    uint64_t m_read = 0;
    Semaphore m_queued{0};
    Semaphore m_free{static_cast<int32_t>(Slots)};
};

class JitSourceWriter {
public:
    // Creates "profiling_src" under the current directory and starts the writer thread; throws
    // the file system's error when that fails.
    explicit JitSourceWriter(DSP& dsp);
    // Writes the listings still queued, then ends the thread.
    ~JitSourceWriter();
    JitSourceWriter(const JitSourceWriter&) = delete;
    JitSourceWriter& operator=(const JitSourceWriter&) = delete;

    // Names the block's listing, announces the block and queues the listing (moved out of r).
    void onBlockCompiled(JitBlockRuntimeData& r);
    // Announces a code region under a fixed name, without line table and listing.
    void announceCode(const std::string& name, const void* code, uint64_t size);

    const std::string& folder() const { return m_folder; }

    // The listing file name of a block compiled for the n-th time at its first address.
    static std::string listingName(const JitBlockRuntimeData& r, uint32_t n);
    // The line table of a listing: {offset, line} pairs, two more than the listing has entries.
    static std::vector<std::pair<uint32_t, uint32_t>> lineTable(const std::vector<JitListingEntry>& listing);

private:
    void threadFunc();

    DSP& m_dsp;
    std::map<uint32_t, uint32_t> m_listingCounts;  // per first address: the listings named for it
    JitSourceQueue m_queue;
    std::string m_folder;
    std::thread m_thread;
};
}  // namespace dsp56k

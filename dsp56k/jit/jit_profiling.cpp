/*
 * Announces generated host code to a profiler library loaded at run time and writes matching text
 * listings from a background thread. The compiling thread calls onBlockCompiled, which names the
 * listing, builds its line table, sends the announcement and passes the listing through a bounded
 * queue to threadFunc, which disassembles it into a file. Table and file are produced separately,
 * so both must count lines alike.
 */
#include "dsp56k/jit/jit_profiling.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "dsp56k/core/disassembler.h"
#include "dsp56k/core/dsp.h"
#include "dsp56k/core/threads.h"

namespace dsp56k {
namespace jitProfiler {
namespace {
using NotifyEventFunc = int (*)(int, void*);

// If the variable, the library or the entry is missing, notify stays null, which is what the
// functions below test. The handle is not closed, so the entry stays callable.
struct Library {
    void* handle = nullptr;
    NotifyEventFunc notify = nullptr;

    Library() {
        const char* path = std::getenv("INTEL_JIT_PROFILER64");
        if (!path || !*path) return;
        handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        notify = reinterpret_cast<NotifyEventFunc>(::dlsym(handle, "NotifyEvent"));
    }
};

// Built once on first use, even with concurrent callers; changing the environment variable
// afterwards has no effect.
const Library& library() {
    static const Library l;
    return l;
}

std::atomic<unsigned int> g_nextMethodId{1};
}  // namespace

int iJIT_IsProfilingActive() { return library().notify ? 1 : 0; }

unsigned int iJIT_GetNewMethodID() { return library().notify ? g_nextMethodId.fetch_add(1) : 0; }

int iJIT_NotifyEvent(int eventType, void* eventData) {
    const NotifyEventFunc f = library().notify;
    return f ? f(eventType, eventData) : 0;
}
}  // namespace jitProfiler

bool isJitProfilerActive() { return jitProfiler::iJIT_IsProfilingActive() != 0; }

// ---- queue ----

void JitSourceQueue::push(JitSourceJob&& job) {
    // Waits for a free slot, then signals only after the slot is filled, so the consumer cannot
    // take an unfinished job. Slots is a power of two, so the mask wraps the running counter: job
    // 130 goes to slot 130 & 127 = 2.
    m_free.wait();
    m_slots[m_written & (Slots - 1)] = std::move(job);
    ++m_written;
    m_queued.notify();
}

JitSourceJob JitSourceQueue::pop() {
    m_queued.wait();
    JitSourceJob job = std::move(m_slots[m_read & (Slots - 1)]);
    ++m_read;
    // Signalled only after the move; earlier, the producer could overwrite the slot while it is
    // being read.
    m_free.notify();
    return job;
}

// ---- writer ----

JitSourceWriter::JitSourceWriter(DSP& dsp) : m_dsp(dsp) {
    std::filesystem::path folder = std::filesystem::current_path() / "profiling_src";
    std::filesystem::create_directory(folder);
    m_folder = folder.string();
    // Started last because the thread uses the other members at once.
    m_thread = std::thread([this] { threadFunc(); });
}

JitSourceWriter::~JitSourceWriter() {
    // The empty path is the stop mark, taken after the jobs queued before it. This push makes the
    // destructor a producer too, so it must not overlap onBlockCompiled.
    m_queue.push(JitSourceJob{});
    if (m_thread.joinable()) m_thread.join();
}

std::string JitSourceWriter::listingName(const JitBlockRuntimeData& r, uint32_t n) {
    char name[64];
    // The count is printed in hex as well: pc 0x100 with 4 words and n = 10 gives
    // "000100-000103_a".
    std::snprintf(name, sizeof(name), "%06x-%06x_%x", r.info.pc, r.info.pc + r.info.words - 1, n);
    std::string s = name;
    if (r.info.kind == BlockKindLoopEnd) s += "_L";
    if (r.info.kind == BlockKindPWrite) s += "_P";
    return s;
}

std::vector<std::pair<uint32_t, uint32_t>> JitSourceWriter::lineTable(const std::vector<JitListingEntry>& listing) {
    std::vector<std::pair<uint32_t, uint32_t>> table;
    if (listing.empty()) return table;
    table.reserve(listing.size() + 2);
    table.emplace_back(static_cast<uint32_t>(listing.front().beginOffset), 1u);
    uint32_t line = 2;
    for (const JitListingEntry& e : listing) {
        table.emplace_back(static_cast<uint32_t>(e.endOffset), line);
        line += e.lines;
    }
    table.emplace_back(static_cast<uint32_t>(listing.back().endOffset), line);
    return table;
}

void JitSourceWriter::onBlockCompiled(JitBlockRuntimeData& r) {
    const uint32_t n = ++m_listingCounts[r.info.pc];
    const std::string name = listingName(r, n);
    std::string path = m_folder + "/" + name + ".asm";

    std::vector<JitListingEntry> listing = std::move(r.listing);
    r.listing.clear();
    const auto table = lineTable(listing);
    std::vector<jitProfiler::LineNumberInfo> lines;
    lines.reserve(table.size());
    for (const auto& [offset, line] : table) lines.push_back({offset, line});

    // The record holds plain char pointers into these local strings, so they must live until the
    // notify call returns.
    std::string methodName = name;
    std::string className = "dsp56k::Jit";
    jitProfiler::iJIT_Method_Load m{};
    m.method_id = jitProfiler::iJIT_GetNewMethodID();
    m.method_name = methodName.data();
    m.method_load_address = reinterpret_cast<void*>(r.code);
    m.method_size = static_cast<unsigned int>(r.codeSize);
    m.line_number_size = static_cast<unsigned int>(lines.size());
    m.line_number_table = lines.empty() ? nullptr : lines.data();
    m.class_id = 0;
    m.class_file_name = className.data();
    m.source_file_name = path.data();
    jitProfiler::iJIT_NotifyEvent(jitProfiler::g_eventMethodLoadFinished, &m);

    // The path is moved only now, since the record above pointed into it.
    m_queue.push(JitSourceJob{std::move(path), std::move(listing)});
}

void JitSourceWriter::announceCode(const std::string& name, const void* code, uint64_t size) {
    std::string methodName = name;
    std::string className = "dsp56k::Jit";
    jitProfiler::iJIT_Method_Load m{};
    m.method_id = jitProfiler::iJIT_GetNewMethodID();
    m.method_name = methodName.data();
    m.method_load_address = const_cast<void*>(code);
    m.method_size = static_cast<unsigned int>(size);
    m.class_file_name = className.data();
    jitProfiler::iJIT_NotifyEvent(jitProfiler::g_eventMethodLoadFinished, &m);
}

void JitSourceWriter::threadFunc() {
    setCurrentThreadName("jitSourceWriter");
    const OpcodeMatcher matcher;
    Disassembler disassembler(matcher);
    disassembler.addSymbols(m_dsp.memory);
    if (IPeripherals* p = m_dsp.getPeripherals(0)) p->setSymbols(disassembler);
    if (IPeripherals* p = m_dsp.getPeripherals(1); p && p != m_dsp.getPeripherals(0)) p->setSymbols(disassembler);

    while (true) {
        JitSourceJob job = m_queue.pop();
        if (job.path.empty()) return;
        // a listing that cannot be written is skipped; the queue keeps moving
        std::ofstream out(job.path, std::ios::out | std::ios::trunc);
        if (!out) continue;
        out << "<prolog>\n";
        for (const JitListingEntry& e : job.listing) {
            if (e.pc == g_noAddress) {
                out << "<" << e.text << ">\n";
                continue;
            }
            std::string text;
            disassembler.disassemble(text, e.opcode, e.extensionWord, e.pc);
            out << text << "\n";
            // The extension word gets a line of its own, decoded as if it were an opcode, which
            // keeps later lines in step with lineTable. An entry's line count must therefore be 1
            // or 2.
            if (e.lines > 1) {
                std::string repeated;
                disassembler.disassemble(repeated, e.extensionWord, 0, e.pc + 1);
                out << repeated << "\n";
            }
        }
        out << "<epilog>\n";
    }
}
}  // namespace dsp56k

// CPU recording reader over arbitrary bytes: it refuses or loads, never crashes, and the
// replay cursor walks every loaded event.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/memory_stream.h"
#include "core/shared/cpu_recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = openInput(data, size);
    if (!f) return 0;
    CpuRecording rec;
    if (!rec.openReplayStream(f)) {  // the recording closes the stream
        if (rec.lastError().empty() || rec.isOpen()) std::abort();
        return 0;
    }
    const size_t events = rec.events().size();
    if (size < CpuRecording::kFileHeaderSize + events * CpuRecording::kEventHeaderSize) std::abort();
    size_t applied = 0;
    while (rec.hasEvents()) {
        if (!rec.peekNextCycle() || !rec.applyNext()) std::abort();
        ++applied;
    }
    if (applied != events || rec.applyNext()) std::abort();
    return 0;
}

// Panel capture reader over arbitrary bytes: it refuses or accepts, never crashes, and an
// accepted file written again reads back to the same contents.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/memory_stream.h"
#include "machine/panel_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = openInput(data, size);
    if (!f) return 0;
    MpCapture rec;
    const bool ok = rec.readStream(f);
    std::fclose(f);
    if (!ok) {
        if (rec.lastError().empty()) std::abort();
        return 0;
    }
    const std::vector<uint8_t> bytes = rec.encode();
    std::FILE* g = openInput(bytes.data(), bytes.size());
    if (!g) return 0;
    MpCapture back;
    const bool again = back.readStream(g);
    std::fclose(g);
    if (!again || back.getCaptures() != rec.getCaptures() || back.encode() != bytes) std::abort();
    return 0;
}

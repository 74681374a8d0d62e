// Panel capture reader over arbitrary bytes: it refuses or accepts, never crashes, and an
// accepted file written again reads back to the same contents.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "machine/panel_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t empty = 0;
    std::FILE* f = fmemopen(size ? const_cast<uint8_t*>(data) : &empty, size ? size : 1, "rb");
    if (!f) return 0;
    if (size == 0) std::fgetc(f);  // an empty stream
    MpCapture rec;
    const bool ok = rec.readStream(f);
    std::fclose(f);
    if (!ok) {
        if (rec.lastError().empty()) std::abort();
        return 0;
    }
    const std::vector<uint8_t> bytes = rec.encode();
    std::FILE* g = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    if (!g) return 0;
    MpCapture back;
    const bool again = back.readStream(g);
    std::fclose(g);
    if (!again || back.getCaptures() != rec.getCaptures() || back.encode() != bytes) std::abort();
    return 0;
}

// Fuzz target over the update-mode message parsers: every parser must refuse or accept any
// byte string without reading out of bounds, and whatever one accepts must survive being
// built again and parsed a second time unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "apps/flash_tool/ipl/ipl_messages.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vq4kipl;
    const Bytes m(data, data + size);

    UnitVersions v;
    if (parseVersionReply(m, v)) check(m.size() == kVersionReplyLength);
    int code = 0;
    if (parseAck(m, code)) check(code >= 0 && code <= 255 && m.size() == kAckLength);
    uint8_t type = 0;
    if (parseSetType(m, type)) check(makeSetType(type) == m);
    uint32_t address = 0, length = 0;
    if (parseReadRequest(m, address, length)) {
        uint32_t a2 = 0, l2 = 0;
        check(parseReadRequest(makeReadRequest(address, length), a2, l2) && a2 == address && l2 == length);
    }
    int block = 0;
    Bytes decoded;
    if (parseBlockMessage(m, block, decoded) == kReplyOk) {
        check(decoded.size() == kBlockSize);
        check(makeBlockMessage(block, decoded.data()) == m);
    }
    // A read reply of the length that its size implies, and of the chunk length.
    for (unsigned want : {static_cast<unsigned>(size > 2 ? (size - 2) * 7 / 8 : 0), 128u}) {
        Bytes out;
        const bool ok = unpackReadReply(m, want, out);
        check(out.size() == want);
        if (ok) {
            check(m.size() == readReplyLength(want));
            Bytes again;
            check(unpackReadReply(makeReadReply(out.data(), out.size()), want, again) && again == out);
        }
    }
    return 0;
}

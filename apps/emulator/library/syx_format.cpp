#include "apps/emulator/library/syx_format.h"

#include <algorithm>

namespace syx {

Bytes pack7(const uint8_t* data, size_t size) {
    Bytes out;
    out.reserve(packedSize(size));
    for (size_t i = 0; i < size; i += 7) {
        const size_t count = std::min<size_t>(7, size - i);
        uint8_t top = 0;
        for (size_t j = 0; j < count; ++j) top |= static_cast<uint8_t>((data[i + j] >> 7) << j);
        out.push_back(top);
        for (size_t j = 0; j < count; ++j) out.push_back(data[i + j] & 0x7F);
    }
    return out;
}

Bytes unpack7(const uint8_t* data, size_t size) {
    Bytes out;
    out.reserve(size);
    for (size_t i = 0; i < size; i += 8) {
        const uint8_t top = data[i];
        const size_t count = std::min<size_t>(7, size - i - 1);
        for (size_t k = 1; k <= count; ++k)
            out.push_back(static_cast<uint8_t>((((top >> (k - 1)) & 1) << 7) | (data[i + k] & 0x7F)));
    }
    return out;
}

bool isInstrumentHeader(const uint8_t* msg, size_t size) {
    return size >= 4 && msg[0] == kSysexStart && msg[1] == kManufacturer && (msg[2] & 0xF0) == kChannelBase &&
           msg[3] == kModel;
}

SplitResult splitMessages(const uint8_t* data, size_t size) {
    SplitResult result;
    size_t i = 0;
    while (i < size) {
        if (data[i] != kSysexStart) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < size && (data[end] & 0x80) == 0) ++end;
        if (end == size) {  // the data ends inside the message
            ++result.skipped;
            break;
        }
        if (data[end] != kSysexEnd) {  // cut short by another status byte, which may start a message
            ++result.skipped;
            i = end;
            continue;
        }
        const size_t length = end - i + 1;
        if (length >= 6 && isInstrumentHeader(data + i, length))
            result.messages.emplace_back(data + i, data + end + 1);
        else
            ++result.skipped;
        i = end + 1;
    }
    return result;
}

Bytes makeMessage(int channel, uint8_t function, const Bytes& payload) {
    Bytes msg(kHeaderBytes + payload.size() + 1);
    msg[0] = kSysexStart;
    msg[1] = kManufacturer;
    msg[2] = static_cast<uint8_t>(kChannelBase + (channel & 0x0F));
    msg[3] = kModel;
    msg[4] = function;
    std::copy(payload.begin(), payload.end(), msg.begin() + kHeaderBytes);
    msg.back() = kSysexEnd;
    return msg;
}

Bytes makeDump(int channel, uint8_t function, const Bytes& programs) {
    return makeMessage(channel, function, pack7(programs));
}

std::string programName(const uint8_t* program) {
    std::string name(12, ' ');
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t c = program[i];
        if (c >= 0x20 && c < 0x7F) name[i] = static_cast<char>(c);
    }
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

std::vector<Program> readPrograms(const uint8_t* data, size_t size) {
    std::vector<Program> programs;
    // A dump needs its 5 header bytes, at least one data byte and F7 to carry anything; looping
    // while those 7 bytes fit also keeps short files inside their bounds.
    for (size_t b = 0; b + 7 <= size; ++b) {
        if (!isInstrumentHeader(data + b, size - b)) continue;
        const uint8_t* end = std::find(data + b + kHeaderBytes, data + size, kSysexEnd);
        if (end == data + size) break;
        const uint8_t function = data[b + 4];
        const size_t limit = function == kProgramDump                                 ? 1
                             : (function == kAllProgramDump || function == kBankDump) ? kProgramCount
                                                                                      : 0;
        if (limit > 0) {
            const Bytes unpacked =
                unpack7(data + b + kHeaderBytes, static_cast<size_t>(end - (data + b + kHeaderBytes)));
            for (size_t n = 0; n < limit && (n + 1) * kProgramBytes <= unpacked.size(); ++n) {
                const uint8_t* p = unpacked.data() + n * kProgramBytes;
                programs.push_back({programName(p), Bytes(p, p + kProgramBytes)});
            }
        }
        b = static_cast<size_t>(end - data);  // the loop's increment moves past the F7
    }
    return programs;
}

}  // namespace syx

// A scripted stand-in for the instrument's firmware on the librarian's side of the MIDI link:
// it answers the Universal Device Inquiry, stores program dumps sent to it (one program into
// the edit buffer, all programs into memory) with DATA LOAD answers, and answers the all
// program dump request with its memory. Bytes it transmits collect in `out` until the test
// delivers them.
#pragma once

#include <cstdint>
#include <vector>

#include "apps/emulator/library/syx_format.h"
#include "apps/emulator/library/sysex_collector.h"

namespace vq4k_test {

class InstrumentDouble {
public:
    explicit InstrumentDouble(int channel) : channel(channel), memory(syx::kProgramBytes * syx::kProgramCount) {}

    // Bytes arriving at the instrument's MIDI IN.
    void receive(const uint8_t* bytes, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            if (!in.feed(bytes[i])) continue;
            const syx::Bytes m = in.take();
            received.push_back(m);
            handle(m);
        }
    }

    int channel;
    syx::Bytes memory;      // 128 programs
    syx::Bytes editBuffer;  // last single program
    bool memoryProtect = false;
    bool answerInquiry = true;
    syx::Bytes out;                    // MIDI OUT, not yet delivered
    std::vector<syx::Bytes> received;  // every complete message that arrived

private:
    void reply(const syx::Bytes& m) { out.insert(out.end(), m.begin(), m.end()); }
    void answer(uint8_t function) { reply(syx::makeMessage(channel, function)); }

    void handle(const syx::Bytes& m) {
        if (m.size() == 6 && m[1] == 0x7E && (m[2] == 0x7F || m[2] == channel) && m[3] == 0x06 && m[4] == 0x01) {
            if (answerInquiry)
                reply({0xF0, 0x7E, static_cast<uint8_t>(channel), 0x06, 0x02, 0x42, 0x58, 0x00, 0x08, 0x00, 0x01, 0x00,
                       0x00, 0x00, 0xF7});
            return;
        }
        if (!syx::isInstrumentHeader(m.data(), m.size()) || m.size() < 6 || (m[2] & 0x0F) != channel) return;
        const uint8_t f = m[4];
        if (f == syx::kAllProgramDumpRequest) {
            reply(syx::makeDump(channel, syx::kAllProgramDump, memory));
            return;
        }
        if (f != syx::kProgramDump && f != syx::kAllProgramDump) return;
        const syx::Bytes data = syx::unpack7(m.data() + syx::kHeaderBytes, m.size() - syx::kHeaderBytes - 1);
        const size_t want = f == syx::kProgramDump ? syx::kProgramBytes : memory.size();
        if (data.size() != want) return answer(syx::kDataFormatError);
        if (f == syx::kAllProgramDump && memoryProtect) return answer(syx::kDataLoadError);
        (f == syx::kProgramDump ? editBuffer : memory) = data;
        answer(syx::kDataLoadCompleted);
    }

    SysexCollector in{syx::kLargestMessageBytes};
};

}  // namespace vq4k_test

// A model of a unit in update mode, written from the update-mode protocol: it answers the
// query with its versions, takes an update type and write blocks into a 1 MiB flash array,
// acknowledges each, and answers reads only when the IPL it started with has the read
// routine of the flash-dump version (entry 1 of its command table), as a real unit does
// until it is switched off and on again.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "apps/flash_tool/ipl/ipl_messages.h"

namespace flash_tool_test {

using vq4kipl::Bytes;

class FakeUnit {
public:
    explicit FakeUnit(std::vector<uint8_t> flash, vq4kipl::UnitVersions versions = {0x0107, 0, 0x0102});

    // Switching on in update mode: the IPL is taken from the flash as it is now.
    void powerOn();
    // The unit's answers to one message from the computer, in order.
    std::vector<Bytes> handle(const Bytes& message);

    const std::vector<uint8_t>& flash() const { return m_flash; }
    bool answersReads() const { return m_readRoutine; }
    int blocksWritten() const { return m_blocksWritten; }

    // Fault and event hooks: a code in place of the acknowledgement of a block (return -1
    // to leave it), messages sent before an acknowledgement, a call for each block received.
    std::function<int(int block)> blockAckCode;
    std::function<std::vector<Bytes>(int block)> straysBeforeAck;
    std::function<void(int block)> onBlock;

private:
    std::vector<uint8_t> m_flash;
    vq4kipl::UnitVersions m_versions;
    bool m_readRoutine = false;
    bool m_typeSet = false;
    int m_blocksWritten = 0;
};

}  // namespace flash_tool_test

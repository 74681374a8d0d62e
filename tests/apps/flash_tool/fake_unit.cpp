/*
 * Plays the unit's side of the exchange in memory: handle() tries a message against each known
 * format in turn and returns the replies. Block writes change the flash array at once, but
 * powerOn() alone decides, from the flash at that moment, whether reads are answered. A newly
 * written read routine therefore takes effect only after another powerOn(), which also forgets the
 * update type.
 */
#include "tests/apps/flash_tool/fake_unit.h"

#include <algorithm>

#include "apps/flash_tool/ipl/read_routine.h"
#include "apps/flash_tool/ipl/update_file.h"

namespace flash_tool_test {

using namespace vq4kipl;

FakeUnit::FakeUnit(std::vector<uint8_t> flash, UnitVersions versions)
    : m_flash(std::move(flash)), m_versions(versions) {
    // Pads a short image with 0xFF and cuts a long one before powerOn() indexes it without bounds
    // checks.
    m_flash.resize(kFlashSize, 0xFF);
    powerOn();
}

void FakeUnit::powerOn() {
    const size_t e1 = kIplCommandTableOffset + 4;
    const uint32_t entry1 = (uint32_t{m_flash[e1]} << 24) | (uint32_t{m_flash[e1 + 1]} << 16) |
                            (uint32_t{m_flash[e1 + 2]} << 8) | m_flash[e1 + 3];
    // Table entry and routine bytes must both match; a partly written routine answers no reads.
    m_readRoutine = entry1 == kReadRoutineEntry &&
                    std::equal(kReadRoutine.begin(), kReadRoutine.end(), m_flash.begin() + kReadRoutineOffset);
    m_typeSet = false;
}

std::vector<Bytes> FakeUnit::handle(const Bytes& m) {
    if (parseQuery(m)) return {makeVersionReply(m_versions)};
    uint8_t type = 0;
    if (parseSetType(m, type)) {
        // A type above 3 also clears one accepted earlier, so later blocks get a format error.
        m_typeSet = type <= 3;
        return {makeAck(m_typeSet ? kReplyOk : kReplyFormatError)};
    }
    uint32_t address = 0, length = 0;
    if (parseReadRequest(m, address, length)) {
        if (!m_readRoutine || length > kMaxReadChunk) return {};
        std::vector<uint8_t> data(length, 0xFF);
        for (uint32_t i = 0; i < length; ++i)
            if (address + i < m_flash.size()) data[i] = m_flash[address + i];
        return {makeReadReply(data.data(), data.size())};
    }
    if (m.size() > 4 && m[4] == kCmdWriteBlock) {
        int block = 0;
        Bytes data;
        int code = parseBlockMessage(m, block, data);
        if (code == kReplyOk && !m_typeSet) code = kReplyFormatError;
        if (onBlock) onBlock(block);
        if (code == kReplyOk && static_cast<size_t>(block + 1) * kBlockSize <= m_flash.size()) {
            std::copy(data.begin(), data.end(), m_flash.begin() + static_cast<size_t>(block) * kBlockSize);
            ++m_blocksWritten;
        }
        // Replaces only the reply: a good block is already stored and counted, even if the forced
        // code reports an error.
        if (blockAckCode) {
            const int forced = blockAckCode(block);
            if (forced >= 0) code = forced;
        }
        std::vector<Bytes> out = straysBeforeAck ? straysBeforeAck(block) : std::vector<Bytes>{};
        out.push_back(makeAck(static_cast<uint8_t>(code)));
        return out;
    }
    return {};  // the IPL's shared handler: no answer
}

}  // namespace flash_tool_test

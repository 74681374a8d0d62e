/*
 * Translates between plain values and the System Exclusive bytes of the update mode. MIDI data
 * bytes have only seven bits, so the builders move the eighth bits into extra bytes and the
 * parsers put them back. Two group layouts are in use: a write block sends the byte of top bits
 * before its seven data bytes, a read reply sends it after them. The parsers check length and
 * framing before they trust a position in the message, and the functions keep no state between
 * calls.
 */
#include "apps/flash_tool/ipl/ipl_messages.h"

#include <algorithm>
#include <cstdio>

namespace vq4kipl {

namespace {

constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kEox = 0xF7;
constexpr uint8_t kHeader[4] = {0xF0, 0x42, 0x23, 0x58};

// The size test must come first: it makes sure that the header, m[4] and a separate end byte exist
// before they are read.
bool hasHeader(const Bytes& m, uint8_t command) {
    return m.size() >= kHeaderLength + 1 && std::equal(kHeader, kHeader + 4, m.begin()) && m[4] == command &&
           m.back() == kEox;
}

// Every byte between the framing bytes is a MIDI data byte.
bool dataBytesOnly(const Bytes& m) {
    // The size test keeps begin + 1 from passing end - 1; a bare F0 F7 has an empty range and
    // passes.
    return m.size() >= 2 && std::all_of(m.begin() + 1, m.end() - 1, [](uint8_t b) { return b < 0x80; });
}

}  // namespace

bool isCompleteSysEx(const Bytes& m) { return m.size() >= 2 && m.front() == kSysEx && m.back() == kEox; }

Bytes makeHeader(uint8_t command) { return Bytes{kHeader[0], kHeader[1], kHeader[2], kHeader[3], command}; }

// Example: 0x0180FF splits into 01, 80 and FF. The low seven bits go out as 01 00 7F, and the last
// byte is 0 | 1 << 1 | 1 << 2 = 06. readPacked24 turns 01 00 7F 06 back into 0x0180FF.
void appendPacked24(Bytes& message, int value) {
    const auto v = static_cast<uint32_t>(value);
    const uint8_t hi = (v >> 16) & 0xFF, mid = (v >> 8) & 0xFF, lo = v & 0xFF;
    message.push_back(hi & 0x7F);
    message.push_back(mid & 0x7F);
    message.push_back(lo & 0x7F);
    message.push_back(static_cast<uint8_t>((hi >> 7) | ((mid >> 7) << 1) | ((lo >> 7) << 2)));
}

uint32_t readPacked24(const uint8_t* b) {
    const uint32_t top = b[3];
    const uint32_t hi = (b[0] & 0x7F) | ((top & 1) << 7);
    const uint32_t mid = (b[1] & 0x7F) | (((top >> 1) & 1) << 7);
    const uint32_t lo = (b[2] & 0x7F) | (((top >> 2) & 1) << 7);
    return (hi << 16) | (mid << 8) | lo;
}

// One top-bit byte for each group of seven, rounded up, plus the two framing bytes: 128 data bytes
// give 128 + 19 + 2 = 149.
size_t readReplyLength(size_t length) { return length + (length + 6) / 7 + 2; }

namespace {

// Header, one data byte, end: Set Type and the acknowledgement.
Bytes withOneByte(uint8_t command, uint8_t value) {
    // The mask keeps the value a legal data byte, so a value above 127 would lose its top bit.
    Bytes m = makeHeader(command);
    m.push_back(value & 0x7F);
    m.push_back(kEox);
    return m;
}

}  // namespace

Bytes makeQuery() {
    Bytes m = makeHeader(kCmdQuery);
    m.push_back(kEox);
    return m;
}

Bytes makeReadRequest(uint32_t address, uint32_t length) {
    Bytes m = makeHeader(kCmdRead);
    appendPacked24(m, static_cast<int>(address & 0xFFFFFF));
    appendPacked24(m, static_cast<int>(length & 0xFFFFFF));
    m.push_back(kEox);
    return m;
}

Bytes makeSetType(uint8_t updateType) { return withOneByte(kCmdSetType, updateType); }

Bytes makeBlockMessage(int blockNumber, const uint8_t* data) {
    Bytes m = makeHeader(kCmdWriteBlock);
    m.reserve(kWriteBlockLength);
    // Only the low seven bits of the number travel: block 130 goes out as 2.
    m.push_back(static_cast<uint8_t>(blockNumber & 0x7F));
    m.push_back(0x00);
    unsigned sum = 0;
    for (size_t offset = 0; offset < kBlockSize; offset += 7) {
        const size_t n = std::min<size_t>(7, kBlockSize - offset);
        uint8_t top = 0;
        // Bit j takes the top bit of the group's byte j. With at most seven bytes in a group, top
        // itself stays below 0x80. Data 81 02 FF gives top bits 1 and 4, so 05.
        for (size_t j = 0; j < n; ++j) top |= static_cast<uint8_t>((data[offset + j] >> 7) << j);
        m.push_back(top);
        sum += top;
        for (size_t j = 0; j < n; ++j) {
            const uint8_t b = data[offset + j] & 0x7F;
            m.push_back(b);
            sum += b;
        }
    }
    // The sum covers the top-bit bytes and the data bytes, but not the block number or the zero
    // after it. parseBlockMessage adds up the same range, so the two must change together.
    m.push_back(static_cast<uint8_t>(sum & 0x7F));
    m.push_back(kEox);
    return m;
}

Bytes makeVersionReply(const UnitVersions& v) {
    Bytes m = makeHeader(kCmdVersionReply);
    // Each version goes out low byte first, 0x0107 as 07 01. Both halves must be below 128 to
    // arrive unchanged, as there is no byte for their top bits.
    for (uint16_t w : {v.system, v.pcm, v.user}) {
        m.push_back(static_cast<uint8_t>(w & 0x7F));
        m.push_back(static_cast<uint8_t>((w >> 8) & 0x7F));
    }
    m.push_back(kEox);
    return m;
}

Bytes makeAck(uint8_t code) { return withOneByte(kCmdAck, code); }

Bytes makeReadReply(const uint8_t* data, size_t length) {
    Bytes m;
    m.reserve(readReplyLength(length));
    m.push_back(kSysEx);
    uint8_t top = 0;
    size_t inGroup = 0;
    for (size_t i = 0; i < length; ++i) {
        top |= static_cast<uint8_t>((data[i] >> 7) << inGroup);
        m.push_back(data[i] & 0x7F);
        if (++inGroup == 7) {
            m.push_back(top);
            top = 0;
            inGroup = 0;
        }
    }
    // Closes a last group of fewer than seven bytes. When length is a multiple of seven the loop
    // has already written the final top-bit byte, and a second one would break the length given by
    // readReplyLength.
    if (inGroup != 0) m.push_back(top);
    m.push_back(kEox);
    return m;
}

bool parseVersionReply(const Bytes& m, UnitVersions& versions) {
    // The version reply and the read request share command byte 0x01; the exact lengths, 12 and
    // 14, tell them apart.
    if (m.size() != kVersionReplyLength || !hasHeader(m, kCmdVersionReply)) return false;
    versions.system = static_cast<uint16_t>(m[5] + 256 * m[6]);
    versions.pcm = static_cast<uint16_t>(m[7] + 256 * m[8]);
    versions.user = static_cast<uint16_t>(m[9] + 256 * m[10]);
    return true;
}

bool parseAck(const Bytes& m, int& code) {
    if (m.size() != kAckLength || !hasHeader(m, kCmdAck)) return false;
    code = m[5];
    return true;
}

bool unpackReadReply(const Bytes& reply, unsigned length, Bytes& out) {
    // On a refusal out can hold zeros or partly decoded data, so its contents count only when the
    // result is true.
    out.assign(length, 0);
    if (reply.size() < 2 || reply[0] != kSysEx) return false;
    size_t pos = 1;
    size_t groupStart = 0;
    for (size_t i = 0; i < length; ++i) {
        if (pos >= reply.size()) return false;
        out[i] = reply[pos++];
        // For 128 bytes, groups fill up at i = 6, 13 and so on to 125; the last two bytes form a
        // partial group, closed at i = 127.
        const bool groupFull = i + 1 - groupStart == 7;
        const bool lastPartial = i + 1 == length && !groupFull;
        if (groupFull || lastPartial) {
            if (pos >= reply.size()) return false;
            const uint8_t top = reply[pos++];
            for (size_t j = 0; groupStart + j <= i; ++j)
                if (top & (1u << j)) out[groupStart + j] |= 0x80;
            groupStart = i + 1;
        }
    }
    // Exactly the end byte may be left, which refuses replies that are too long as well as too
    // short. For 128 data bytes pos is 1 + 128 + 19 = 148 in a reply of 149.
    return pos + 1 == reply.size() && reply[pos] == kEox;
}

bool parseQuery(const Bytes& m) { return m.size() == kQueryLength && hasHeader(m, kCmdQuery); }

bool parseReadRequest(const Bytes& m, uint32_t& address, uint32_t& length) {
    // readPacked24 ignores bit 7, so without the data byte test a damaged request could pass as a
    // valid address and length.
    if (m.size() != kReadLength || !hasHeader(m, kCmdRead) || !dataBytesOnly(m)) return false;
    address = readPacked24(&m[5]);
    length = readPacked24(&m[9]);
    return true;
}

bool parseSetType(const Bytes& m, uint8_t& updateType) {
    if (m.size() != kSetTypeLength || !hasHeader(m, kCmdSetType) || !dataBytesOnly(m)) return false;
    updateType = m[5];
    return true;
}

int parseBlockMessage(const Bytes& m, int& blockNumber, Bytes& data) {
    // The exact length checked here keeps every index below within the message. The checksum is
    // tested next, and the outputs are set only after both tests and the decoding.
    if (m.size() != kWriteBlockLength || !hasHeader(m, kCmdWriteBlock) || !dataBytesOnly(m) || m[6] != 0x00)
        return kReplyFormatError;
    const size_t groupsStart = 7;
    unsigned sum = 0;
    for (size_t i = 0; i < kBlockGroupBytes; ++i) sum += m[groupsStart + i];
    if ((sum & 0x7F) != m[groupsStart + kBlockGroupBytes]) return kReplyChecksumError;
    Bytes decoded(kBlockSize);
    size_t pos = groupsStart;
    for (size_t offset = 0; offset < kBlockSize; offset += 7) {
        const size_t n = std::min<size_t>(7, kBlockSize - offset);
        const uint8_t top = m[pos++];
        for (size_t j = 0; j < n; ++j) decoded[offset + j] = static_cast<uint8_t>(m[pos++] | (((top >> j) & 1) << 7));
    }
    blockNumber = m[5];
    data = std::move(decoded);
    return kReplyOk;
}

std::string replyText(int code) {
    switch (code) {
        // parseAck passes on whatever code byte the unit sent, so a code above 5 reaches the
        // default and is shown as a number.
        case kReplyOk: return "OK";
        case kReplyFormatError: return "format error (the unit did not accept the message)";
        case kReplyChecksumError: return "checksum error (data damaged on the MIDI cable)";
        case kReplyTimeout: return "timeout";
        case kReplyReceiveError: return "MIDI receive error at the unit (overrun / framing)";
        case kReplyWriteError: return "flash WRITE error at the unit";
        default: return "unknown reply " + std::to_string(code);
    }
}

std::string versionText(uint16_t version) {
    if (version == 0) return "-";
    char buf[16];
    // The low byte is printed as a decimal number, so 0x0110 gives "1.16", not "1.10".
    std::snprintf(buf, sizeof buf, "%u.%02u", static_cast<unsigned>(version >> 8),
                  static_cast<unsigned>(version & 0xFF));
    return buf;
}

}  // namespace vq4kipl

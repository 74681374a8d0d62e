// The update-mode (IPL) System Exclusive messages: builders and parsers for both directions.
// The computer sends query, read, set type and write block; the unit answers with its
// versions, read data and acknowledgements. Nothing here waits or touches a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/flash_tool/ipl/ipl_transport.h"

namespace vq4kipl {

using Bytes = std::vector<uint8_t>;

// Command bytes (the fifth byte of every message but the read reply).
constexpr uint8_t kCmdQuery = 0x00;
constexpr uint8_t kCmdVersionReply = 0x01;  // unit to computer
constexpr uint8_t kCmdRead = 0x01;          // computer to unit
constexpr uint8_t kCmdSetType = 0x02;
constexpr uint8_t kCmdAck = 0x03;
constexpr uint8_t kCmdWriteBlock = 0x04;

constexpr size_t kHeaderLength = 5;
constexpr size_t kQueryLength = 6;
constexpr size_t kVersionReplyLength = 12;
constexpr size_t kReadLength = 14;
constexpr size_t kSetTypeLength = 7;
constexpr size_t kAckLength = 7;
constexpr size_t kBlockSize = 8192;
constexpr size_t kBlockGroupBytes = 9363;  // 1170 groups of 1 + 7 bytes, one of 1 + 2
constexpr size_t kWriteBlockLength = 9372;
constexpr uint32_t kMaxReadChunk = 128;

// Acknowledgement codes.
constexpr int kReplyOk = 0;
constexpr int kReplyFormatError = 1;
constexpr int kReplyChecksumError = 2;
constexpr int kReplyTimeout = 3;
constexpr int kReplyReceiveError = 4;
constexpr int kReplyWriteError = 5;

// A whole System Exclusive message as a transport takes it: at least F0 F7, first byte 0xF0,
// last byte 0xF7.
bool isCompleteSysEx(const Bytes& message);

// F0 42 23 58 command.
Bytes makeHeader(uint8_t command);

// Appends value (bits 23-0) as four bytes: bits 22-16, 14-8, 6-0, then the top bits
// (bit 0 = bit 23, bit 1 = bit 15, bit 2 = bit 7).
void appendPacked24(Bytes& message, int value);
// The value of four packed bytes (their bit 7 is ignored).
uint32_t readPacked24(const uint8_t* bytes);

// Length of a read reply that carries length data bytes.
size_t readReplyLength(size_t length);

// Computer to unit.
Bytes makeQuery();
Bytes makeReadRequest(uint32_t address, uint32_t length);
Bytes makeSetType(uint8_t updateType);
// The 9372-byte write-block message of 8192 bytes at data.
Bytes makeBlockMessage(int blockNumber, const uint8_t* data);

// Unit to computer.
Bytes makeVersionReply(const UnitVersions& versions);
Bytes makeAck(uint8_t code);
Bytes makeReadReply(const uint8_t* data, size_t length);

// Parsers of the unit's replies; each accepts only the exact form and leaves its outputs
// alone when it refuses.
bool parseVersionReply(const Bytes& message, UnitVersions& versions);
bool parseAck(const Bytes& message, int& code);
// Decodes a read reply of length data bytes into out (which always ends up length bytes
// long); true only when the framing is exact.
bool unpackReadReply(const Bytes& reply, unsigned length, Bytes& out);

// Parsers of the computer's requests, as a unit answers them.
bool parseQuery(const Bytes& message);
bool parseReadRequest(const Bytes& message, uint32_t& address, uint32_t& length);
bool parseSetType(const Bytes& message, uint8_t& updateType);
// A write block: kReplyOk with the block number byte and the 8192 decoded bytes,
// kReplyFormatError when the message is not a well-formed write block, kReplyChecksumError
// when its checksum does not match the groups.
int parseBlockMessage(const Bytes& message, int& blockNumber, Bytes& data);

// "OK", the texts of codes 1 to 5, else "unknown reply " and the code.
std::string replyText(int code);
// "-" for 0, else "major.minor" with two minor digits (0x0107 gives "1.07").
std::string versionText(uint16_t version);

}  // namespace vq4kipl

// The instrument's System Exclusive program messages and the .syx files that hold them: the
// message layout, the 8-to-7-bit data packing, splitting a file's bytes into messages, and
// reading the programs that the dumps carry. Pure byte work with no file or device access, so
// that the stand-alone librarian, the plug-in's program library and the fuzzer share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace syx {

constexpr uint8_t kSysexStart = 0xF0;
constexpr uint8_t kSysexEnd = 0xF7;
constexpr uint8_t kManufacturer = 0x42;
constexpr uint8_t kModel = 0x58;
constexpr uint8_t kChannelBase = 0x30;  // byte 2 of every instrument message: 0x30 + channel

// Function byte (byte 4) of the instrument's messages.
enum Function : uint8_t {
    kProgramDump = 0x40,
    kAllProgramDump = 0x4C,
    kBankDump = 0x50,  // read like an all program dump
    kAllProgramDumpRequest = 0x1C,
    kDataLoadCompleted = 0x23,
    kDataLoadError = 0x24,
    kDataFormatError = 0x26,
};

constexpr size_t kProgramBytes = 254;
constexpr size_t kProgramCount = 128;
constexpr size_t kHeaderBytes = 5;  // F0 42 3n 58 f

// Packed size of n bytes: one top-bit byte per group of up to 7, plus the bytes themselves.
constexpr size_t packedSize(size_t n) { return n + (n + 6) / 7; }

constexpr size_t kProgramDumpBytes = kHeaderBytes + packedSize(kProgramBytes) + 1;                     // 297
constexpr size_t kAllProgramDumpBytes = kHeaderBytes + packedSize(kProgramBytes * kProgramCount) + 1;  // 37,163

// The longest message the instrument sends or takes: the all program dump.
constexpr size_t kLargestMessageBytes = kAllProgramDumpBytes;

// Largest .syx file accepted: 128 programs in their longest form, one program dump message
// each (38,016 bytes; a single all program dump is shorter).
constexpr size_t kMaxFileBytes = kProgramDumpBytes * kProgramCount;

using Bytes = std::vector<uint8_t>;

// Packs bytes in groups of 7: a byte holding the group's top bits (bit j = bit 7 of byte j),
// then the group's bytes with bit 7 cleared. The last group may be shorter.
Bytes pack7(const uint8_t* data, size_t size);
inline Bytes pack7(const Bytes& data) { return pack7(data.data(), data.size()); }

// Reverses pack7: groups of up to 8 packed bytes, the first giving bit 7 back to the others.
// A trailing group of one byte (top bits without data) yields nothing.
Bytes unpack7(const uint8_t* data, size_t size);
inline Bytes unpack7(const Bytes& data) { return unpack7(data.data(), data.size()); }

// True when msg starts F0 42 3n 58 (any channel n).
bool isInstrumentHeader(const uint8_t* msg, size_t size);

// A file split into System Exclusive messages.
struct SplitResult {
    std::vector<Bytes> messages;  // complete instrument messages (6 bytes or more), in file order
    size_t skipped = 0;           // other complete messages, and incomplete ones
};

// Splits a file's bytes into messages: bytes outside F0..F7 are passed over; a message cut
// short by another status byte counts as skipped and splitting resumes at that byte; a message
// cut short by the end of the data counts as skipped.
SplitResult splitMessages(const uint8_t* data, size_t size);
inline SplitResult splitMessages(const Bytes& data) { return splitMessages(data.data(), data.size()); }

// Builds an instrument message F0 42 3n 58 f <payload> F7 for channel n (0..15).
Bytes makeMessage(int channel, uint8_t function, const Bytes& payload = {});

// Builds a dump message of unpacked program bytes (one program for kProgramDump, 128 for
// kAllProgramDump) on channel n.
Bytes makeDump(int channel, uint8_t function, const Bytes& programs);

struct Program {
    std::string name;  // bytes 0..11, non-printable bytes as spaces, trailing spaces dropped
    Bytes data;        // kProgramBytes bytes
};

// The program name stored in a program's first 12 bytes.
std::string programName(const uint8_t* program);

// Every program carried by the dumps in the data, in file order: function 40 yields one
// program, 4C and 50 up to 128, each as consecutive 254-byte pieces of the unpacked data while
// a whole program remains. Scanning stops at a dump without its F7.
std::vector<Program> readPrograms(const uint8_t* data, size_t size);
inline std::vector<Program> readPrograms(const Bytes& data) { return readPrograms(data.data(), data.size()); }

}  // namespace syx

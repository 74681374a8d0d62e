// The binary value-tree format in which the plug-in keeps its project state: the stream
// format of JUCE's ValueTree::writeToStream, written and read here without JUCE so that the
// reader can be bounded and fuzzed on its own.
//
// A tree is its type as a zero-terminated UTF-8 string, a compressed count of properties, each
// a zero-terminated name and a value, then a compressed count of children, each a tree. A
// value is a compressed byte count followed by that many bytes: a type marker and its payload
// (int: 4 bytes little-endian; bool: none; double: 8 bytes; string: UTF-8 with its zero; int64:
// 8 bytes; binary: the bytes). A compressed int is a byte holding the number of magnitude bytes
// (0 to 4, bit 7 set for a negative value) followed by the magnitude, little-endian.
//
// The reader refuses what JUCE's own reader would half-read: data that ends early, a count or
// size that the remaining bytes cannot hold, nesting deeper than kMaxDepth, values whose size
// does not match their marker, and arrays (the state never holds any). Bytes after a complete
// tree are ignored, as JUCE ignores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vtree {

using Bytes = std::vector<uint8_t>;

// A property value: int, int64, bool, double, string or binary (no void, array or object).
using Value = std::variant<int32_t, int64_t, bool, double, std::string, Bytes>;

struct Node {
    std::string type;
    std::vector<std::pair<std::string, Value>> properties;  // in stream order
    std::vector<Node> children;

    // The first property of that name, or null.
    const Value* find(const std::string& name) const;
    // Replaces the value of the property of that name, or appends it.
    void set(const std::string& name, Value value);
};

constexpr int kMaxDepth = 16;

// The stream form of a tree.
Bytes encode(const Node& tree);

// Reads a tree from the front of the data. False, with a short English reason in error, when
// the data does not hold a whole well-formed tree; out is then left empty.
bool decode(const uint8_t* data, size_t size, Node& out, std::string& error);

// Conversions between value kinds, as a property of an unexpected kind is read: numbers and
// bools convert to each other, strings parse as numbers ("true" as 1), binary converts to
// nothing. False when there is no conversion.
bool toDouble(const Value& v, double& out);
bool toInt64(const Value& v, int64_t& out);
bool toBool(const Value& v, bool& out);
// Strings as they are, numbers in decimal, bools as "1"/"0"; false for binary.
bool toText(const Value& v, std::string& out);

}  // namespace vtree

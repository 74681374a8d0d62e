/*
 * Converts a tree of typed properties to a byte stream and back, and converts single values
 * between types. A node is written as its type name, a property count with the properties, then a
 * child count with the children, which follow the same form. The put functions append to one
 * buffer, while Reader moves one position through the input and checks the remaining length before
 * it advances. A failed step returns false up through the whole recursion and leaves the first
 * error for decode to pass on.
 */
#include "apps/plugin_engine/state/value_tree_codec.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vtree {

namespace {

// These numbers are part of the stored format: changing one makes existing streams unreadable or
// gives their values another type.
enum Marker : uint8_t {
    kInt = 1,
    kBoolTrue = 2,
    kBoolFalse = 3,
    kDouble = 4,
    kString = 5,
    kInt64 = 6,
    kArray = 7,
    kBinary = 8,
    kUndefined = 9,
};

// Writes a head byte, with the byte count in its low bits and the sign in bit 7, then the
// magnitude with its low byte first. 300 becomes 02 2C 01, -300 becomes 82 2C 01, and 0 is the
// single byte 00.
void putCompressedInt(Bytes& out, int64_t value) {
    uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    uint8_t data[5];
    uint8_t n = 0;
    while (magnitude > 0) {
        // n grows before the store, which keeps data[0] free for the head byte.
        data[++n] = static_cast<uint8_t>(magnitude);
        magnitude >>= 8;
    }
    data[0] = static_cast<uint8_t>(n | (value < 0 ? 0x80 : 0));
    out.insert(out.end(), data, data + n + 1);
}

void putLe(Bytes& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putString(Bytes& out, const std::string& s) {
    // A zero inside the text would end it early on reading: the text stops there.
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(::strnlen(s.data(), s.size())));
    out.push_back(0);
}

// The size written before each value counts the marker byte as well as the payload, hence 5 for a
// 32-bit integer and 1 for a bool, whose marker alone carries the value.
void putValue(Bytes& out, const Value& value) {
    if (const auto* i = std::get_if<int32_t>(&value)) {
        putCompressedInt(out, 5);
        out.push_back(kInt);
        putLe(out, static_cast<uint32_t>(*i), 4);
    } else if (const auto* l = std::get_if<int64_t>(&value)) {
        putCompressedInt(out, 9);
        out.push_back(kInt64);
        putLe(out, static_cast<uint64_t>(*l), 8);
    } else if (const auto* b = std::get_if<bool>(&value)) {
        putCompressedInt(out, 1);
        out.push_back(*b ? kBoolTrue : kBoolFalse);
    } else if (const auto* d = std::get_if<double>(&value)) {
        uint64_t bits;
        // Copying the bits keeps the double exact, including NaN and signed zero.
        std::memcpy(&bits, d, sizeof bits);
        putCompressedInt(out, 9);
        out.push_back(kDouble);
        putLe(out, bits, 8);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        // len includes the closing zero and the size adds the marker: "ab" has len 3 and is
        // written as 01 04 05 61 62 00.
        const size_t len = ::strnlen(s->data(), s->size()) + 1;
        putCompressedInt(out, static_cast<int64_t>(len + 1));
        out.push_back(kString);
        putString(out, *s);
    } else if (const auto* bin = std::get_if<Bytes>(&value)) {
        putCompressedInt(out, static_cast<int64_t>(bin->size() + 1));
        out.push_back(kBinary);
        out.insert(out.end(), bin->begin(), bin->end());
    }
}

// Both counts are written even when they are 0, so a node of type "T" with nothing in it takes
// four bytes: 54 00 00 00.
void putNode(Bytes& out, const Node& node) {
    putString(out, node.type);
    putCompressedInt(out, static_cast<int64_t>(node.properties.size()));
    for (const auto& [name, value] : node.properties) {
        putString(out, name);
        putValue(out, value);
    }
    putCompressedInt(out, static_cast<int64_t>(node.children.size()));
    for (const Node& child : node.children) putNode(out, child);
}

// Walks the input once from front to back. m_pos must not pass m_size, because left() subtracts
// them as unsigned values; each read therefore checks the remaining length first or relies on a
// caller that did.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool node(Node& out, int depth) {
        // The root is at depth 0, so depth kMaxDepth is still accepted. The limit bounds the
        // recursion, which nested input could otherwise drive until the stack runs out.
        if (depth > kMaxDepth) return fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        if (!string(out.type)) return false;
        if (out.type.empty()) return fail("a tree without a type");
        int64_t props = 0;
        if (!count(props, "property count")) return false;
        for (int64_t i = 0; i < props; ++i) {
            std::string name;
            if (!string(name)) return false;
            if (name.empty()) return fail("a property without a name");
            Value v;
            if (!value(v)) return false;
            out.properties.emplace_back(std::move(name), std::move(v));
        }
        int64_t children = 0;
        if (!count(children, "child count")) return false;
        for (int64_t i = 0; i < children; ++i) {
            Node child;
            if (!node(child, depth + 1)) return false;
            out.children.push_back(std::move(child));
        }
        return true;
    }

    const std::string& error() const { return m_error; }

private:
    size_t left() const { return m_size - m_pos; }

    // Keeps the first message, which is closest to the cause, and returns false so that callers
    // can return its result directly. The position is where reading had got to, which may be just
    // past the offending byte.
    bool fail(std::string why) {
        if (m_error.empty()) m_error = std::move(why) + " at byte " + std::to_string(m_pos);
        return false;
    }

    bool compressedInt(int64_t& out) {
        if (left() < 1) return fail("data ends inside a number");
        const uint8_t head = m_data[m_pos++];
        const int n = head & 0x7F;
        // Besides refusing malformed numbers, this keeps the shift below at 24 bits or less; a
        // fifth byte would shift a 32-bit value by 32, which is undefined.
        if (n > 4) return fail("a number of " + std::to_string(n) + " bytes");
        if (left() < static_cast<size_t>(n)) return fail("data ends inside a number");
        uint32_t magnitude = 0;
        for (int i = 0; i < n; ++i) magnitude |= static_cast<uint32_t>(m_data[m_pos++]) << (8 * i);
        // JUCE reads the magnitude into a signed 32-bit int: above 2^31 - 1 it is corrupt.
        if (magnitude > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
            return fail("a number out of range");
        out = (head & 0x80) ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

    // A count of items that each take at least one byte: more than the remaining bytes is corrupt.
    bool count(int64_t& out, const char* what) {
        if (!compressedInt(out)) return false;
        if (out < 0) return fail(std::string("a negative ") + what);
        // The bound ties the loops over properties and children to the input's size, so a few
        // bytes cannot announce millions of items.
        if (static_cast<uint64_t>(out) > left()) return fail(std::string("a ") + what + " larger than the data");
        return true;
    }

    bool string(std::string& out) {
        // The search stops at the end of the input, so a text without its closing zero fails
        // instead of reading on.
        const void* end = std::memchr(m_data + m_pos, 0, left());
        if (!end) return fail("data ends inside a text");
        const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(end) - (m_data + m_pos));
        out.assign(reinterpret_cast<const char*>(m_data + m_pos), len);
        m_pos += len + 1;
        return true;
    }

    // Does no length check of its own: value() must have confirmed that the bytes are there.
    uint64_t le(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(m_data[m_pos++]) << (8 * i);
        return v;
    }

    bool value(Value& out) {
        int64_t size = 0;
        if (!compressedInt(size)) return false;
        if (size <= 0) return fail("a value without a type (void)");
        // After this test the marker byte and the whole payload are known to lie inside the data,
        // so the branches below can read without further length checks.
        if (static_cast<uint64_t>(size) > left()) return fail("a value larger than the data");
        const uint8_t marker = m_data[m_pos++];
        const size_t payload = static_cast<size_t>(size - 1);
        // Fixed-size types must match exactly: a 32-bit integer has size 5, so a payload of 4.
        auto expect = [&](size_t n) { return payload == n ? true : fail("a value of the wrong size"); };
        switch (marker) {
            case kInt:
                if (!expect(4)) return false;
                out = static_cast<int32_t>(static_cast<uint32_t>(le(4)));
                return true;
            case kInt64:
                if (!expect(8)) return false;
                out = static_cast<int64_t>(le(8));
                return true;
            case kBoolTrue:
            case kBoolFalse:
                if (!expect(0)) return false;
                out = marker == kBoolTrue;
                return true;
            case kDouble: {
                if (!expect(8)) return false;
                const uint64_t bits = le(8);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                out = d;
                return true;
            }
            case kString: {
                // The text and its terminating zero; a text without the zero is taken whole.
                const uint8_t* p = m_data + m_pos;
                const size_t len = ::strnlen(reinterpret_cast<const char*>(p), payload);
                out = std::string(reinterpret_cast<const char*>(p), len);
                // The position moves by the whole payload, not by the text's length, so the
                // closing zero and whatever follows it are skipped and the next item starts in the
                // right place.
                m_pos += payload;
                return true;
            }
            case kBinary:
                out = Bytes(m_data + m_pos, m_data + m_pos + payload);
                m_pos += payload;
                return true;
            case kArray: return fail("an array value");
            case kUndefined: return fail("an undefined value");
            default: return fail("an unknown value type " + std::to_string(marker));
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    std::string m_error;
};

// Takes the longest numeric prefix, so "0.5abc" gives 0.5, and fails when there is none. strtod
// also accepts "nan" and "inf", so callers that need a finite number must test for it.
bool parseDouble(const std::string& text, double& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(s, &end);
    if (end == s) return false;
    out = d;
    return true;
}

}  // namespace

// The first match wins if a name occurs twice. The pointer refers into properties and stops being
// valid when that list reallocates or the node goes away.
const Value* Node::find(const std::string& name) const {
    for (const auto& [n, v] : properties)
        if (n == name) return &v;
    return nullptr;
}

// Replaces the value in place, so the property keeps its position and encode writes it in the same
// order; a new name goes to the end.
void Node::set(const std::string& name, Value value) {
    for (auto& [n, v] : properties)
        if (n == name) {
            v = std::move(value);
            return;
        }
    properties.emplace_back(name, std::move(value));
}

Bytes encode(const Node& tree) {
    Bytes out;
    putNode(out, tree);
    return out;
}

bool decode(const uint8_t* data, size_t size, Node& out, std::string& error) {
    out = Node{};
    if (!data || size == 0) {
        error = "no data";
        return false;
    }
    Reader r(data, size);
    // Reading into a local tree keeps a half-read one out of the result: on failure, out stays an
    // empty node.
    Node tree;
    if (!r.node(tree, 0)) {
        error = r.error();
        return false;
    }
    out = std::move(tree);
    error.clear();
    return true;
}

// The comma operator assigns first and then returns true, so out is left alone when the conversion
// fails. Binary data has no numeric value.
bool toDouble(const Value& v, double& out) {
    if (const auto* i = std::get_if<int32_t>(&v)) return out = *i, true;
    if (const auto* l = std::get_if<int64_t>(&v)) return out = static_cast<double>(*l), true;
    if (const auto* b = std::get_if<bool>(&v)) return out = *b ? 1.0 : 0.0, true;
    if (const auto* d = std::get_if<double>(&v)) return out = *d, true;
    if (const auto* s = std::get_if<std::string>(&v)) {
        // Text that starts with "true" after leading blanks counts as 1, since strtod would find
        // no number in it.
        if (s->find_first_not_of(" \t") != std::string::npos && s->substr(s->find_first_not_of(" \t"), 4) == "true")
            return out = 1.0, true;
        return parseDouble(*s, out);
    }
    return false;
}

bool toInt64(const Value& v, int64_t& out) {
    if (const auto* i = std::get_if<int32_t>(&v)) return out = *i, true;
    // 64-bit integers are returned directly, because going through double would lose digits above
    // 2^53.
    if (const auto* l = std::get_if<int64_t>(&v)) return out = *l, true;
    if (const auto* b = std::get_if<bool>(&v)) return out = *b ? 1 : 0, true;
    double d = 0;
    if (!toDouble(v, d) || !std::isfinite(d)) return false;
    // Saturates instead of wrapping.
    if (d >= 9.2e18) return out = std::numeric_limits<int64_t>::max(), true;
    if (d <= -9.2e18) return out = std::numeric_limits<int64_t>::min(), true;
    // The cast cuts towards zero: 12.9 gives 12 and -0.5 gives 0.
    out = static_cast<int64_t>(d);
    return true;
}

bool toBool(const Value& v, bool& out) {
    if (const auto* b = std::get_if<bool>(&v)) return out = *b, true;
    double d = 0;
    if (!toDouble(v, d)) return false;
    // Any nonzero number counts as true, so 0.25 and -1 both do.
    out = d != 0.0;
    return true;
}

bool toText(const Value& v, std::string& out) {
    if (const auto* s = std::get_if<std::string>(&v)) return out = *s, true;
    if (const auto* i = std::get_if<int32_t>(&v)) return out = std::to_string(*i), true;
    if (const auto* l = std::get_if<int64_t>(&v)) return out = std::to_string(*l), true;
    if (const auto* b = std::get_if<bool>(&v)) return out = *b ? "1" : "0", true;
    // std::to_string writes six decimals, so 0.5 becomes "0.500000".
    if (const auto* d = std::get_if<double>(&v)) return out = std::to_string(*d), true;
    return false;
}

}  // namespace vtree

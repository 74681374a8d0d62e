// The value-tree codec: the stream form of each value kind byte for byte (as the format lays it
// out), round trips, and refusal of every truncation and of corrupt counts, sizes and nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "apps/plugin_engine/state/value_tree_codec.h"

using vtree::Bytes;
using vtree::Node;
using vtree::Value;

namespace {

// Takes plain ints so that the tables below can mix characters and hex literals without casts;
// each one is cut to its low eight bits.
Bytes bytesOf(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

// Builds the smallest tree that carries a value: type "T", one property, no children. Whatever the
// value, its encoding therefore starts with the same bytes and ends with a single zero.
Node oneProperty(const std::string& name, Value v) {
    Node n;
    n.type = "T";
    n.properties.emplace_back(name, std::move(v));
    return n;
}

}  // namespace

// The expected bytes are written by hand and used in both directions, so a mistake shared by the
// encoder and the decoder cannot cancel itself out as it could in a plain round trip.
TEST(ValueTreeCodec, EachValueKindHasItsStreamForm) {
    struct Case {
        const char* what;
        Value value;
        Bytes payload;  // the value's bytes after the name "p\0"
    };
    // Each payload is a compressed size, a marker byte and the data, and the size counts the
    // marker. For -2 the bytes 1, 5 say "one size byte, value five": marker 1 plus four
    // little-endian bytes. The string "ab" has size 4 for its marker, two letters and closing
    // zero, while a boolean is its marker alone, so its size is 1.
    const Case cases[] = {
        {"int", int32_t{-2}, bytesOf({1, 5, 1, 0xFE, 0xFF, 0xFF, 0xFF})},
        {"int64", int64_t{0x0102030405060708}, bytesOf({1, 9, 6, 8, 7, 6, 5, 4, 3, 2, 1})},
        {"true", true, bytesOf({1, 1, 2})},
        {"false", false, bytesOf({1, 1, 3})},
        {"double 1.0", 1.0, bytesOf({1, 9, 4, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"string", std::string("ab"), bytesOf({1, 4, 5, 'a', 'b', 0})},
        {"empty string", std::string(), bytesOf({1, 2, 5, 0})},
        {"binary", Bytes{9, 8}, bytesOf({1, 3, 8, 9, 8})},
        {"empty binary", Bytes{}, bytesOf({1, 1, 8})},
    };
    for (const Case& c : cases) {
        // Type name "T" with its zero, then the property count (one magnitude byte, value 1), then
        // the property name "p" with its zero.
        Bytes expected = bytesOf({'T', 0, 1, 1, 'p', 0});
        expected.insert(expected.end(), c.payload.begin(), c.payload.end());
        // A count of zero is one byte: it announces no magnitude bytes, so none follow.
        expected.push_back(0);  // no children
        EXPECT_EQ(vtree::encode(oneProperty("p", c.value)), expected) << c.what;
        Node back;
        std::string error;
        ASSERT_TRUE(vtree::decode(expected.data(), expected.size(), back, error)) << c.what << ": " << error;
        ASSERT_EQ(back.properties.size(), 1u);
        EXPECT_EQ(back.properties[0].second, c.value) << c.what;
    }
}

TEST(ValueTreeCodec, CompressedCountsUseTheFewestBytes) {
    Node n;
    n.type = "T";
    // 300 is 0x012C, too large for one magnitude byte, so the count needs two, lowest first. The
    // names differ, so each pair is a property of its own.
    for (int i = 0; i < 300; ++i) n.properties.emplace_back("k" + std::to_string(i), int32_t{i});
    const Bytes b = vtree::encode(n);
    // "T\0", then 300 as two magnitude bytes: 02 2C 01.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), bytesOf({'T', 0, 2, 0x2C, 0x01}));
    Node back;
    std::string error;
    ASSERT_TRUE(vtree::decode(b.data(), b.size(), back, error)) << error;
    EXPECT_EQ(back.properties.size(), 300u);
}

TEST(ValueTreeCodec, ChildrenRoundTrip) {
    Node root;
    root.type = "VQ4400R";
    root.set("x", 1.5);
    Node child;
    child.type = "C";
    child.set("name", std::string("inner"));
    child.children.push_back(Node{"G", {}, {}});
    root.children.push_back(child);
    const Bytes b = vtree::encode(root);
    Node back;
    std::string error;
    ASSERT_TRUE(vtree::decode(b.data(), b.size(), back, error)) << error;
    // Encoding the decoded tree again compares all types, properties and children at once,
    // including the 1.5 and "inner" that are not checked one by one.
    EXPECT_EQ(vtree::encode(back), b);
    ASSERT_EQ(back.children.size(), 1u);
    EXPECT_EQ(back.children[0].children.at(0).type, "G");
}

TEST(ValueTreeCodec, EveryTruncationIsRefused) {
    Node root;
    root.type = "VQ4400R";
    root.set("s", std::string("text"));
    root.set("d", 0.25);
    // Forty bytes of data give many cut points inside a value whose size has already been read.
    root.set("b", Bytes(40, 7));
    root.children.push_back(Node{"C", {{"i", int32_t{3}}}, {}});
    const Bytes b = vtree::encode(root);
    // Runs from no bytes at all to one byte short. The last byte is the child count of "C", so
    // even losing that single zero has to be noticed.
    for (size_t len = 0; len < b.size(); ++len) {
        Node out;
        std::string error;
        EXPECT_FALSE(vtree::decode(b.data(), len, out, error)) << "length " << len;
        EXPECT_FALSE(error.empty());
        // A refused decode must not hand back a half-read tree; the node is new in each round, so
        // a type found here could only come from this call.
        EXPECT_TRUE(out.type.empty());
    }
    Bytes longer = b;
    longer.push_back(0x55);  // bytes after the tree are ignored
    Node out;
    std::string error;
    EXPECT_TRUE(vtree::decode(longer.data(), longer.size(), out, error)) << error;
}

TEST(ValueTreeCodec, CorruptDataIsRefusedWithoutHugeAllocations) {
    struct Case {
        const char* what;
        Bytes data;
    };
    // A count's first byte gives the number of magnitude bytes in its low bits and the sign in its
    // top bit, so 0x81 opens a negative count with one magnitude byte. In the first two rows 4, FF
    // FF FF 7F is 2147483647 with no data behind it: reserving room for that many entries before
    // looking at the remaining bytes would be the huge allocation.
    const Case cases[] = {
        {"property count 2^31-1", bytesOf({'T', 0, 4, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"child count 2^31-1", bytesOf({'T', 0, 0, 4, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"negative property count", bytesOf({'T', 0, 0x81, 1, 0})},
        {"count of 5 bytes", bytesOf({'T', 0, 5, 1, 1, 1, 1, 1, 0})},
        {"magnitude above 2^31-1", bytesOf({'T', 0, 4, 0, 0, 0, 0x80, 0})},
        {"value size beyond the data", bytesOf({'T', 0, 1, 'p', 0, 4, 0xFF, 0xFF, 0xFF, 0x7F, 8})},
        {"int of 3 bytes", bytesOf({'T', 0, 1, 'p', 0, 1, 4, 1, 0, 0, 0, 0})},
        {"void value", bytesOf({'T', 0, 1, 'p', 0, 0, 0})},
        {"array value", bytesOf({'T', 0, 1, 'p', 0, 1, 2, 7, 0, 0})},
        {"unknown marker", bytesOf({'T', 0, 1, 'p', 0, 1, 1, 42, 0})},
        {"empty type", bytesOf({0, 0, 0})},
        {"property without a name", bytesOf({'T', 0, 1, 0, 1, 1, 2, 0})},
        {"no terminating zero", bytesOf({'T', 'T', 'T'})},
        {"nothing", Bytes{}},
    };
    for (const Case& c : cases) {
        Node out;
        std::string error;
        EXPECT_FALSE(vtree::decode(c.data.data(), c.data.size(), out, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(ValueTreeCodec, NestingBeyondTheLimitIsRefused) {
    // Each level is type "C", no properties and one child, five bytes in all, and the innermost
    // node closes the chain with four. A depth of 2 gives 14 bytes and three nodes, so the
    // argument counts the levels below the root.
    auto nested = [](int depth) {
        Bytes b;
        for (int i = 0; i < depth; ++i) b.insert(b.end(), {'C', 0, 0, 1, 1});  // one child
        b.insert(b.end(), {'C', 0, 0, 0});
        return b;
    };
    Node out;
    std::string error;
    const Bytes ok = nested(vtree::kMaxDepth);
    EXPECT_TRUE(vtree::decode(ok.data(), ok.size(), out, error)) << error;
    const Bytes deep = nested(vtree::kMaxDepth + 1);
    EXPECT_FALSE(vtree::decode(deep.data(), deep.size(), out, error));
    // A chunk that would nest a hundred thousand levels does not exhaust the stack.
    const Bytes bomb = nested(100000);
    // This input is 500,004 bytes and well formed apart from its depth, so the nesting limit is
    // what has to stop it.
    EXPECT_FALSE(vtree::decode(bomb.data(), bomb.size(), out, error));
}

TEST(ValueTreeCodec, ConversionsBetweenKinds) {
    struct Case {
        Value v;
        bool hasDouble;
        double d;
    };
    const Case cases[] = {{int32_t{7}, true, 7.0},
                          {int64_t{-3}, true, -3.0},
                          {true, true, 1.0},
                          {0.5, true, 0.5},
                          {std::string("0.25"), true, 0.25},
                          {std::string("true"), true, 1.0},
                          {std::string("x"), false, 0},
                          {Bytes{1}, false, 0}};
    for (const Case& c : cases) {
        // Starts at -1, which no row expects, so a conversion that reports success without writing
        // its result is caught.
        double d = -1;
        EXPECT_EQ(vtree::toDouble(c.v, d), c.hasDouble);
        if (c.hasDouble) {
            EXPECT_DOUBLE_EQ(d, c.d);
        }
    }
    int64_t i = 0;
    // NaN has no integer value and is refused, while 1e300 is clamped to the largest int64. A bare
    // cast of either would be undefined behaviour in C++.
    EXPECT_FALSE(vtree::toInt64(std::numeric_limits<double>::quiet_NaN(), i));
    EXPECT_TRUE(vtree::toInt64(1e300, i));
    EXPECT_EQ(i, std::numeric_limits<int64_t>::max());
    bool b = false;
    EXPECT_TRUE(vtree::toBool(int32_t{2}, b));
    EXPECT_TRUE(b);
    std::string t;
    EXPECT_TRUE(vtree::toText(int32_t{512}, t));
    EXPECT_EQ(t, "512");
    // Binary data has no text form, and being empty does not turn it into an empty string.
    EXPECT_FALSE(vtree::toText(Bytes{}, t));
}

/*
 * Hashes the whole 64-byte blocks straight from the caller's memory, then one or two padded blocks
 * built on the stack. All of them are folded into the same five-word state, which is printed at
 * the end.
 */
#include "apps/flash_tool/ipl/sha1.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace vq4kipl {

namespace {

// n must lie between 1 and 31, because a shift by 32 is undefined; the calls here use 1, 5 and 30.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void compress(std::array<uint32_t, 5>& h, const uint8_t* block) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t{block[4 * t]} << 24) | (uint32_t{block[4 * t + 1]} << 16) | (uint32_t{block[4 * t + 2]} << 8) |
               uint32_t{block[4 * t + 3]};
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::string sha1Hex(const uint8_t* data, uint64_t size) {
    std::array<uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint64_t full = size / 64;
    for (uint64_t i = 0; i < full; ++i) compress(h, data + i * 64);
    // The tail: the remaining bytes, 0x80, zeros, and the length in bits (big-endian).
    uint8_t tail[128] = {};
    const size_t rest = static_cast<size_t>(size % 64);
    // With nothing left over, memcpy is skipped, so empty input may come with a null pointer.
    if (rest) std::memcpy(tail, data + full * 64, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the length take 9 bytes: a rest of 55 still fits one block (55 + 9 = 64),
    // a rest of 56 needs two.
    const size_t tailLength = rest < 56 ? 64 : 128;
    const uint64_t bits = size * 8;
    for (int i = 0; i < 8; ++i) tail[tailLength - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    compress(h, tail);
    if (tailLength == 128) compress(h, tail + 64);
    char out[41];
    // The terminator after each group of 8 digits is overwritten by the next group; the last one
    // lands in out[40].
    for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
    return std::string(out, 40);
}

}  // namespace vq4kipl

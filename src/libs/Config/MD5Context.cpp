/*
 * Computes an MD5 digest incrementally over any number of byte runs. Init sets the four state
 * words and clears the bit count; Update fills the 64-byte buffer and hands each full block to
 * Transform; Final pads the message, appends the bit count, writes the state out as the digest and
 * resets the context. The bit count also gives the buffer's fill level, so bits, state and buffer
 * must change together. Calls go construction or Init, then any number of Update calls, then one
 * Final.
 */
#include "MD5Context.h"

#include <cstring>

namespace {

// n must lie between 1 and 31, because a shift by 32 is undefined for uint32_t. The shifts used
// here run from 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLittle(const unsigned char* p)
{
    // Little-endian order: the bytes 01 02 03 04 become 0x04030201.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLittle(uint32_t v, unsigned char* p)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Per-step shift amounts and sine-derived constants of RFC 1321.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

} // namespace

void MD5Context::Init()
{
    bits[0] = bits[1] = 0;
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
    std::memset(buffer, 0, sizeof buffer);
}

void MD5Context::Update(const unsigned char* bytes, long long length)
{
    if (bytes == nullptr || length <= 0)
        return;
    // The number of bytes waiting in buffer, taken from the bit count. After 70 bytes, bits[0] is
    // 560, 560 >> 3 is 70, and 70 & 0x3f is 6.
    uint32_t used = (bits[0] >> 3) & 0x3f;
    // The two words are joined into one 64-bit count before the new bits are added, so that a
    // carry out of the low word reaches bits[1].
    const uint64_t total = (uint64_t(bits[1]) << 32 | bits[0]) + (uint64_t(length) << 3);
    bits[0] = static_cast<uint32_t>(total);
    bits[1] = static_cast<uint32_t>(total >> 32);

    // A partly filled block is completed first. With used 6 the room is 58, so an input shorter
    // than 58 bytes is only appended.
    if (used != 0) {
        const uint32_t room = 64 - used;
        if (static_cast<unsigned long long>(length) < room) {
            std::memcpy(buffer + used, bytes, static_cast<size_t>(length));
            return;
        }
        std::memcpy(buffer + used, bytes, room);
        Transform(buffer);
        bytes += room;
        length -= room;
    }
    // Whole blocks are hashed straight from the caller's bytes, without a copy into buffer.
    while (length >= 64) {
        Transform(bytes);
        bytes += 64;
        length -= 64;
    }
    // The tail is shorter than 64 bytes and waits at the start of buffer for the next Update or
    // Final.
    if (length > 0)
        std::memcpy(buffer, bytes, static_cast<size_t>(length));
}

void MD5Context::Final(unsigned char digest[16])
{
    // The count is taken before padding, because the two Update calls below raise bits.
    unsigned char count[8];
    StoreLittle(bits[0], count);
    StoreLittle(bits[1], count + 4);

    const uint32_t used = (bits[0] >> 3) & 0x3f;
    // Fills up to 56 bytes within a block, which leaves 8 bytes for the count. Used 10 gives 46;
    // used 56 gives 64 (120 - 56). The pad is always at least one byte, so the 0x80 marker is
    // always written.
    const uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    // Only the first byte is set; aggregate initialisation zeroes the other 63.
    static const unsigned char kPadding[64] = {0x80};
    Update(kPadding, padLength);
    // After these 8 bytes the block is exactly full, so Transform has run and buffer holds
    // nothing.
    Update(count, 8);

    for (int i = 0; i < 4; ++i)
        StoreLittle(state[i], digest + 4 * i);
    // Nothing of the message stays behind in the context.
    Init();
}

void MD5Context::Transform(const unsigned char block[64])
{
    uint32_t x[16];
    // The 64-byte block read as 16 little-endian words.
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLittle(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // 64 steps in four rounds of 16. Each round has its own boolean function f and its own order g
    // for the message words. The four registers then rotate: a takes d, d takes c, c takes b, and
    // b takes the new value.
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the state it began from, wrapping modulo 2^32.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// lzss.cpp -- reads the bytes of a file or an object in order, unpacking the library's LZSS, in
// which its tools store packed datafiles and objects, on the way.
#include <cstring>

#include "datafile/formats.h"

// The library's LZSS: each flag byte, lowest bit first, marks the next eight items as a literal
// byte (1) or a two-byte reference (0) to 3 to 18 earlier bytes in a 4096-byte ring whose first
// 4078 bytes start as zeros; the rest of the ring is undefined until written, so a reference
// into it breaks the stream. A reference needs both its bytes: a lone last byte ends it.
constexpr std::size_t RING = 4096, LONGEST = 18;

void start_stream(Stream &s, const unsigned char *in, std::size_t size, Stream *outer)
{
    s.in = in;
    s.size = size;
    s.at = 0;
    s.outer = outer;
    s.packed = false;
    s.produced = 0;
    s.broken = false;
    s.ran_short = false;
}

void start_packed_stream(Stream &s, const unsigned char *in, std::size_t size, Stream *outer, std::size_t limit)
{
    start_stream(s, in, size, outer);
    s.packed = true;
    s.limit = limit;
    std::memset(s.ring, 0, sizeof s.ring);
    for (std::size_t k = 0; k < RING; k++)
        s.written[k] = k < RING - LONGEST;
    s.r = RING - LONGEST;
    s.from = s.left = 0;
    s.flags = 0;
}

// The next of the stream's own bytes (packed ones, for a packed stream), -1 at their end.
static int own_byte(Stream &s)
{
    if (s.at >= s.size)
        return -1;
    if (!s.outer)
        return s.in[s.at++];
    const int c = next_byte(*s.outer);
    if (c >= 0)
        s.at++;
    return c;
}

static int unpacked(Stream &s, unsigned char c)
{
    if (s.produced >= s.limit) {
        s.broken = true;
        return -1;
    }
    s.ring[s.r] = c;
    s.written[s.r] = true;
    s.r = (s.r + 1) & (RING - 1);
    s.produced++;
    return c;
}

int next_byte(Stream &s)
{
    if (s.broken)
        return -1;
    if (!s.packed) {
        const int c = own_byte(s);
        if (c >= 0)
            s.produced++;
        return c;
    }
    for (;;) {
        if (s.left > 0) {
            const std::size_t p = s.from & (RING - 1);
            if (!s.written[p]) {
                s.broken = true;
                return -1;
            }
            s.from++;
            s.left--;
            return unpacked(s, s.ring[p]);
        }
        s.flags >>= 1;
        if (!(s.flags & 0x100)) {
            const int f = own_byte(s);
            if (f < 0)
                return -1;
            s.flags = static_cast<unsigned>(f) | 0xff00u;
        }
        if (s.flags & 1) {
            const int c = own_byte(s);
            return c < 0 ? -1 : unpacked(s, static_cast<unsigned char>(c));
        }
        if (s.size - s.at < 2)
            return -1;
        const int a = own_byte(s), b = own_byte(s);
        if (a < 0 || b < 0)
            return -1;
        s.from = static_cast<std::size_t>(a) | (static_cast<std::size_t>(b) & 0xf0u) << 4;
        s.left = (static_cast<std::size_t>(b) & 0x0fu) + 3;
    }
}

bool take(Stream &s, unsigned char *out, std::size_t n)
{
    if (!s.packed && !s.outer) {
        if (n > s.size - s.at) {
            s.ran_short = true;
            return false;
        }
        std::memcpy(out, s.in + s.at, n);
        s.at += n;
        s.produced += n;
        return true;
    }
    for (std::size_t k = 0; k < n; k++) {
        const int c = next_byte(s);
        if (c < 0) {
            s.ran_short = true;
            return false;
        }
        out[k] = static_cast<unsigned char>(c);
    }
    return true;
}

bool skip(Stream &s, std::size_t n)
{
    if (!s.packed && !s.outer) {
        if (n > s.size - s.at) {
            s.ran_short = true;
            return false;
        }
        s.at += n;
        s.produced += n;
        return true;
    }
    for (std::size_t k = 0; k < n; k++)
        if (next_byte(s) < 0) {
            s.ran_short = true;
            return false;
        }
    return true;
}

bool take32(Stream &s, std::uint32_t &v)
{
    unsigned char b[4];
    if (!take(s, b, 4))
        return false;
    v = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    return true;
}

// lzss.cpp -- unpacks the library's LZSS, in which its tools store packed datafiles and objects.
#include "datafile/formats.h"

// The library's LZSS: each flag byte, lowest bit first, marks the next eight items as a literal
// byte (1) or a two-byte reference (0) to 3 to 18 earlier bytes in a 4096-byte ring whose first
// 4078 bytes start as zeros; the rest of the ring is undefined until written, so a reference
// into it is refused. Unpacking stops after `want` bytes (as the library does for a packed
// object) or, when `want` is 0, at the end of the input; more than `limit` bytes is refused.
// `used` tells how many packed bytes were read.
bool unpack_lzss(const unsigned char *in, std::size_t in_size, std::size_t want, std::size_t limit,
                        std::vector<unsigned char> &out, std::size_t &used)
{
    constexpr std::size_t RING = 4096, LONGEST = 18;
    unsigned char ring[RING] = {};
    bool written[RING];
    for (std::size_t k = 0; k < RING; k++)
        written[k] = k < RING - LONGEST;
    std::size_t r = RING - LONGEST, at = 0;
    out.clear();
    auto put = [&](unsigned char c) {
        ring[r] = c;
        written[r] = true;
        r = (r + 1) & (RING - 1);
        out.push_back(c);
    };
    unsigned flags = 0;
    for (;;) {
        if (want && out.size() >= want)
            break;
        flags >>= 1;
        if (!(flags & 0x100)) {
            if (at >= in_size)
                break;
            flags = in[at++] | 0xff00u;
        }
        if (flags & 1) {
            if (at >= in_size)
                break;
            if (out.size() >= limit)
                return false;
            put(in[at++]);
        } else {
            if (in_size - at < 2)
                break;
            const std::size_t from = in[at] | (in[at + 1] & 0xf0u) << 4;
            const std::size_t length = (in[at + 1] & 0x0fu) + 3;
            at += 2;
            for (std::size_t k = 0; k < length; k++) {
                if (want && out.size() >= want)
                    break;
                if (out.size() >= limit)
                    return false;
                const std::size_t p = (from + k) & (RING - 1);
                if (!written[p])
                    return false;
                put(ring[p]);
            }
        }
    }
    used = at;
    return true;
}

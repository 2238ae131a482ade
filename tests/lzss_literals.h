// lzss_literals.h -- bytes packed as the library's LZSS stream of literals only, which it
// unpacks like any other: a flag byte of eight ones before every eight bytes. For tests and the
// fuzzers' mutator, which pack what they build or change.
#pragma once

#include <cstddef>
#include <vector>

inline std::vector<unsigned char> lzss_literals(const std::vector<unsigned char> &bytes)
{
    std::vector<unsigned char> out;
    for (std::size_t at = 0; at < bytes.size(); at++) {
        if (at % 8 == 0)
            out.push_back(0xff);
        out.push_back(bytes[at]);
    }
    return out;
}

// patches.cpp -- checks an instrument patch as the synthesiser will load it.
#include <cstring>

#include "datafile/formats.h"

// A patch as the software synth reads it (the GF1 format, little-endian): a 129-byte header,
// a 63-byte instrument header, a 47-byte layer header whose byte 6 counts the samples, then
// each sample as a 96-byte header (its length in bytes at 8, its loop's start and end at 12 and
// 16) followed by its data. The synth plays the loop from inside the data.
std::string check_patch(const std::string &label, const unsigned char *patch, std::size_t size)
{
    constexpr std::size_t HEADERS = 129 + 63 + 47, SAMPLE_HEADER = 96;
    if (size < HEADERS ||
        (std::memcmp(patch, "GF1PATCH110", 12) != 0 && std::memcmp(patch, "GF1PATCH100", 12) != 0) ||
        std::memcmp(patch + 12, "ID#000002", 10) != 0)
        return label + " is not a patch";
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(patch[at]) | std::uint32_t(patch[at + 1]) << 8 | std::uint32_t(patch[at + 2]) << 16 |
               std::uint32_t(patch[at + 3]) << 24;
    };
    const int samples = patch[129 + 63 + 6];
    if (samples == 0)
        return label + " is a patch without sounds";
    std::size_t at = HEADERS;
    for (int k = 0; k < samples; k++) {
        if (size - at < SAMPLE_HEADER)
            return label + " is a damaged patch";
        const std::uint32_t length = le32(at + 8), loop_start = le32(at + 12), loop_end = le32(at + 16);
        at += SAMPLE_HEADER;
        if (length > size - at || loop_start > loop_end || loop_end > length)
            return label + " is a damaged patch";
        at += length;
    }
    return at == size ? "" : label + " is a damaged patch";
}

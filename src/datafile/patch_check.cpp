// patch_check.cpp -- checks an instrument patch (GF1) as the synthesiser will load it and the
// mixer play it.
#include <cstring>
#include <string>

#include "datafile/formats.h"

// The mixer moves through a looped sound by up to (1 << 19) Hz, the synthesiser's highest
// pitch, over the mixing rate, at least 8000 Hz: 65.5 sound samples per output sample. It
// wraps a loop once per output sample, so a shorter loop would read past its end.
constexpr std::uint32_t SHORTEST_LOOP = 66;

// A patch as the software synth reads it (the GF1 format, little-endian): a 129-byte header,
// a 63-byte instrument header, a 47-byte layer header whose byte 6 counts the samples, then
// each sample as a 96-byte header followed by its data: its length in bytes at 8, its loop's
// start and end at 12 and 16, its root frequency at 30 (the pitch it sounds at, in mHz, which
// the synth divides by), its mode bits at 55 (1: 16-bit, 4: looped, 8: ping-pong, 16:
// backward) and its pitch scaling factor at 58 (1024 for none). The synth plays the loop from inside the data. Only GF1PATCH110 is loaded: an
// older patch would go silently missing.
std::string check_patch(const std::string &label, const unsigned char *patch, std::size_t size)
{
    constexpr std::size_t HEADERS = 129 + 63 + 47, SAMPLE_HEADER = 96;
    if (size < 22 || std::memcmp(patch + 12, "ID#000002", 10) != 0 ||
        (std::memcmp(patch, "GF1PATCH110", 12) != 0 && std::memcmp(patch, "GF1PATCH100", 12) != 0))
        return label + " is not a patch";
    if (std::memcmp(patch, "GF1PATCH110", 12) != 0)
        return label + " is a GF1PATCH100 patch; the synthesiser loads only GF1PATCH110";
    if (size < HEADERS)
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
        const std::uint32_t root = le32(at + 30);
        const unsigned char mode = patch[at + 55];
        const std::uint32_t scale_factor = patch[at + 58] | patch[at + 59] << 8;
        at += SAMPLE_HEADER;
        if (length > size - at || loop_start > loop_end || loop_end > length)
            return label + " is a damaged patch";
        at += length;
        const std::string sound = label + ": sound " + std::to_string(k);
        // 16-bit sounds count their length and loop in bytes; the synth halves them.
        const std::uint32_t step = (mode & 1) ? 2 : 1;
        if (length / step == 0)
            return sound + " has no sound (length 0)";
        if (root == 0)
            return sound + " has a root frequency of 0";
        // A pitch scaled by more than 1024/1024 can take a frequency that has wrapped below
        // zero past the largest the synth's conversion from floating point holds.
        if (scale_factor > 1024)
            return sound + " scales its pitch by " + std::to_string(scale_factor) + "/1024; the synthesiser takes up to 1024";
        // The mixer checks a turned ping-pong loop against the end it left until the next
        // mixing buffer, however far that takes it (the copy holds such a loop unrolled, see
        // unroll_ping_pong_loops); a backward sound starts at its own end.
        if (mode & 8)
            return sound + " has a ping-pong loop, which the mixer plays past the loop's ends";
        if (mode & 16)
            return sound + " plays backward, which the mixer reads past the sound's start";
        const bool looped = (mode & (4 | 8)) && loop_start / step < loop_end / step;
        if (looped && loop_end / step - loop_start / step < SHORTEST_LOOP)
            return sound + " has a loop of " + std::to_string(loop_end / step - loop_start / step) +
                   " samples; the mixer needs at least " + std::to_string(SHORTEST_LOOP);
    }
    return at == size ? "" : label + " is a damaged patch";
}

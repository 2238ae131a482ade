// patch_check.cpp -- checks an instrument patch (GF1) as the synthesiser will load it and the
// mixer play it.
#include <cstring>
#include <string>

#include "datafile/formats.h"
#include "datafile/gf1.h"

// The mixer moves through a looped sound by up to (1 << 19) Hz, the synthesiser's highest
// pitch, over the mixing rate, at least 8000 Hz: 65.5 sound samples per output sample. It
// wraps a loop once per output sample, so a shorter loop would read past its end.
constexpr std::uint32_t SHORTEST_LOOP = 66;

// A patch as the software synth reads it (see gf1.h): each sound's length and loop in bytes,
// its root frequency (the pitch it sounds at, in mHz, which the synth divides by), its mode bits
// and its pitch scaling factor. The synth plays the loop from inside the data. Only GF1PATCH110
// is loaded: an older patch would go silently missing.
std::string check_patch(const std::string &label, const unsigned char *patch, std::size_t size)
{
    if (size < GF1_ID + GF1_ID_SIZE || std::memcmp(patch + GF1_ID, "ID#000002", GF1_ID_SIZE) != 0 ||
        (std::memcmp(patch, "GF1PATCH110", GF1_MAGIC_SIZE) != 0 &&
         std::memcmp(patch, "GF1PATCH100", GF1_MAGIC_SIZE) != 0))
        return label + " is not a patch";
    if (std::memcmp(patch, "GF1PATCH110", GF1_MAGIC_SIZE) != 0)
        return label + " is a GF1PATCH100 patch; the synthesiser loads only GF1PATCH110";
    if (size < GF1_FIRST_SOUND)
        return label + " is not a patch";
    const int samples = patch[GF1_LAYER_SOUNDS];
    if (samples == 0)
        return label + " is a patch without sounds";
    std::size_t at = GF1_FIRST_SOUND;
    for (int k = 0; k < samples; k++) {
        if (size - at < GF1_SOUND_HEADER)
            return label + " is a damaged patch";
        const std::uint32_t length = gf1_get(patch, at + GF1_SOUND_LENGTH);
        const std::uint32_t loop_start = gf1_get(patch, at + GF1_SOUND_LOOP_START);
        const std::uint32_t loop_end = gf1_get(patch, at + GF1_SOUND_LOOP_END);
        const std::uint32_t root = gf1_get(patch, at + GF1_SOUND_ROOT_FREQUENCY);
        const unsigned char mode = patch[at + GF1_SOUND_MODE];
        const std::uint32_t scale_factor = gf1_get(patch, at + GF1_SOUND_SCALE_FACTOR, 2);
        at += GF1_SOUND_HEADER;
        if (length > size - at || loop_start > loop_end || loop_end > length)
            return label + " is a damaged patch";
        at += length;
        const std::string sound = label + ": sound " + std::to_string(k);
        // 16-bit sounds count their length and loop in bytes; the synth halves them.
        const std::uint32_t step = (mode & GF1_MODE_16_BIT) ? 2 : 1;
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
        if (mode & GF1_MODE_PING_PONG)
            return sound + " has a ping-pong loop, which the mixer plays past the loop's ends";
        if (mode & GF1_MODE_BACKWARD)
            return sound + " plays backward, which the mixer reads past the sound's start";
        const bool looped = (mode & (GF1_MODE_LOOPED | GF1_MODE_PING_PONG)) && loop_start / step < loop_end / step;
        if (looped && loop_end / step - loop_start / step < SHORTEST_LOOP)
            return sound + " has a loop of " + std::to_string(loop_end / step - loop_start / step) +
                   " samples; the mixer needs at least " + std::to_string(SHORTEST_LOOP);
    }
    return at == size ? "" : label + " is a damaged patch";
}

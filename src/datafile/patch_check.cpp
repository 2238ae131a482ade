// patch_check.cpp -- an instrument patch (GF1) as the synthesiser will load it and the mixer
// play it, checked and written afresh for the game's copy.
#include <cstring>
#include <string>
#include <vector>

#include "datafile/formats.h"
#include "datafile/gf1.h"

// The synthesiser's pitches stay below (1 << 19) - 1 Hz. The mixer steps through a sound by
// the pitch over its own rate, in 1/256 of a sample ((pitch << 12 >> 4) / rate), once per
// sample it writes, and at each step wraps a forward loop once, by the loop's length: a loop
// shorter than one step falls further behind at every step, and the mixer reads on past the
// loop's end, then past the sound. So a loop must be at least one step long, in whole samples:
// 12 at 44,100 Hz, 66 at 8,000 Hz.
std::uint32_t shortest_loop(int mixing_rate)
{
    const std::uint32_t rate = mixing_rate < 1 ? 1 : static_cast<std::uint32_t>(mixing_rate);
    const std::uint32_t step = (std::uint32_t((1 << 19) - 2) << 8) / rate;
    return (step + 255) / 256;
}

// A patch as the software synth reads it (the GF1 format, little-endian): a 129-byte header,
// a 63-byte instrument header, a 47-byte layer header whose byte 6 counts the sounds, then
// each sound as a 96-byte header followed by its data. The synth reads of a sound's header its
// length in bytes at 8, its loop's start and end at 12 and 16, its sample rate at 20, the
// lowest, highest and root pitches it plays at 22, 26 and 30 (in mHz; the synth divides by the
// root), its pan at 36 (0 to 15), its envelope's rates and levels at 37 and 43, its mode bits
// at 55 (1: 16-bit, 2: unsigned, 4: looped, 8: ping-pong, 16: backward, 32: sustained) and its
// pitch scaling at 56 (the pitch) and 58 (the factor, 1024 for none); of the patch, its magic
// and count of sounds, and of the first 64 sounds only. Only GF1PATCH110 is loaded: an older
// patch would go silently missing.
// The copy of copy_patch, written into `out` or, with none, only measured: `written` is its size.
static std::string write_patch(const std::string &label, const unsigned char *patch, std::size_t size,
                               std::uint32_t shortest, std::vector<unsigned char> *out, std::size_t &written)
{
    constexpr std::size_t HEADERS = GF1_FIRST_SOUND, SOUND_HEADER = GF1_SOUND_HEADER, SOUNDS_AT = GF1_LAYER_SOUNDS;
    constexpr std::size_t MOST_SOUNDS = 64;
    written = 0;
    if (out)
        out->clear();
    const auto put = [&](const unsigned char *from, std::size_t bytes) {
        written += bytes;
        if (out)
            out->insert(out->end(), from, from + bytes);
    };
    if (size < 22 || std::memcmp(patch + 12, "ID#000002", 10) != 0 ||
        (std::memcmp(patch, "GF1PATCH110", 12) != 0 && std::memcmp(patch, "GF1PATCH100", 12) != 0))
        return label + " is not a patch";
    if (std::memcmp(patch, "GF1PATCH110", 12) != 0)
        return label + " is a GF1PATCH100 patch; the synthesiser loads only GF1PATCH110";
    if (size < HEADERS)
        return label + " is not a patch";
    const std::size_t count = patch[SOUNDS_AT];
    if (count == 0)
        return label + " is a patch without sounds";

    // The whole patch must hold together, though the synth reads only its first 64 sounds.
    std::vector<std::size_t> starts;
    std::size_t at = HEADERS;
    for (std::size_t k = 0; k < count; k++) {
        if (size - at < SOUND_HEADER)
            return label + " is a damaged patch";
        const std::uint32_t length = gf1_get(patch, at + GF1_SOUND_LENGTH), start = gf1_get(patch, at + GF1_SOUND_LOOP_START), end = gf1_get(patch, at + GF1_SOUND_LOOP_END);
        if (length > size - at - SOUND_HEADER || start > end || end > length)
            return label + " is a damaged patch";
        if (k < MOST_SOUNDS)
            starts.push_back(at);
        at += SOUND_HEADER + length;
    }
    if (at != size)
        return label + " is a damaged patch";

    unsigned char headers[HEADERS] = {};
    std::memcpy(headers, "GF1PATCH110\0ID#000002", 22);
    headers[SOUNDS_AT] = static_cast<unsigned char>(starts.size());
    put(headers, HEADERS);
    std::uint32_t data_total = 0;
    for (std::size_t k = 0; k < starts.size(); k++) {
        const unsigned char *header = patch + starts[k];
        const unsigned char *data = header + SOUND_HEADER;
        const std::string sound = label + ": sound " + std::to_string(k);
        const unsigned char mode = header[GF1_SOUND_MODE];
        // 16-bit sounds count their length and loop in bytes; the synth halves them, and reads
        // a sound's odd last byte without using it.
        const std::uint32_t unit = (mode & GF1_MODE_16_BIT) ? 2 : 1;
        const std::uint32_t length = gf1_get(header, GF1_SOUND_LENGTH) / unit, start = gf1_get(header, GF1_SOUND_LOOP_START) / unit,
                            end = gf1_get(header, GF1_SOUND_LOOP_END) / unit;
        if (length == 0)
            return sound + " has no sound (length 0)";
        if (gf1_get(header, GF1_SOUND_ROOT_FREQUENCY) == 0)
            return sound + " has a root frequency of 0";
        // A pitch scaled by more than 1024/1024 can take a frequency that has wrapped below
        // zero past the largest the synth's conversion from floating point holds.
        const std::uint32_t scale_factor = gf1_get(header, GF1_SOUND_SCALE_FACTOR, 2);
        if (scale_factor > 1024)
            return sound + " scales its pitch by " + std::to_string(scale_factor) + "/1024; the synthesiser takes up to 1024";
        // The mixer plays a backward sound from before its start.
        if (mode & GF1_MODE_BACKWARD)
            return sound + " plays backward, which the mixer reads past the sound's start";

        // The loop as the mixer will play it, in samples: a ping-pong loop (which the mixer
        // checks against the end it left only at the next mixing buffer, however far that
        // takes it) unrolled into a forward one, the loop forward then back without its two
        // end samples; then a loop too short for the mixer repeated until it is long enough.
        // The sound plays the same, to within a sample at each turn of a ping-pong loop.
        const bool looped = (mode & (4 | 8)) && start < end;
        const bool back = looped && (mode & 8) && end - start >= 3;
        const std::uint32_t once_units = (end - start) + (back ? end - start - 2 : 0);
        const std::uint32_t turns = looped && once_units < shortest ? (shortest + once_units - 1) / once_units : 1;
        const std::uint32_t loop_units = once_units * turns;
        const std::uint32_t new_length = length - (end - start) + loop_units;

        unsigned char fresh[SOUND_HEADER] = {};
        gf1_set(fresh, GF1_SOUND_LENGTH, new_length * unit);
        gf1_set(fresh, GF1_SOUND_LOOP_START, start * unit);
        gf1_set(fresh, GF1_SOUND_LOOP_END, (start + loop_units) * unit);
        std::memcpy(fresh + 20, header + 20, 14);    // sample rate; lowest, highest and root pitch
        fresh[36] = header[36] > 15 ? 15 : header[36];
        std::memcpy(fresh + 37, header + 37, 12);    // the envelope
        fresh[55] = static_cast<unsigned char>((mode & (1 | 2 | 4 | 32)) | (looped ? 4 : 0));
        std::memcpy(fresh + 56, header + 56, 4);     // pitch scaling
        put(fresh, SOUND_HEADER);
        put(data, start * unit);
        for (std::uint32_t turn = 0; turn < turns; turn++) {
            put(data + start * unit, (end - start) * unit);
            if (back)
                for (std::uint32_t u = end - 2; u > start; u--)
                    put(data + u * unit, unit);
        }
        put(data + end * unit, (length - end) * unit);
        data_total += new_length * unit;
    }
    // The data's size in the patch's, the instrument's and the layer's headers.
    if (out)
        for (const std::size_t field : {GF1_PATCH_DATA_SIZE, GF1_INSTRUMENT_DATA_SIZE, GF1_LAYER_DATA_SIZE})
            gf1_set(out->data(), field, data_total);
    return "";
}

std::string copy_patch(const std::string &label, const unsigned char *patch, std::size_t size, std::uint32_t shortest,
                       std::vector<unsigned char> &out)
{
    // Measured first, the copy is written into memory of its size at once.
    std::size_t written = 0;
    std::string problem = write_patch(label, patch, size, shortest, nullptr, written);
    out.clear();
    if (problem.empty()) {
        out.reserve(written);
        problem = write_patch(label, patch, size, shortest, &out, written);
    }
    if (!problem.empty())
        out.clear();
    return problem;
}

std::string measure_patch(const std::string &label, const unsigned char *patch, std::size_t size,
                          std::uint32_t shortest, std::size_t &written)
{
    return write_patch(label, patch, size, shortest, nullptr, written);
}


// patch_loops.cpp -- unrolls a patch's ping-pong loops into forward ones, which the mixer plays
// within their ends.
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/gf1.h"

std::string unroll_ping_pong_loops(const std::string &label, const unsigned char *patch, std::size_t size,
                                   std::vector<unsigned char> &unrolled)
{
    // The fields an unrolling changes: the data sizes in the patch's, the instrument's and the
    // layer's headers, and in each sound's header its length, loop end and mode bits.
    unrolled.clear();
    if (size < GF1_FIRST_SOUND)
        return label + " is not a patch";
    // Most patches loop forward only: those are left as they are, without a copy, which would
    // raise the game's peak memory by the largest patch at start.
    bool any_ping_pong = false;
    for (std::size_t k = 0, at = GF1_FIRST_SOUND; k < patch[GF1_LAYER_SOUNDS] && size - at >= GF1_SOUND_HEADER; k++) {
        const std::uint32_t length = gf1_get(patch, at + GF1_SOUND_LENGTH);
        any_ping_pong = any_ping_pong || (patch[at + GF1_SOUND_MODE] & GF1_MODE_PING_PONG);
        if (length > size - at - GF1_SOUND_HEADER)
            break;
        at += GF1_SOUND_HEADER + length;
    }
    if (!any_ping_pong)
        return "";
    std::vector<unsigned char> out(patch, patch + GF1_FIRST_SOUND);
    out.reserve(2 * size);
    std::size_t at = GF1_FIRST_SOUND;
    std::uint32_t grown = 0;
    bool ping_pong = false;
    for (int k = 0; k < patch[GF1_LAYER_SOUNDS]; k++) {
        if (size - at < GF1_SOUND_HEADER)
            return label + " is a damaged patch";
        std::vector<unsigned char> header(patch + at, patch + at + GF1_SOUND_HEADER);
        const std::uint32_t length = gf1_get(header.data(), GF1_SOUND_LENGTH);
        const std::uint32_t start = gf1_get(header.data(), GF1_SOUND_LOOP_START);
        const std::uint32_t end = gf1_get(header.data(), GF1_SOUND_LOOP_END);
        const std::uint32_t unit = (header[GF1_SOUND_MODE] & GF1_MODE_16_BIT) ? 2 : 1;
        if (length > size - at - GF1_SOUND_HEADER || start > end || end > length)
            return label + " is a damaged patch";
        const unsigned char *data = patch + at + GF1_SOUND_HEADER;
        at += GF1_SOUND_HEADER + length;
        if (!(header[GF1_SOUND_MODE] & GF1_MODE_PING_PONG)) {
            out.insert(out.end(), header.begin(), header.end());
            out.insert(out.end(), data, data + length);
            continue;
        }
        if (start % unit || end % unit)
            return label + ": sound " + std::to_string(k) + " has a 16-bit loop that starts or ends inside a sample";
        // The synthesiser loops a ping-pong sound whether or not its loop bit is set.
        header[GF1_SOUND_MODE] =
            static_cast<unsigned char>((header[GF1_SOUND_MODE] & ~GF1_MODE_PING_PONG) | GF1_MODE_LOOPED);
        // Back from end - 2 down to start + 1, unit by unit: none for a loop of two samples.
        std::vector<unsigned char> back;
        if (end - start >= 3 * unit)
            for (std::uint32_t u = end - 2 * unit; u > start; u -= unit)
                back.insert(back.end(), data + u, data + u + unit);
        const std::uint32_t added = static_cast<std::uint32_t>(back.size());
        gf1_set(header.data(), GF1_SOUND_LENGTH, length + added);
        gf1_set(header.data(), GF1_SOUND_LOOP_END, end + added);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), data, data + end);
        out.insert(out.end(), back.begin(), back.end());
        out.insert(out.end(), data + end, data + length);
        grown += added;
        ping_pong = true;
    }
    if (at != size)
        return label + " is a damaged patch";
    if (!ping_pong)
        return "";
    for (const std::size_t field : {GF1_PATCH_DATA_SIZE, GF1_INSTRUMENT_DATA_SIZE, GF1_LAYER_DATA_SIZE})
        gf1_set(out.data(), field, gf1_get(out.data(), field) + grown);
    unrolled = std::move(out);
    return "";
}

// patch_loops.cpp -- unrolls a patch's ping-pong loops into forward ones, which the mixer plays
// within their ends.
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/datafile.h"

static std::uint32_t patch_le32(const std::vector<unsigned char> &b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

static void set_patch_le32(std::vector<unsigned char> &b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

std::string unroll_ping_pong_loops(const std::string &label, const unsigned char *patch, std::size_t size,
                                   std::vector<unsigned char> &unrolled)
{
    // The fields an unrolling changes: the data sizes in the patch's, the instrument's and the
    // layer's headers, and in each sound's header its length, loop end and mode bits.
    constexpr std::size_t PATCH_DATA_SIZE = 89, INSTRUMENT_SIZE = 129 + 18, LAYER_SIZE = 129 + 63 + 2,
                          LAYER_SOUNDS = 129 + 63 + 6, FIRST_SOUND = 129 + 63 + 47, SOUND_HEADER = 96;
    unrolled.clear();
    if (size < FIRST_SOUND)
        return label + " is not a patch";
    // Most patches loop forward only: those are left as they are, without a copy, which would
    // raise the game's peak memory by the largest patch at start.
    bool any_ping_pong = false;
    for (std::size_t k = 0, at = FIRST_SOUND; k < patch[LAYER_SOUNDS] && size - at >= SOUND_HEADER; k++) {
        const std::uint32_t length = std::uint32_t(patch[at + 8]) | std::uint32_t(patch[at + 9]) << 8 |
                                     std::uint32_t(patch[at + 10]) << 16 | std::uint32_t(patch[at + 11]) << 24;
        any_ping_pong = any_ping_pong || (patch[at + 55] & 8);
        if (length > size - at - SOUND_HEADER)
            break;
        at += SOUND_HEADER + length;
    }
    if (!any_ping_pong)
        return "";
    std::vector<unsigned char> out(patch, patch + FIRST_SOUND);
    out.reserve(2 * size);
    std::size_t at = FIRST_SOUND;
    std::uint32_t grown = 0;
    bool ping_pong = false;
    for (int k = 0; k < patch[LAYER_SOUNDS]; k++) {
        if (size - at < SOUND_HEADER)
            return label + " is a damaged patch";
        std::vector<unsigned char> header(patch + at, patch + at + SOUND_HEADER);
        const std::uint32_t length = patch_le32(header, 8), start = patch_le32(header, 12), end = patch_le32(header, 16);
        const std::uint32_t unit = (header[55] & 1) ? 2 : 1;
        if (length > size - at - SOUND_HEADER || start > end || end > length)
            return label + " is a damaged patch";
        const unsigned char *data = patch + at + SOUND_HEADER;
        at += SOUND_HEADER + length;
        if (!(header[55] & 8)) {
            out.insert(out.end(), header.begin(), header.end());
            out.insert(out.end(), data, data + length);
            continue;
        }
        if (start % unit || end % unit)
            return label + ": sound " + std::to_string(k) + " has a 16-bit loop that starts or ends inside a sample";
        // The synthesiser loops a ping-pong sound whether or not its loop bit is set.
        header[55] = static_cast<unsigned char>((header[55] & ~8) | 4);
        // Back from end - 2 down to start + 1, unit by unit: none for a loop of two samples.
        std::vector<unsigned char> back;
        if (end - start >= 3 * unit)
            for (std::uint32_t u = end - 2 * unit; u > start; u -= unit)
                back.insert(back.end(), data + u, data + u + unit);
        const std::uint32_t added = static_cast<std::uint32_t>(back.size());
        set_patch_le32(header, 8, length + added);
        set_patch_le32(header, 16, end + added);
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
    for (const std::size_t field : {PATCH_DATA_SIZE, INSTRUMENT_SIZE, LAYER_SIZE})
        set_patch_le32(out, field, patch_le32(out, field) + grown);
    unrolled = std::move(out);
    return "";
}

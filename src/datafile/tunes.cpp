// tunes.cpp -- checks a MIDI object as the library's music player will read it.
#include <algorithm>

#include "datafile/formats.h"

// The music player reads a track's events without bounds and trusts what it finds, so every
// event must be whole, in a track that starts with a one-byte delta time and ends with its
// end-of-track event (ff 2f 00) exactly at the track's end: delta times and lengths of at most
// four bytes, meta events and system exclusive messages within the track, tempo events of 3
// bytes, channel messages with their data bytes (running status allowed). The player ends a
// track at its first ff 2f whatever follows, so one anywhere else would leave the ticks counted
// here unplayed: a tune the player sees as 0 ticks long loops forever inside one timer call.
// The synthesiser plays a note bent down by up to two semitones from a table that starts at
// note 0, so notes 0 and 1 (about 8 Hz, below hearing) are refused on every channel but the
// drums' (channel 10, which plays each key at one pitch). "" when whole; `ticks` gets the
// track's length in ticks.
constexpr unsigned char DRUM_CHANNEL = 9;   // channel 10, counted from 0
constexpr unsigned char LOWEST_NOTE = 2;

static std::string check_track(const unsigned char *track, std::size_t length, std::uint64_t &ticks)
{
    ticks = 0;
    if (length == 0)
        return "";
    if (track[0] & 0x80)
        return "starts with a delta time longer than one byte";
    std::size_t at = 0;
    auto read_number = [&](std::size_t &value) {
        value = 0;
        for (int k = 0; k < 4; k++) {
            if (at >= length)
                return false;
            const unsigned char b = track[at++];
            value = value << 7 | (b & 0x7f);
            if (!(b & 0x80))
                return true;
        }
        return false;
    };
    const std::string damaged = "is damaged";
    unsigned char running = 0;
    bool ended = false;
    while (at < length) {
        std::size_t delta, size;
        if (!read_number(delta) || at >= length)
            return damaged;
        ticks += delta;
        ended = false;
        const unsigned char status = track[at];
        if (status == 0xff) {
            if (length - at < 2)
                return damaged;
            const unsigned char type = track[at + 1];
            at += 2;
            if (!read_number(size) || size > length - at)
                return damaged;
            if (type == 0x51 && size != 3)
                return "has a tempo event of " + std::to_string(size) + " bytes, not 3";
            if (type == 0x2f && (size != 0 || at + size != length))
                return "has an end-of-track event that is not ff 2f 00 at the track's end";
            ended = type == 0x2f;
            at += size;
        } else if (status == 0xf0 || status == 0xf7) {
            at += 1;
            if (!read_number(size) || size > length - at)
                return damaged;
            at += size;
        } else if (status >= 0xf0) {
            return damaged;
        } else {
            if (status & 0x80) {
                running = status;
                at += 1;
            } else if (!running) {
                return damaged;
            }
            const std::size_t data_bytes = ((running & 0xf0) == 0xc0 || (running & 0xf0) == 0xd0) ? 1 : 2;
            if (data_bytes > length - at)
                return damaged;
            for (std::size_t k = 0; k < data_bytes; k++)
                if (track[at + k] & 0x80)
                    return damaged;
            const bool note_on = (running & 0xf0) == 0x90 && track[at + 1] != 0;
            if (note_on && (running & 0x0f) != DRUM_CHANNEL && track[at] < LOWEST_NOTE)
                return "plays note " + std::to_string(track[at]) + ", below the synthesiser's lowest, " +
                       std::to_string(LOWEST_NOTE);
            at += data_bytes;
        }
    }
    return ended ? "" : "does not end with an end-of-track event";
}

// A tune: its beat divisions, then 32 tracks, each its length and its events. The player
// divides by the divisions, and a tune of 0 ticks would have it loop forever at one instant.
std::string check_tune(const std::string &label, const unsigned char *tune, std::size_t size)
{
    const std::string broken = label + " is damaged";
    if (size < 2)
        return broken;
    Reader data{tune, size, 0};
    const std::int32_t divisions = data.s16();
    if (divisions <= 0)
        return label + " has " + std::to_string(divisions) + " beat divisions; it needs more than 0";
    std::uint64_t longest = 0;
    for (int track = 0; track < 32; track++) {
        if (!data.has(4))
            return broken;
        const std::int32_t length = data.s32();
        if (length < 0 || !data.has(static_cast<std::size_t>(length)))
            return broken;
        std::uint64_t ticks;
        const std::string problem = check_track(tune + data.at, static_cast<std::size_t>(length), ticks);
        if (!problem.empty())
            return label + ": track " + std::to_string(track) + " " + problem;
        longest = std::max(longest, ticks);
        data.at += length;
    }
    if (data.at != size)
        return broken;
    return longest > 0 ? "" : label + " lasts 0 ticks";
}

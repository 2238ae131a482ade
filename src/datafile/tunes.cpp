// tunes.cpp -- checks a MIDI object, bounds the work it gives the library's music player, and
// writes the game's copy of it from its parsed events.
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
// drums' (channel 10, which plays each key at one pitch).
constexpr unsigned char DRUM_CHANNEL = 9;   // channel 10, counted from 0
constexpr unsigned char LOWEST_NOTE = 2;

// One event the copy keeps: a channel message or a tempo, at its tick from the tune's start.
struct TuneEvent {
    std::uint64_t tick;
    unsigned char bytes[6];
    unsigned char size;
};

// Reads one track into `events` (channel messages and tempos only; other meta events and system
// exclusive messages do nothing for the game's synthesiser); "" when whole. `ticks` gets the
// track's length in ticks.
static std::string read_track(const unsigned char *track, std::size_t length, std::vector<TuneEvent> &events,
                              std::uint64_t &ticks)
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
            if (type == 0x51)
                events.push_back({ticks, {0xff, 0x51, 0x03, track[at], track[at + 1], track[at + 2]}, 6});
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
            TuneEvent event{ticks, {running, track[at], 0}, static_cast<unsigned char>(1 + data_bytes)};
            if (data_bytes == 2)
                event.bytes[2] = track[at + 1];
            events.push_back(event);
            at += data_bytes;
        }
        if (events.size() > MAX_TUNE_EVENTS)
            return "has more than " + std::to_string(MAX_TUNE_EVENTS) + " events";
    }
    return ended ? "" : "does not end with an end-of-track event";
}

// The player's clock: 1193181 units a second. It starts at 120 beats a minute and takes a tempo
// (microseconds a beat) as whole milliseconds, dropping one that comes to 0 units a tick.
constexpr std::uint64_t PLAYER_UNITS_PER_SECOND = 1193181;

static std::uint64_t tempo_units_per_tick(const TuneEvent &tempo, std::int32_t divisions)
{
    const std::uint64_t micros = std::uint64_t(tempo.bytes[3]) << 16 | std::uint64_t(tempo.bytes[4]) << 8 | tempo.bytes[5];
    return micros / 1000 * (PLAYER_UNITS_PER_SECOND / 1000) / std::uint64_t(divisions);
}

// The most events the player meets in any stretch of MAX_EVENTS_WINDOW_MS of play, looping
// included; all events of all tracks at their times on the player's clock.
static std::size_t busiest_window(std::vector<TuneEvent> &events, std::uint64_t end_tick, std::int32_t divisions,
                                  double &length_units)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const TuneEvent &a, const TuneEvent &b) { return a.tick < b.tick; });
    // In floating point: a tune of 2^28-tick pauses at the slowest tempo overflows 64 bits.
    double speed = double(PLAYER_UNITS_PER_SECOND / 2 / std::uint64_t(divisions));
    double time = 0;
    std::uint64_t tick = 0;
    std::vector<double> times;
    times.reserve(events.size());
    for (const TuneEvent &event : events) {
        time += double(event.tick - tick) * speed;
        tick = event.tick;
        times.push_back(time);
        if (event.bytes[0] == 0xff) {
            const std::uint64_t tempo_speed = tempo_units_per_tick(event, divisions);
            if (tempo_speed > 0)
                speed = double(tempo_speed);
        }
    }
    length_units = time + double(end_tick - tick) * speed;
    const double window = double(PLAYER_UNITS_PER_SECOND * MAX_EVENTS_WINDOW_MS / 1000);
    // Twice over, the second time one tune's length later: a window may span the loop's seam.
    const std::size_t n = times.size();
    std::size_t busiest = 0, first = 0;
    auto at = [&](std::size_t k) { return k < n ? times[k] : times[k - n] + length_units; };
    for (std::size_t last = 0; last < 2 * n; last++) {
        while (at(last) - at(first) >= window)
            first++;
        busiest = std::max(busiest, last - first + 1);
    }
    return busiest;
}

static void put_number(std::vector<unsigned char> &out, std::uint64_t value)
{
    unsigned char bytes[10];
    int k = 0;
    bytes[k++] = value & 0x7f;
    while (value >>= 7)
        bytes[k++] = static_cast<unsigned char>(0x80 | (value & 0x7f));
    while (k > 0)
        out.push_back(bytes[--k]);
}

// A delta time before an event; a gap longer than four bytes of delta time holds (the events
// dropped between two kept ones can make one) goes in steps of empty text events.
static void put_gap(std::vector<unsigned char> &out, std::uint64_t gap)
{
    constexpr std::uint64_t LONGEST = 0x0fffffff;
    for (; gap > LONGEST; gap -= LONGEST) {
        put_number(out, LONGEST);
        out.insert(out.end(), {0xff, 0x01, 0x00});
    }
    put_number(out, gap);
}

// One track of the copy: each event with its own status byte, then one end-of-track. A first
// delta time longer than one byte follows an empty text event, as the player reads the first
// delta time of a track apart from the others.
static void write_track(std::vector<unsigned char> &out, const std::vector<TuneEvent> &events, std::uint64_t ticks,
                        bool empty)
{
    const std::size_t length_at = out.size();
    out.resize(out.size() + 4);
    if (!empty) {
        std::uint64_t tick = 0;
        bool first = true;
        for (const TuneEvent &event : events) {
            if (first && event.tick > 127)
                out.insert(out.end(), {0x00, 0xff, 0x01, 0x00});
            put_gap(out, event.tick - tick);
            out.insert(out.end(), event.bytes, event.bytes + event.size);
            tick = event.tick;
            first = false;
        }
        if (first && ticks > 127)
            out.insert(out.end(), {0x00, 0xff, 0x01, 0x00});
        put_gap(out, ticks - tick);
        out.insert(out.end(), {0xff, 0x2f, 0x00});
    }
    const std::size_t length = out.size() - length_at - 4;
    for (int k = 0; k < 4; k++)
        out[length_at + k] = static_cast<unsigned char>(length >> (24 - 8 * k));
}

// A tune: its beat divisions, then 32 tracks, each its length and its events. The player
// divides by the divisions, and a tune of 0 ticks would have it loop forever at one instant.
std::string copy_tune(const std::string &label, const unsigned char *tune, std::size_t size,
                      std::vector<unsigned char> &copy)
{
    const std::string broken = label + " is damaged";
    if (size < 2)
        return broken;
    Reader data{tune, size, 0};
    const std::int32_t divisions = data.s16();
    if (divisions <= 0)
        return label + " has " + std::to_string(divisions) + " beat divisions; it needs more than 0";
    std::uint64_t longest = 0;
    std::vector<TuneEvent> all;
    std::vector<std::vector<TuneEvent>> tracks(32);
    std::vector<std::uint64_t> track_ticks(32);
    std::vector<bool> empty(32);
    for (int track = 0; track < 32; track++) {
        if (!data.has(4))
            return broken;
        const std::int32_t length = data.s32();
        if (length < 0 || !data.has(static_cast<std::size_t>(length)))
            return broken;
        const std::string problem = read_track(tune + data.at, static_cast<std::size_t>(length), tracks[track],
                                               track_ticks[track]);
        if (!problem.empty())
            return label + ": track " + std::to_string(track) + " " + problem;
        empty[track] = length == 0;
        longest = std::max(longest, track_ticks[track]);
        all.insert(all.end(), tracks[track].begin(), tracks[track].end());
        if (all.size() > MAX_TUNE_EVENTS)
            return label + " has more than " + std::to_string(MAX_TUNE_EVENTS) + " events";
        data.at += length;
    }
    if (data.at != size)
        return broken;
    if (longest == 0)
        return label + " lasts 0 ticks";
    double length_units = 0;
    const std::size_t busiest = busiest_window(all, longest, divisions, length_units);
    const double shortest = double(PLAYER_UNITS_PER_SECOND * MAX_EVENTS_WINDOW_MS / 1000);
    if (length_units < shortest)
        return label + " lasts under " + std::to_string(MAX_EVENTS_WINDOW_MS) + " ms, too short to loop";
    if (busiest > MAX_EVENTS_IN_WINDOW)
        return label + " has " + std::to_string(busiest) + " events within " + std::to_string(MAX_EVENTS_WINDOW_MS) +
               " ms; the game plays at most " + std::to_string(MAX_EVENTS_IN_WINDOW);

    copy.clear();
    copy.push_back(static_cast<unsigned char>(divisions >> 8));
    copy.push_back(static_cast<unsigned char>(divisions));
    for (int track = 0; track < 32; track++)
        write_track(copy, tracks[track], track_ticks[track], empty[track]);
    return "";
}

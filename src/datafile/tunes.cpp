// tunes.cpp -- checks a MIDI object and writes the game's copy of it from its parsed events: at
// one tempo, each event at the time its tempos give it, and never more in one call of the
// library's music player than the player can do in well under a millisecond.
#include <algorithm>
#include <cmath>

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

// One event of the player's tune: a channel message or a tempo, at its tick from the tune's start.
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

// The copy's clock. The player counts time in units of 1/1193181 s and, with no tempo event,
// takes a tick of a tune of D divisions as 596590 / D units (whole units, 120 beats a minute).
// At 28409 divisions a tick is 21 units, 17.6 us: the copy's ticks are read at 120 beats a
// minute (500000 us a beat) by a standard player, and the library plays them 2.5 parts in a
// million fast (9 ms an hour), the nearest any division up to 32767 comes.
constexpr std::uint64_t UNITS_PER_TICK = 21;
static_assert(596590 / COPY_DIVISIONS == UNITS_PER_TICK, "the player's tick at the copy's divisions");
constexpr double MICROSECONDS_PER_BEAT = 500000;   // the tempo until a tune's first tempo event

// One call of the player plays every event that has come due since the last, and the next call
// comes when the next event is due but at least 29829 units (25 ms) later. So no call meets
// more than MAX_EVENTS_PER_CALL events when any MAX_EVENTS_PER_CALL + 1 events in a row span
// more than 29829 units: CALL_SPAN ticks.
constexpr std::uint64_t CALL_SPAN = (29829 + UNITS_PER_TICK) / UNITS_PER_TICK;   // 1421 ticks, 29841 units

// The longest tune the copy writes: a day before it loops.
constexpr double LONGEST_TUNE_TICKS = 24.0 * 3600 * 1e6 / (MICROSECONDS_PER_BEAT / COPY_DIVISIONS);

// The player multiplies a delta time by the units of a tick in a `long`, 32 bits on some
// machines: a longer rest is written in steps of this many ticks (29 minutes), each ending in an
// empty text event.
constexpr std::uint64_t LONGEST_DELTA = 100000000;
static_assert(LONGEST_DELTA * UNITS_PER_TICK <= 0x7fffffff, "a delta time the player can hold in 32 bits");

// Where each tick of the player's tune falls on the copy's clock, as a standard player times it:
// a tempo (microseconds a beat, from any track) takes effect from its own tick on, until the next.
// A tempo of 0 makes its ticks take no time: its events sound at one instant, which the copy
// then spreads over as many calls of the player as they need. A tempo under a millisecond a
// beat, which the library would take as 0 units a tick and drop, counts as written.
struct TempoSpan {
    std::uint64_t tick;      // where the tempo starts, in the player's ticks
    double copy_tick;        // the same instant on the copy's clock
    double copy_ticks_each;  // copy's ticks per tick of the player's
};

static std::vector<TempoSpan> tempo_map(const std::vector<TuneEvent> &tempos, std::int32_t divisions)
{
    const double scale = double(COPY_DIVISIONS) / (double(divisions) * MICROSECONDS_PER_BEAT);
    std::vector<TempoSpan> map{{0, 0.0, MICROSECONDS_PER_BEAT * scale}};
    for (const TuneEvent &tempo : tempos) {
        const double micros = double(std::uint32_t(tempo.bytes[3]) << 16 | std::uint32_t(tempo.bytes[4]) << 8 | tempo.bytes[5]);
        const TempoSpan &last = map.back();
        const double at = last.copy_tick + double(tempo.tick - last.tick) * last.copy_ticks_each;
        if (tempo.tick == last.tick)
            map.back().copy_ticks_each = micros * scale;
        else
            map.push_back({tempo.tick, at, micros * scale});
    }
    return map;
}

static double copy_time(const std::vector<TempoSpan> &map, std::uint64_t tick)
{
    const auto after = std::upper_bound(map.begin(), map.end(), tick,
                                        [](std::uint64_t t, const TempoSpan &span) { return t < span.tick; });
    const TempoSpan &span = *(after - 1);
    return span.copy_tick + double(tick - span.tick) * span.copy_ticks_each;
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

// A delta time before an event; a longer one than LONGEST_DELTA goes in steps of empty text
// events.
static void put_gap(std::vector<unsigned char> &out, std::uint64_t gap)
{
    for (; gap > LONGEST_DELTA; gap -= LONGEST_DELTA) {
        put_number(out, LONGEST_DELTA);
        out.insert(out.end(), {0xff, 0x01, 0x00});
    }
    put_number(out, gap);
}

// One event as the copy plays it: the event, its track and its tick on the copy's clock.
struct CopiedEvent {
    const TuneEvent *event;
    int track;
    std::uint64_t tick;
};

// One track of the copy: each event with its own status byte, then one end-of-track at `end`.
// A first delta time longer than one byte follows an empty text event: the library's scan for
// the instruments a tune uses reads a track's first byte as an event.
static void write_track(std::vector<unsigned char> &out, const std::vector<CopiedEvent> &events, int track,
                        std::uint64_t end, bool empty)
{
    const std::size_t length_at = out.size();
    out.resize(out.size() + 4);
    if (!empty) {
        std::uint64_t tick = 0;
        bool first = true;
        for (const CopiedEvent &copied : events) {
            if (copied.track != track)
                continue;
            if (first && copied.tick > 127)
                out.insert(out.end(), {0x00, 0xff, 0x01, 0x00});
            put_gap(out, copied.tick - tick);
            out.insert(out.end(), copied.event->bytes, copied.event->bytes + copied.event->size);
            tick = copied.tick;
            first = false;
        }
        if (first && end > 127)
            out.insert(out.end(), {0x00, 0xff, 0x01, 0x00});
        put_gap(out, end - tick);
        out.insert(out.end(), {0xff, 0x2f, 0x00});
    }
    const std::size_t length = out.size() - length_at - 4;
    for (int k = 0; k < 4; k++)
        out[length_at + k] = static_cast<unsigned char>(length >> (24 - 8 * k));
}

// A tune: its beat divisions, then 32 tracks, each its length and its events. The copy has
// COPY_DIVISIONS and no tempo event: every event at the time a standard player gives it, so
// that the library, which applies a tempo only after the call that read it, plays the tune as
// it was meant whatever its tempos. Where more than MAX_EVENTS_PER_CALL events come within a
// call's 25 ms, the extra ones are moved into the following calls, the tune growing as long as
// its moved events need; where the end and the start of a looping tune would crowd the call that
// meets both, the start's extra events come one tick (17.6 us) later, in the next call. A tune
// that lasts 0 ticks lasts one.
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
    std::vector<std::vector<TuneEvent>> tracks(32);
    std::vector<std::uint64_t> track_ticks(32);
    std::vector<bool> empty(32);
    std::size_t count = 0;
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
        count += tracks[track].size();
        if (count > MAX_TUNE_EVENTS)
            return label + " has more than " + std::to_string(MAX_TUNE_EVENTS) + " events";
        data.at += length;
    }
    if (data.at != size)
        return broken;

    // The tempos of all tracks, in the order of their ticks, then every other event likewise;
    // at one tick, tracks in their order, as the player takes them.
    std::vector<TuneEvent> tempos;
    std::vector<CopiedEvent> events;
    events.reserve(count);
    for (int track = 0; track < 32; track++)
        for (const TuneEvent &event : tracks[track]) {
            if (event.bytes[0] == 0xff)
                tempos.push_back(event);
            else
                events.push_back({&event, track, 0});
        }
    const auto by_tick = [](const auto &a, const auto &b) { return a.tick < b.tick; };
    std::stable_sort(tempos.begin(), tempos.end(), by_tick);
    std::stable_sort(events.begin(), events.end(),
                     [](const CopiedEvent &a, const CopiedEvent &b) { return a.event->tick < b.event->tick; });
    const std::vector<TempoSpan> map = tempo_map(tempos, divisions);

    double longest = 0;
    for (int track = 0; track < 32; track++)
        longest = std::max(longest, copy_time(map, track_ticks[track]));
    if (longest > LONGEST_TUNE_TICKS)
        return label + " lasts over 24 hours before it loops";
    std::vector<std::uint64_t> track_ends(32);
    for (int track = 0; track < 32; track++)
        track_ends[track] = static_cast<std::uint64_t>(std::llround(copy_time(map, track_ticks[track])));
    std::vector<std::uint64_t> ideal(events.size());
    for (std::size_t k = 0; k < events.size(); k++)
        ideal[k] = static_cast<std::uint64_t>(std::llround(copy_time(map, events[k].event->tick)));

    // Each event at its time, or later where it would make one more than MAX_EVENTS_PER_CALL
    // within a call's span: at most that many events in any CALL_SPAN ticks. Only the first
    // `at_start` events may stay at tick 0; the others of tick 0 come one tick later. Gives
    // each track's end and the tune's.
    std::vector<std::uint64_t> ends;
    auto place = [&](std::size_t at_start) {
        ends = track_ends;
        for (std::size_t k = 0; k < events.size(); k++) {
            std::uint64_t tick = std::max<std::uint64_t>(ideal[k], k < at_start ? 0 : 1);
            if (k > 0)
                tick = std::max(tick, events[k - 1].tick);
            if (k >= MAX_EVENTS_PER_CALL)
                tick = std::max(tick, events[k - MAX_EVENTS_PER_CALL].tick + CALL_SPAN);
            events[k].tick = tick;
            ends[events[k].track] = std::max(ends[events[k].track], tick);
        }
        // A tune of 0 ticks would have the player loop for ever within one call.
        if (*std::max_element(ends.begin(), ends.end()) == 0)
            ends[0] = 1;
        return *std::max_element(ends.begin(), ends.end());
    };
    // When the tune loops, the call that meets its end restarts it and plays its tick 0 too:
    // the events of its last call's span (after tick 0) and those of tick 0 count together.
    auto seam_events = [&](std::uint64_t end) {
        std::size_t count = 0;
        for (const CopiedEvent &event : events)
            count += event.tick == 0 || event.tick + CALL_SPAN > end;
        return count;
    };
    std::uint64_t end = place(events.size());
    std::size_t seam = seam_events(end);
    if (seam > MAX_EVENTS_PER_CALL) {
        // As many at tick 0 as the seam leaves room for; with none there, none crowd it.
        const std::size_t at_start = std::count_if(events.begin(), events.end(),
                                                   [](const CopiedEvent &e) { return e.tick == 0; });
        end = place(at_start - (seam - MAX_EVENTS_PER_CALL));
        if (seam_events(end) > MAX_EVENTS_PER_CALL)
            place(0);
    }
    for (int track = 0; track < 32; track++)
        empty[track] = empty[track] && ends[track] == 0;

    copy.clear();
    copy.push_back(static_cast<unsigned char>(COPY_DIVISIONS >> 8));
    copy.push_back(static_cast<unsigned char>(COPY_DIVISIONS));
    for (int track = 0; track < 32; track++)
        write_track(copy, events, track, ends[track], empty[track]);
    return "";
}

// player_test.cpp -- the game's copies of tunes played through the library's own music player,
// stepped call by call with no display or sound card (the fuzzers' timer and mixing driver, on
// Debian's library): no call meets more than 512 events whatever a tune's tempos, and the game's
// own tunes play note for note as the library played them before.
#include <gtest/gtest.h>
#include <allegro.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "datafile_bytes.h"
#include "datafile/datafile.h"
#include "fuzz_library.h"

namespace {

class Player : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        start_library();
        if (!start_synthesiser(BUILD_DIR "/patches.dat"))
            std::abort();
    }
};

// `file` loaded by the library, its tune `object` played for `calls` calls of the player.
std::vector<PlayedEvent> play_object(const Bytes &file, int object, int calls)
{
    DATAFILE *loaded = load_datafile(write_memory_file("zumbla.dat", file.data(), file.size()).c_str());
    if (!loaded)
        return {};
    std::vector<PlayedEvent> played = play_tune(static_cast<MIDI *>(loaded[object].dat), calls);
    unload_datafile(loaded);
    return played;
}

// The game's copy of a file whose title tune is `tune`, its title tune played.
std::vector<PlayedEvent> play_copy(const Bytes &tune, int calls)
{
    std::vector<Object> objects = valid_objects();
    objects[MUSIC_TITLE].data = tune;
    Bytes copy;
    const Bytes bytes = datafile_bytes(objects);
    EXPECT_EQ(copy_datafile(bytes.data(), bytes.size(), copy), "");
    return play_object(copy, MUSIC_TITLE, calls);
}

void put_delta(Bytes &out, unsigned ticks)
{
    Bytes delta;
    for (unsigned v = ticks; v > 0 || delta.empty(); v >>= 7)
        delta.insert(delta.begin(), static_cast<unsigned char>((v & 0x7f) | (delta.empty() ? 0 : 0x80)));
    out.insert(out.end(), delta.begin(), delta.end());
}

void put_tempo(Bytes &out, unsigned delta, unsigned micros)
{
    put_delta(out, delta);
    out.insert(out.end(), {0xff, 0x51, 0x03, static_cast<unsigned char>(micros >> 16),
                           static_cast<unsigned char>(micros >> 8), static_cast<unsigned char>(micros)});
}

// `notes` note-ons and note-offs in turn, `apart` ticks apart, then the end a beat later.
void put_notes(Bytes &out, int notes, unsigned apart, int divisions)
{
    for (int k = 0; k < notes; k++) {
        put_delta(out, apart);
        out.insert(out.end(), {static_cast<unsigned char>(k % 2 ? 0x80 : 0x90), 0x3c, 0x40});
    }
    put_delta(out, static_cast<unsigned>(divisions));
    out.insert(out.end(), {0xff, 0x2f, 0x00});
}

// A tempo sandwich, as the fuzzers found them: `first` microseconds a beat at tick 0, `then`
// one tick later, then notes a tick apart.
Bytes sandwich(int divisions, unsigned first, unsigned then, int notes)
{
    Bytes events;
    put_tempo(events, 0, first);
    put_tempo(events, 1, then);
    put_notes(events, notes, 1, divisions);
    return tune_with_track(events, divisions);
}

// A sequencer's set-up at tick 0 on all 16 channels: 16 controllers, a program and a bend on
// each (288 events), then a note on each a beat later.
Bytes setup_burst()
{
    Bytes events;
    for (unsigned char channel = 0; channel < 16; channel++) {
        for (unsigned char controller : {0, 1, 6, 7, 10, 11, 32, 64, 91, 93, 98, 99, 100, 101, 121, 38}) {
            events.insert(events.end(), {0x00, static_cast<unsigned char>(0xb0 | channel), controller,
                                         static_cast<unsigned char>(controller == 7 ? 100 : 0)});
        }
        events.insert(events.end(), {0x00, static_cast<unsigned char>(0xc0 | channel), channel});
        events.insert(events.end(), {0x00, static_cast<unsigned char>(0xe0 | channel), 0x00, 0x40});
    }
    for (unsigned char channel = 0; channel < 16; channel++)
        events.insert(events.end(), {static_cast<unsigned char>(channel ? 0x00 : 0x60),
                                     static_cast<unsigned char>(0x90 | channel), 0x3c, 0x40});
    events.insert(events.end(), {0x60, 0xff, 0x2f, 0x00});
    return tune_with_track(events);
}

// `notes` notes at tick 0 and as many note-offs at the end, a beat later, where the tune loops.
Bytes crowded_seam(int notes)
{
    Bytes events;
    for (int k = 0; k < notes; k++)
        events.insert(events.end(), {0x00, 0x90, static_cast<unsigned char>(0x20 + k % 64), 0x40});
    for (int k = 0; k < notes; k++)
        events.insert(events.end(), {static_cast<unsigned char>(k ? 0x00 : 0x60), 0x80,
                                     static_cast<unsigned char>(0x20 + k % 64), 0x40});
    events.insert(events.end(), {0x00, 0xff, 0x2f, 0x00});
    return tune_with_track(events);
}

// 32 tracks of `notes` notes each at one instant.
Bytes all_tracks_at_once(int notes)
{
    Bytes tune;
    put16(tune, 96);
    const Bytes track = notes_at_once(notes);
    for (int k = 0; k < 32; k++) {
        put32(tune, static_cast<std::uint32_t>(track.size()));
        tune.insert(tune.end(), track.begin(), track.end());
    }
    return tune;
}

long calls_met(const std::vector<PlayedEvent> &played)
{
    long calls = 0;
    for (std::size_t k = 0; k < played.size(); k++)
        calls += k == 0 || played[k].call != played[k - 1].call;
    return calls;
}

}

// The library's player applies a tempo only after the call that read it, so each of these once
// met thousands of events in one call; the copy times them as written, and spreads what crowds
// a call's 25 ms over the following calls.
TEST_F(Player, no_call_meets_more_than_512_events_whatever_the_tempos)
{
    Bytes one_tick = notes_at_once(300);
    one_tick[one_tick.size() - 4] = 0x01;
    Bytes zero_tempo;
    put_tempo(zero_tempo, 0, 0);
    put_notes(zero_tempo, 3000, 1, 96);
    const struct { const char *what; Bytes tune; int calls; std::size_t busiest; } CASES[] = {
        // The slow tempo holds from its own tick: 174.8 ms a tick, one note to a call.
        {"fast then slow, 96 divisions",    sandwich(96, 1, 0xffffff, 65000), 300, 1},
        // At 1193 divisions, 14.1 ms a tick: two notes in some calls.
        {"fast then slow, 1193 divisions",  sandwich(1193, 1, 0xffffff, 65000), 300, 2},
        // 1 us a beat: under a millisecond, which the library takes as 0 and would drop.
        {"slow then fast, 96 divisions",    sandwich(96, 0xffffff, 1, 65000), 300, 512},
        {"slow then fast, 1193 divisions",  sandwich(1193, 0xffffff, 1, 65000), 300, 512},
        {"a tempo of 0",                    tune_with_track(zero_tempo), 40, 512},
        {"4000 notes at one instant",       tune_with_track(notes_at_once(4000)), 40, 512},
        {"32 tracks of 200 notes at one instant", all_tracks_at_once(200), 40, 512},
        {"a set-up burst of 16 channels",   setup_burst(), 200, 288},
        {"500 notes on each side of the loop's seam", crowded_seam(500), 200, 512},
        {"300 notes in a tune of one tick", tune_with_track(one_tick), 40, 300},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        const std::vector<PlayedEvent> played = play_copy(t.tune, t.calls);
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(busiest_call(played), t.busiest);
    }
}

// Spread events come in the calls right after, in their order: 4000 notes at one instant take
// 8 calls in a row, 512 a call (the last 416), each call 25 ms after the last; a set-up burst
// comes whole in the player's first call, which covers the tune's first instant.
TEST_F(Player, crowded_events_come_in_the_next_calls_in_order)
{
    const std::vector<PlayedEvent> notes = play_copy(tune_with_track(notes_at_once(4000)), 8);
    ASSERT_EQ(notes.size(), 4000u);
    EXPECT_EQ(calls_met(notes), 8);
    EXPECT_EQ(notes.back().call - notes.front().call, 7);
    for (std::size_t k = 0; k < notes.size(); k++)
        ASSERT_EQ(notes[k].data1, static_cast<int>(0x20 + k % 64)) << k;
    // The last 7 calls of 25 ms after the first: 0.18 s late at most.
    EXPECT_EQ(notes.front().time, 0);
    EXPECT_LE(notes.back().time, 7 * 29841);

    const std::vector<PlayedEvent> burst = play_copy(setup_burst(), 1);
    EXPECT_EQ(burst.size(), 288u);
    EXPECT_EQ(calls_met(burst), 1);
}

// The game's own tunes, copied, play the same events in the same order on each channel as the
// library plays the tunes of zumbla.dat itself, each within a call (25 ms) of its time there,
// less the library's own drift: it takes a tempo in whole milliseconds and 1193 units to the
// millisecond, up to 0.25% fast, where the copy keeps the tempo as written.
TEST_F(Player, the_games_tunes_play_note_for_note)
{
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    Bytes copy;
    ASSERT_EQ(copy_datafile(built.data(), built.size(), copy), "");
    for (const int tune : {MUSIC_TITLE, MUSIC_GAME, MUSIC_GAMEOVER}) {
        SCOPED_TRACE(tune);
        // The first 19 s, before any of the tunes loops (they last 20 s and more).
        const std::vector<PlayedEvent> before = play_object(built, tune, 900);
        const std::vector<PlayedEvent> after = play_object(copy, tune, 900);
        const long until = 19 * 1193181;
        ASSERT_GT(std::min(before.back().time, after.back().time), until + 1193181 / 2);
        std::map<int, std::vector<PlayedEvent>> channels_before, channels_after;
        for (const PlayedEvent &e : before)
            if (e.time < until)
                channels_before[e.status & 0x0f].push_back(e);
        for (const PlayedEvent &e : after)
            if (e.time < until + 1193181 / 2)
                channels_after[e.status & 0x0f].push_back(e);
        ASSERT_GE(channels_before.size(), 3u);
        for (const auto &[channel, events] : channels_before) {
            SCOPED_TRACE(channel);
            const std::vector<PlayedEvent> &played = channels_after[channel];
            ASSERT_GE(played.size(), events.size());
            for (std::size_t k = 0; k < events.size(); k++) {
                SCOPED_TRACE(k);
                ASSERT_EQ(played[k].status, events[k].status);
                ASSERT_EQ(played[k].data1, events[k].data1);
                // A program change or channel pressure has one data byte: the player passes on
                // whatever byte follows it as the second.
                const int kind = events[k].status & 0xf0;
                if (kind != 0xc0 && kind != 0xd0) {
                    ASSERT_EQ(played[k].data2, events[k].data2);
                }
                const double drift = 0.0025 * double(played[k].time);
                ASSERT_LE(std::abs(double(played[k].time - events[k].time)), 29841 + drift);
            }
        }
    }
}

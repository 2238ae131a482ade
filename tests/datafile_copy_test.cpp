// datafile_copy_test.cpp -- the copy the library loads instead of the player's file: the game's
// objects only, each with its plain name and nothing else, tunes written afresh from their events,
// the instrument index written from its entries, whatever shape the player's file had; and the
// tunes whose work per call of the music player would be unbounded, refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile_bytes.h"
#include "datafile/datafile.h"
#include "datafile/formats.h"
#include "datafile/gf1.h"

namespace {

// The names the copy gives zumbla.dat's objects, in file order.
const char *const GAME_NAMES[25] = {
    "BLOCK_O", "NEXT_O", "SND_LAND", "PANEL_LEFT", "GAMEOVER_BMP", "BLOCK_T", "NEXT_T", "MUSIC_GAME", "MUSIC_TITLE",
    "BLOCK_Z", "NEXT_Z", "BLOCK_J", "NEXT_J", "MUSIC_GAMEOVER", "GAME_PAL", "MOUSE_BMP", "BLOCK_S", "NEXT_S",
    "BLOCK_I", "NEXT_I", "TITLE_BMP", "PANEL_BOTTOM", "PANEL_RIGHT", "BLOCK_L", "NEXT_L"};

// A tune as the copy writes it: at 28409 ticks a beat and 120 beats a minute, with no tempo.
Bytes copied_tune(const Bytes &events)
{
    return tune_with_track(events, 28409);
}

// The objects as the copy writes them: each with its constant's name, the tunes written afresh
// (valid objects' tune: its note at the start, its end half a second later), and the pictures
// (all grey 0x40 at 24 bits in the minimal file) at 15 bits, each pixel the 5-6-5 word 0x4208,
// low byte first.
std::vector<Object> as_in_copy(std::vector<Object> objects)
{
    for (std::size_t n = 0; n < objects.size(); n++) {
        objects[n].name = GAME_NAMES[n];
        if (objects[n].kind == kind("MIDI"))
            objects[n].data = copied_tune({0x00, 0x90, 0x3c, 0x40, 0x81, 0xdd, 0x79, 0x80, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00});
        if (objects[n].kind != kind("BMP "))
            continue;
        Bytes picture{0x00, 0x0f};
        picture.insert(picture.end(), objects[n].data.begin() + 2, objects[n].data.begin() + 6);
        for (std::size_t k = 6; k < objects[n].data.size(); k += 3)
            picture.insert(picture.end(), {0x08, 0x42});
        objects[n].data = picture;
    }
    return objects;
}

// The same objects with `count` empty properties of kind `id` before object 0's NAME.
Bytes with_properties(const std::vector<Object> &objects, std::size_t count, const char (&id)[5])
{
    Bytes bytes = datafile_bytes(objects);
    Bytes flood;
    for (std::size_t k = 0; k < count; k++) {
        put32(flood, kind("prop"));
        put32(flood, kind(id));
        put32(flood, 0);
    }
    bytes.insert(bytes.begin() + 12, flood.begin(), flood.end());
    return bytes;
}

Bytes copied(const Bytes &bytes)
{
    Bytes copy;
    const std::string problem = copy_datafile(bytes.data(), bytes.size(), copy);
    EXPECT_EQ(problem, "");
    return copy;
}

}

TEST(datafile_copy, holds_the_games_objects_by_their_plain_names_alone)
{
    const std::vector<Object> good = valid_objects();
    const Bytes expected = datafile_bytes(as_in_copy(good));

    std::vector<Object> extra = good;
    extra.push_back({0xffffffffu, Bytes(16, 0)});   // a kind the library has no loader for
    std::vector<Object> odd_names = good;
    odd_names[MUSIC_GAME].name = "default_cfg\x80";
    odd_names[BLOCK_O].name = std::string(20000, 'n');
    odd_names[NEXT_O].name = "\xc1\xa4" "EXT_O";
    const struct { const char *what; Bytes bytes; } CASES[] = {
        {"the minimal file",               datafile_bytes(good)},
        {"an object of kind ff ff ff ff after the game's", datafile_bytes(extra)},
        {"names the library would decode otherwise", datafile_bytes(odd_names)},
        {"300000 empty properties",        with_properties(good, 300000, "XXXX")},
        {"a thousand names on one object", with_properties(good, 1000, "NAME")},
        {"packed object by object",        datafile_with_packed_objects(good)},
        {"packed as a whole",              packed_datafile(datafile_bytes(extra))},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(copied(t.bytes), expected);
    }
    // The copy is in its fixed form: copied again, it is the same.
    EXPECT_EQ(copied(expected), expected);
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    const Bytes copy = copied(built);
    EXPECT_EQ(copied(copy), copy);
}

// Tunes are written from their events: each with its own status byte, only channel messages,
// one end-of-track; the ticks of the events left out are kept. These are at
// the copy's own 28409 divisions, where a tick stays a tick.
TEST(datafile_copy, tunes_are_written_afresh_from_their_events)
{
    const struct { const char *what; Bytes events, copy; } CASES[] = {
        {"running status spelt out",
         {0x00, 0x90, 0x3c, 0x40, 0x60, 0x3c, 0x00, 0x00, 0xff, 0x2f, 0x00},
         {0x00, 0x90, 0x3c, 0x40, 0x60, 0x90, 0x3c, 0x00, 0x00, 0xff, 0x2f, 0x00}},
        {"text and system exclusive left out, their time kept",
         {0x01, 0xff, 0x01, 0x02, 'h', 'i', 0x10, 0xf0, 0x01, 0xf7, 0x50, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00},
         {0x61, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00}},
        // A beat of a second, twice the beat the copy is written at: 96 ticks are 192 of the copy's.
        // The player reads a track's first delta time apart: one over a byte follows an empty text.
        {"a tempo left out, its ticks taken into the times",
         {0x00, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40, 0x60, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00},
         {0x00, 0xff, 0x01, 0x00, 0x81, 0x40, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00}},
        {"a first delta of two bytes after the text left out",
         {0x00, 0xff, 0x01, 0x00, 0x81, 0x00, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00},
         {0x00, 0xff, 0x01, 0x00, 0x81, 0x00, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00}},
        {"only the end", {0x60, 0xff, 0x2f, 0x00}, {0x60, 0xff, 0x2f, 0x00}},
        // The player would loop a tune of 0 ticks for ever within one call.
        {"a tune of 0 ticks lasts one", {0x00, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00},
         {0x00, 0x90, 0x3c, 0x40, 0x01, 0xff, 0x2f, 0x00}},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        std::vector<Object> objects = valid_objects();
        objects[MUSIC_GAME].data = tune_with_track(t.events, 28409);
        std::vector<Object> expected = as_in_copy(valid_objects());
        expected[MUSIC_GAME].data = copied_tune(t.copy);
        EXPECT_EQ(copied(datafile_bytes(objects)), datafile_bytes(expected));
    }
    // With no track at all, track 0 holds the tick.
    std::vector<Object> objects = valid_objects();
    objects[MUSIC_GAME].data = tune_with_track({});
    std::vector<Object> expected = as_in_copy(valid_objects());
    expected[MUSIC_GAME].data = copied_tune({0x01, 0xff, 0x2f, 0x00});
    EXPECT_EQ(copied(datafile_bytes(objects)), datafile_bytes(expected));
}

// Every tempo trick plays as a standard player times it, and no call of the music player meets
// more than 512 events (player_test.cpp plays these through the library): the copy refuses only
// the tunes it cannot write, over 65536 events or a day long.
TEST(datafile_copy, tunes_are_refused_only_when_they_cannot_be_written)
{
    auto spread_notes = [](int notes) {
        Bytes events;
        for (int k = 0; k < notes; k++)
            events.insert(events.end(), {0x60, 0x90, 0x3c, 0x40});
        events.insert(events.end(), {0x60, 0xff, 0x2f, 0x00});
        return events;
    };
    // The slowest tempo, 16.78 s a beat of 1 division, then a rest of `beats`.
    auto rest_of = [](unsigned beats) {
        Bytes events{0x00, 0xff, 0x51, 0x03, 0xff, 0xff, 0xff};
        Bytes delta;
        for (unsigned v = beats; v > 0 || delta.empty(); v >>= 7)
            delta.insert(delta.begin(), static_cast<unsigned char>((v & 0x7f) | (delta.empty() ? 0 : 0x80)));
        events.insert(events.end(), delta.begin(), delta.end());
        events.insert(events.end(), {0xff, 0x2f, 0x00});
        return tune_with_track(events, 1);
    };
    const std::string label = "object 7 (MUSIC_GAME)";
    const struct { const char *what; Bytes tune; std::string problem; } CASES[] = {
        {"4000 notes at one instant",   tune_with_track(notes_at_once(4000)), ""},
        {"200000 notes at one instant", tune_with_track(notes_at_once(200000)), label + ": track 0 has more than 65536 events"},
        {"65536 notes apart",           tune_with_track(spread_notes(65536)), ""},
        {"65537 notes apart",           tune_with_track(spread_notes(65537)), label + ": track 0 has more than 65536 events"},
        {"one tick of 5.2 ms",          tune_with_track({0x00, 0x90, 0x3c, 0x40, 0x01, 0xff, 0x2f, 0x00}), ""},
        {"a rest of 23 hours",          rest_of(4935), ""},
        {"a rest of a day and 3 s",     rest_of(5150), label + " lasts over 24 hours before it loops"},
        {"the longest rest, 142 years", rest_of(0x0fffffff), label + " lasts over 24 hours before it loops"},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        std::vector<Object> objects = valid_objects();
        objects[MUSIC_GAME].data = t.tune;
        EXPECT_EQ(check_datafile(datafile_bytes(objects)), t.problem);
    }
    // Events count across tracks.
    std::vector<Object> objects = valid_objects();
    Bytes tune;
    put16(tune, 96);
    const Bytes track = spread_notes(2049);
    for (int k = 0; k < 32; k++) {
        put32(tune, static_cast<std::uint32_t>(track.size()));
        tune.insert(tune.end(), track.begin(), track.end());
    }
    objects[MUSIC_GAME].data = tune;
    EXPECT_EQ(check_datafile(datafile_bytes(objects)), label + " has more than 65536 events");
}

// The instrument set's copy holds the one index written from its entries, then the patches it
// uses, named p0, p1 and on. Objects whose names the library would have decoded as its
// index ("default_cfg" then a lone 0x80, an overlong "d", a "DEFAULT_CFG" cut by an overlong
// zero) are plain data to the game, left out of the copy with their out-of-table entries.
TEST(patch_set_copy, holds_the_used_patches_and_an_index_written_afresh)
{
    Object patch{kind("PAT "), Bytes(GF1_FIRST_SOUND + GF1_SOUND_HEADER, 0), "piano"};
    const char *magic = "GF1PATCH110\0ID#000002";
    std::copy(magic, magic + 22, patch.data.begin());
    patch.data[GF1_LAYER_SOUNDS] = 1;
    const std::size_t sound = GF1_FIRST_SOUND;
    for (const auto &f : {std::pair<std::size_t, std::uint32_t>{GF1_SOUND_LENGTH, 100}, {GF1_SOUND_LOOP_START, 0},
                          {GF1_SOUND_LOOP_END, 100}, {GF1_SOUND_ROOT_FREQUENCY, 261626}})
        gf1_set(patch.data.data(), sound + f.first, f.second);
    patch.data.resize(patch.data.size() + 100, 0x80);
    Object unused = patch;
    unused.name = "organ";
    Object drum = patch;
    drum.name = "kick";

    auto data = [](const std::string &name, const std::string &text) {
        return Object{kind("DATA"), Bytes(text.begin(), text.end()), name};
    };
    const std::string flood = "1000 begin_multipatch\n0 piano\n";
    const std::vector<Object> set = {
        data("default_cfg\x80", flood), data("\xc1\xa4" "efault_cfg", flood), data("DEFAULT_CFG\xc0\x80junk", flood),
        unused, patch, {0xffffffffu, Bytes(8, 0), "x"}, drum,
        data("Default_Cfg", "# a set\n1 PIANO\n2 piano\n10 violin\n36 begin_multipatch\n0 kick\n127 piano\nend_multipatch\n"),
        data("default_cfg", "1 organ\n")};

    Bytes copy;
    ASSERT_EQ(copy_patch_set(datafile_bytes(set).data(), datafile_bytes(set).size(), copy), "");
    // Written afresh, with the sound's 100 bytes in the headers' data sizes.
    Bytes written = patch.data;
    for (const std::size_t field : {GF1_PATCH_DATA_SIZE, GF1_INSTRUMENT_DATA_SIZE, GF1_LAYER_DATA_SIZE})
        written[field] = 100;
    const std::vector<Object> expected = {
        data("default_cfg", "1 p0\n2 p0\n36 p1\n129 begin_multipatch\n34 p0\nend_multipatch\n"),
        {kind("PAT "), written, "p0"}, {kind("PAT "), written, "p1"}};
    EXPECT_EQ(copy, datafile_bytes(expected));

    Bytes again;
    EXPECT_EQ(copy_patch_set(copy.data(), copy.size(), again), "");
    EXPECT_EQ(again, copy);
}

namespace {

// Sample values counted from `first` to `last`, up or down, each as `unit` bytes: the value,
// then in a 16-bit sound 0x40 more, so that a sample's two bytes swapped would show.
Bytes counting(int first, int last, int unit = 1)
{
    Bytes out;
    for (int k = first;; k += first < last ? 1 : -1) {
        out.push_back(static_cast<unsigned char>(k));
        if (unit == 2)
            out.push_back(static_cast<unsigned char>(0x40 + k));
        if (k == last)
            return out;
    }
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A GF1 patch of one sound as pat2dat stores it: `data` with the mode bits (1: 16-bit, 4:
// looped, 8: ping-pong, 32: sustained) and its loop over [start, end) in bytes; the patch's,
// the instrument's and the layer's data sizes (at 89, 147 and 194) are the data's length.
Object one_sound_patch(const std::string &name, const Bytes &data, unsigned char mode, std::uint32_t start,
                       std::uint32_t end)
{
    Object patch{kind("PAT "), Bytes(GF1_FIRST_SOUND + GF1_SOUND_HEADER, 0), name};
    const char *magic = "GF1PATCH110\0ID#000002";
    std::copy(magic, magic + 22, patch.data.begin());
    patch.data[GF1_LAYER_SOUNDS] = 1;
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    const std::size_t sound = GF1_FIRST_SOUND;
    const struct { std::size_t at; std::uint32_t value; } fields[] = {
        {GF1_PATCH_DATA_SIZE, size}, {GF1_INSTRUMENT_DATA_SIZE, size}, {GF1_LAYER_DATA_SIZE, size},
        {sound + GF1_SOUND_LENGTH, size}, {sound + GF1_SOUND_LOOP_START, start}, {sound + GF1_SOUND_LOOP_END, end},
        {sound + GF1_SOUND_ROOT_FREQUENCY, 261626}};
    for (const auto &f : fields)
        gf1_set(patch.data.data(), f.at, f.value);
    patch.data[sound + GF1_SOUND_MODE] = mode;
    patch.data.insert(patch.data.end(), data.begin(), data.end());
    return patch;
}

}

// A set made with pat2dat from stock patches may hold ping-pong loops, which the library's mixer
// plays past their ends. The copy holds each unrolled into a forward loop: the loop forward,
// then back without its two end samples; the sound's length, loop end and the headers' data
// sizes grow by what was added, and the loop bit stands in for the ping-pong bit.
TEST(patch_set_copy, holds_ping_pong_loops_unrolled_into_forward_ones)
{
    // 8-bit: 48 samples valued 0 to 47, looped over samples 4 to 39, the loop bit unset.
    const Object piano = one_sound_patch("piano", counting(0, 47), 8 | 32, 4, 40);
    // 16-bit: 40 samples, looped over samples 2 to 35 (bytes 4 to 72).
    const Object organ = one_sound_patch("organ", counting(0, 39, 2), 1 | 4 | 8, 4, 72);
    const std::string text = "1 piano\n2 organ\n";
    const std::vector<Object> set = {{kind("DATA"), Bytes(text.begin(), text.end()), "default_cfg"}, piano, organ};

    Bytes copy;
    ASSERT_EQ(copy_patch_set(datafile_bytes(set).data(), datafile_bytes(set).size(), copy), "");
    const std::string index = "1 p0\n2 p1\n129 begin_multipatch\nend_multipatch\n";
    const std::vector<Object> expected = {
        {kind("DATA"), Bytes(index.begin(), index.end()), "default_cfg"},
        // 48 + 34 = 82 bytes, the loop over [4, 74): 70 samples.
        one_sound_patch("p0", joined({counting(0, 39), counting(38, 5), counting(40, 47)}), 4 | 32, 4, 74),
        // 80 + 64 = 144 bytes, the loop over bytes [4, 136): 66 samples.
        one_sound_patch("p1", joined({counting(0, 35, 2), counting(34, 3, 2), counting(36, 39, 2)}), 1 | 4, 4, 136)};
    EXPECT_EQ(copy, datafile_bytes(expected));

    Bytes again;
    EXPECT_EQ(copy_patch_set(copy.data(), copy.size(), again), "");
    EXPECT_EQ(again, copy);
}

// An index in the library's text format beside its patch files: each patch is found in the
// index's folder (".pat" added to a name without an extension, a name from '/' taken as it is),
// entries whose names differ only in case, or that lead to one file, share one read, and the
// copy is what a patches.dat of the same patches gets, ping-pong loops unrolled.
TEST(patch_files_copy, an_index_and_its_patch_files_copy_as_a_patches_dat)
{
    const std::string dir = testing::TempDir() + "brikovane-test-index-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/kit.pat").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe.pat").c_str(), 0600), 0);
    // 100 samples looped over 10 to 89; and the 16-bit ping-pong organ of the test above.
    const Object piano = one_sound_patch("piano", counting(0, 99), 4, 10, 90);
    const Object organ = one_sound_patch("organ", counting(0, 39, 2), 1 | 4 | 8, 4, 72);
    write_bytes(dir + "/piano.pat", piano.data);
    write_bytes(dir + "/sub/organ.pat", organ.data);
    write_bytes(dir + "/damaged.pat", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 't', 'c', 'h'});
    InstrumentRules rules;
    rules.mixing_rate = 44100;
    std::string left_out;
    auto copy_of = [&](const std::string &text, Bytes &copy) {
        write_bytes(dir + "/default.cfg", Bytes(text.begin(), text.end()));
        return copy_patch_files(dir + "/default.cfg", rules, copy, left_out);
    };

    Bytes copy;
    ASSERT_EQ(copy_of("# two patches\n1 piano\n2 sub/organ.pat\n3 PIANO\n129 begin_multipatch\n35 " + dir +
                      "/piano.pat\nend_multipatch\n", copy), "");
    // The drum's path leads to the piano's file: read once, and shared.
    const std::string index = "1 p0\n2 p1\n3 p0\n129 begin_multipatch\n35 p0\nend_multipatch\n";
    const std::vector<Object> expected = {
        {kind("DATA"), Bytes(index.begin(), index.end()), "default_cfg"},
        {kind("PAT "), piano.data, "p0"},
        one_sound_patch("p1", joined({counting(0, 35, 2), counting(34, 3, 2), counting(36, 39, 2)}), 1 | 4, 4, 136)};
    EXPECT_EQ(copy, datafile_bytes(expected));
    Bytes again;
    EXPECT_EQ(copy_patch_set(copy.data(), copy.size(), again), "");
    EXPECT_EQ(again, copy);

    // A patch that cannot be read or played is left out, its instrument silent, and the index
    // says so in one line; an index of no patch that plays has no copy.
    const struct { const char *what; std::string text, problem, left_out; } CASES[] = {
        {"a patch file missing",        "1 piano\n2 flute\n", "",
                                        "patch " + dir + "/flute.pat cannot be read (No such file or directory); left out, its "
                                        "instrument stays silent"},
        {"an extension kept",           "1 piano\n2 piano.wav\n", "",
                                        "patch " + dir + "/piano.wav cannot be read (No such file or directory); left out, its "
                                        "instrument stays silent"},
        {"a FIFO, a folder and a damaged patch", "1 pipe\n2 kit\n3 damaged\n4 piano\n", "",
                                        "patch " + dir + "/pipe.pat cannot be read (not a regular file); left out with 2 more "
                                        "patches, their instruments stay silent"},
        {"a patch inside a datafile",   "1 set.dat#piano\n2 piano\n", "",
                                        "names the patch set.dat#piano, inside a datafile, which the game does not read; left "
                                        "out, its instrument stays silent"},
        {"only a damaged patch",        "1 damaged\n", "patch " + dir + "/damaged.pat is not a patch", ""},
        {"no patches",                  "# none\n129 begin_multipatch\nend_multipatch\n", "names no patches", ""},
        {"drums past the table",        "257 begin_multipatch\n35 piano\n",
                                        "index line 2 puts drum key 35 at entry 291; the synthesiser has entries 0 to 255", ""},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(copy_of(t.text, copy), t.problem);
        EXPECT_EQ(left_out, t.left_out);
        EXPECT_EQ(copy.empty(), !t.problem.empty());
    }
    EXPECT_EQ(copy_patch_files(dir + "/missing.cfg", rules, copy, left_out), "cannot be read (No such file or directory)");

    for (const char *name : {"/default.cfg", "/piano.pat", "/sub/organ.pat", "/damaged.pat", "/pipe.pat"})
        std::remove((dir + name).c_str());
    for (const char *name : {"/sub", "/kit.pat", ""})
        rmdir((dir + name).c_str());
}

namespace {

Object index_object(const std::string &text, const std::string &name = "default_cfg")
{
    return {kind("DATA"), Bytes(text.begin(), text.end()), name};
}

// The copy of a set at the mixer's `rate`, the patches it leaves out in `left_out`.
std::string copy_at(int rate, const std::vector<Object> &set, Bytes &copy, std::string &left_out)
{
    InstrumentRules rules;
    rules.mixing_rate = rate;
    const Bytes bytes = datafile_bytes(set);
    return copy_patch_set(bytes.data(), bytes.size(), rules, copy, left_out);
}

Bytes repeated(const Bytes &part, int times)
{
    Bytes out;
    for (int k = 0; k < times; k++)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

}

// The mixer steps through a sound once per sample it writes, by up to (2^19 - 2) Hz over its own
// rate, and wraps a loop once a step: a loop must hold one step, 12 samples at 44,100 Hz and 66 at
// 8,000 Hz. The copy repeats a shorter loop whole until it does, ping-pong loops once unrolled.
TEST(patch_set_copy, loops_too_short_for_the_mixers_rate_are_repeated)
{
    const struct { int rate; int loop; int unit; unsigned char mode; int times; } CASES[] = {
        // rate   loop unit  mode       times repeated
        {44100,  12, 1, 4,          1},   // 11.9 samples a step
        {44100,  11, 1, 4,          2},
        {44100,   4, 1, 4 | 32,     3},
        {44100,  11, 2, 1 | 4,      2},   // 16-bit: samples, not bytes
        {48000,  11, 1, 4,          1},   // 10.9 a step
        {48000,  10, 1, 4,          2},
        {22050,  23, 1, 4,          2},   // 23.8 a step
        {11025,  48, 1, 4,          1},   // 47.6 a step
        {11025,  47, 1, 4,          2},
        {8000,   66, 1, 4,          1},   // 65.5 a step
        {8000,   65, 1, 4,          2},
        {8000,   33, 1, 4,          2},
        {8000,    1, 1, 4,          66},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(testing::Message() << t.rate << " Hz, a loop of " << t.loop << " samples of " << t.unit << " bytes");
        // 4 samples, the loop, then 4 more.
        const Bytes head = counting(0, 3, t.unit), loop = counting(4, 3 + t.loop, t.unit),
                    tail = counting(4 + t.loop, 7 + t.loop, t.unit);
        const std::uint32_t start = 4 * t.unit, end = (4 + t.loop) * t.unit;
        const Object patch = one_sound_patch("piano", joined({head, loop, tail}), t.mode, start, end);
        Bytes copy;
        std::string left_out;
        ASSERT_EQ(copy_at(t.rate, {index_object("1 piano\n"), patch}, copy, left_out), "");
        EXPECT_EQ(left_out, "");
        const std::uint32_t grown = end + static_cast<std::uint32_t>((t.times - 1) * t.loop * t.unit);
        EXPECT_EQ(copy, datafile_bytes({index_object("1 p0\n129 begin_multipatch\nend_multipatch\n"),
                                        one_sound_patch("p0", joined({head, repeated(loop, t.times), tail}), t.mode,
                                                        start, grown)}));
    }
}

// A ping-pong loop of 4 samples unrolls to 6 (forward, then back without its ends), too short
// at 44,100 Hz: the unrolled loop is repeated.
TEST(patch_set_copy, a_short_ping_pong_loop_is_unrolled_then_repeated)
{
    const Object patch = one_sound_patch("piano", counting(0, 11), 8 | 32, 4, 8);
    Bytes copy;
    std::string left_out;
    ASSERT_EQ(copy_at(44100, {index_object("1 piano\n"), patch}, copy, left_out), "");
    const Bytes unrolled = joined({counting(4, 7), counting(6, 5)});
    EXPECT_EQ(copy, datafile_bytes({index_object("1 p0\n129 begin_multipatch\nend_multipatch\n"),
                                    one_sound_patch("p0", joined({counting(0, 3), repeated(unrolled, 2), counting(8, 11)}),
                                                    4 | 32, 4, 16)}));
}

// The check of a set measures each patch's copy without writing it: the size it measures is
// the copy's, and what it finds wrong is what the copy finds, for loops kept, unrolled and
// repeated and for a patch that cannot play.
TEST(patch_set_copy, a_measured_patch_is_the_size_of_its_copy)
{
    Object damaged = one_sound_patch("damaged", counting(0, 47), 4, 4, 40);
    damaged.data.pop_back();
    const struct { const char *what; Object patch; std::uint32_t shortest; } CASES[] = {
        {"no loop", one_sound_patch("a", counting(0, 47), 0, 0, 0), 12},
        {"a forward loop long enough", one_sound_patch("a", counting(0, 47), 4, 4, 40), 12},
        {"a forward loop too short", one_sound_patch("a", counting(0, 47), 4, 4, 7), 66},
        {"a 16-bit ping-pong loop", one_sound_patch("a", counting(0, 39, 2), 1 | 4 | 8, 4, 72), 12},
        {"a short ping-pong loop", one_sound_patch("a", counting(0, 11), 8 | 32, 4, 8), 12},
        {"a ping-pong loop of two samples", one_sound_patch("a", counting(0, 11), 8, 4, 6), 66},
        {"a damaged patch", damaged, 12},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        Bytes copy;
        std::size_t measured = 12345;
        const std::string copied = copy_patch("patch", t.patch.data.data(), t.patch.data.size(), t.shortest, copy);
        EXPECT_EQ(measure_patch("patch", t.patch.data.data(), t.patch.data.size(), t.shortest, measured), copied);
        if (copied.empty())
            EXPECT_EQ(measured, copy.size());
        else
            EXPECT_TRUE(copy.empty());
    }
}

// Every patch is written afresh: of each sound's header only what the synthesiser reads (its
// length, loop, sample rate, pitches, pan, envelope, mode and pitch scaling), a pan past the
// 16 the synthesiser scales for taken as full right, the mode bits it ignores cleared, the
// names, tuning, tremolo, vibrato and reserved bytes zeroed; of the patch's headers, the magic,
// the data sizes and the count of sounds. The synthesiser reads 64 sounds at most: the copy
// holds those.
TEST(patch_set_copy, patches_are_written_from_the_fields_the_synthesiser_reads)
{
    Object player = one_sound_patch("piano", counting(0, 99), 4 | 32, 10, 90);
    Object expected = one_sound_patch("p0", counting(0, 99), 4 | 32, 10, 90);
    const std::size_t sound = GF1_FIRST_SOUND;
    // Filled with 0xaa, then the sound's fields the synthesiser reads set in both.
    for (std::size_t k = 22; k < sound + 96; k++)
        if (k != GF1_LAYER_SOUNDS)
            player.data[k] = 0xaa;
    const struct { std::size_t at; std::vector<unsigned char> player, copy; } fields[] = {
        {sound + 8,  {100, 0, 0, 0}, {100, 0, 0, 0}},
        {sound + 12, {10, 0, 0, 0}, {10, 0, 0, 0}},
        {sound + 16, {90, 0, 0, 0}, {90, 0, 0, 0}},
        {sound + 20, {0x44, 0xac}, {0x44, 0xac}},                    // 44,100 Hz
        {sound + 22, {1, 2, 3, 4, 5, 6, 7, 8, 0xfa, 0xfe, 3, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 0xfa, 0xfe, 3, 0}},
        {sound + 36, {200}, {15}},                                   // pan
        {sound + 37, {63, 200, 63, 198, 63, 63, 246, 246, 246, 0, 0, 0}, {63, 200, 63, 198, 63, 63, 246, 246, 246, 0, 0, 0}},
        {sound + 55, {4 | 32 | 64 | 128}, {4 | 32}},
        {sound + 56, {60, 0, 0, 2}, {60, 0, 0, 2}},                  // scaled from 60 by 512/1024
    };
    for (const auto &f : fields) {
        std::copy(f.player.begin(), f.player.end(), player.data.begin() + long(f.at));
        std::copy(f.copy.begin(), f.copy.end(), expected.data.begin() + long(f.at));
    }
    Bytes copy;
    std::string left_out;
    ASSERT_EQ(copy_at(44100, {index_object("1 piano\n"), player}, copy, left_out), "");
    EXPECT_EQ(copy, datafile_bytes({index_object("1 p0\n129 begin_multipatch\nend_multipatch\n"), expected}));

    // 65 sounds of one sample each, the 65th damaged in its mode only: 64 copied.
    Object many = one_sound_patch("many", {7}, 0, 0, 0);
    many.data[GF1_LAYER_SOUNDS] = 65;
    const Bytes one_sound(many.data.begin() + long(sound), many.data.end());
    for (int k = 1; k < 65; k++)
        many.data.insert(many.data.end(), one_sound.begin(), one_sound.end());
    many.data.back() = 9;
    many.data[many.data.size() - 1 - 96 + 55] = 16;
    ASSERT_EQ(copy_at(44100, {index_object("1 many\n"), many}, copy, left_out), "");
    Object sixty_four = one_sound_patch("p0", {7}, 0, 0, 0);
    sixty_four.data[GF1_LAYER_SOUNDS] = 64;
    for (int k = 1; k < 64; k++)
        sixty_four.data.insert(sixty_four.data.end(), one_sound.begin(), one_sound.end());
    for (const std::size_t field : {GF1_PATCH_DATA_SIZE, GF1_INSTRUMENT_DATA_SIZE, GF1_LAYER_DATA_SIZE})
        sixty_four.data[field] = 64;
    EXPECT_EQ(copy, datafile_bytes({index_object("1 p0\n129 begin_multipatch\nend_multipatch\n"), sixty_four}));
}

// A patch the copy cannot make safe is left out, its instruments silent, and said in one line:
// the first such patch in the index's order, and how many more; the rest of the set plays. A set
// none of whose named patches can play has no copy, and says why for the first.
TEST(patch_set_copy, a_patch_that_cannot_play_is_left_out_alone)
{
    const Object piano = one_sound_patch("piano", counting(0, 99), 4, 10, 90);
    Object silent = one_sound_patch("silent", counting(0, 99), 4, 10, 90);
    gf1_set(silent.data.data(), GF1_FIRST_SOUND + GF1_SOUND_ROOT_FREQUENCY, 0);
    const Object backward = one_sound_patch("backward", counting(0, 99), 4 | 16, 10, 90);
    Object damaged = piano;
    damaged.name = "damaged";
    damaged.data.pop_back();
    const Object unused = backward;

    const struct { const char *what; std::vector<Object> set; std::string problem, left_out, index; } CASES[] = {
        {"one patch left out", {index_object("1 piano\n2 silent\n3 piano\n"), piano, silent},
         "", "object 2 (silent): sound 0 has a root frequency of 0; left out, its instrument stays silent",
         "1 p0\n3 p0\n129 begin_multipatch\nend_multipatch\n"},
        {"three left out, one named twice",
         {index_object("1 backward\n2 silent\n3 piano\n4 BACKWARD\n129 begin_multipatch\n35 damaged\n"), piano, silent,
          backward, damaged},
         "", "object 3 (backward): sound 0 plays backward, which the mixer reads past the sound's start; left out with "
             "2 more patches, their instruments stay silent",
         "3 p0\n129 begin_multipatch\nend_multipatch\n"},
        {"an unused patch that cannot play", {index_object("1 piano\n"), piano, unused}, "", "",
         "1 p0\n129 begin_multipatch\nend_multipatch\n"},
        {"every named patch left out", {index_object("1 silent\n2 damaged\n"), piano, silent, damaged},
         "object 2 (silent): sound 0 has a root frequency of 0; 1 more patch cannot play either", "", ""},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        Bytes copy;
        std::string left_out;
        EXPECT_EQ(copy_at(44100, t.set, copy, left_out), t.problem);
        EXPECT_EQ(left_out, t.left_out);
        if (!t.index.empty())
            EXPECT_EQ(copy, datafile_bytes({index_object(t.index), {kind("PAT "), piano.data, "p0"}}));
        else
            EXPECT_TRUE(copy.empty());
    }
}

// A setting of file.dat#object names the object that holds the index; the rest is as for the
// object default_cfg. The copy stops, with nothing written, once asked to.
TEST(patch_set_copy, the_index_is_the_named_object_and_a_stop_is_honoured)
{
    const Object piano = one_sound_patch("piano", counting(0, 99), 4, 10, 90);
    const Object organ = one_sound_patch("organ", counting(0, 99), 4, 10, 90);
    const Bytes set = datafile_bytes({index_object("1 piano\n"), index_object("2 organ\n", "Mine"), piano, organ});
    InstrumentRules rules;
    rules.mixing_rate = 44100;
    rules.index_object = "mine";
    Bytes copy;
    std::string left_out;
    ASSERT_EQ(copy_patch_set(set.data(), set.size(), rules, copy, left_out), "");
    EXPECT_EQ(copy, datafile_bytes({index_object("2 p0\n129 begin_multipatch\nend_multipatch\n"),
                                    {kind("PAT "), organ.data, "p0"}}));
    rules.index_object = "yours";
    EXPECT_EQ(copy_patch_set(set.data(), set.size(), rules, copy, left_out),
              "holds no index of its patches (an object named yours)");

    const struct { const char *name; bool held; } OBJECTS[] = {{"mine", true}, {"MINE", true}, {"default_cfg", true},
                                                             {"yours", false}, {"min", false}};
    for (const auto &o : OBJECTS) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(datafile_holds_object(set.data(), set.size(), o.name), o.held);
    }

    std::atomic<bool> stop{true};
    rules.index_object = "default_cfg";
    rules.stop = &stop;
    EXPECT_EQ(copy_patch_set(set.data(), set.size(), rules, copy, left_out), COPY_STOPPED);
    EXPECT_TRUE(copy.empty());
}

// timidity's index, as Debian's freepats ships it (/etc/timidity/freepats.cfg): `dir` names the
// folders of the patch files, the last first; `bank 0` numbers the instruments from 0,
// `drumset 0` the drums by key; the options after a name, other banks and drum sets, and the
// directives the game has no use for are skipped.
TEST(patch_files_copy, timiditys_index_is_read_too)
{
    const std::string dir = testing::TempDir() + "brikovane-test-timidity-" + std::to_string(getpid());
    for (const char *sub : {"", "/a", "/b"})
        ASSERT_EQ(mkdir((dir + sub).c_str(), 0700), 0);
    const Object piano = one_sound_patch("piano", counting(0, 99), 4, 10, 90);
    const Object organ = one_sound_patch("organ", counting(0, 99, 2), 1 | 4, 20, 180);
    write_bytes(dir + "/a/piano.pat", piano.data);
    write_bytes(dir + "/b/piano.pat", organ.data);   // found first: b is named last
    write_bytes(dir + "/a/kick.pat", organ.data);
    const std::string text = "dir " + dir + "/a\n"
                             "dir " + dir + "/b\n"
                             "# a comment\n"
                             "source elsewhere.cfg\n"
                             "soundfont big.sf2\n"
                             "drumset 0\n"
                             " 35\tkick.pat amp=100\n"
                             "bank 0\n"
                             " 0\tpiano.pat amp=120 pan=center\n"
                             " 1\tpiano\n"
                             " 128\tpiano.pat\n"
                             "bank 8\n"
                             " 2\tpiano.pat\n"
                             "drumset 1\n"
                             " 36\tkick.pat\n";
    write_bytes(dir + "/timidity.cfg", Bytes(text.begin(), text.end()));
    InstrumentRules rules;
    rules.mixing_rate = 44100;
    Bytes copy;
    std::string left_out;
    ASSERT_EQ(copy_patch_files(dir + "/timidity.cfg", rules, copy, left_out), "");
    EXPECT_EQ(left_out, "");
    const std::string index = "1 p0\n2 p0\n129 begin_multipatch\n35 p1\nend_multipatch\n";
    EXPECT_EQ(copy, datafile_bytes({index_object(index), {kind("PAT "), organ.data, "p0"},
                                    {kind("PAT "), organ.data, "p1"}}));
    for (const char *name : {"/a/piano.pat", "/b/piano.pat", "/a/kick.pat", "/timidity.cfg"})
        std::remove((dir + name).c_str());
    for (const char *sub : {"/a", "/b", ""})
        rmdir((dir + sub).c_str());
}

namespace {

// freepats' index in the library's form, naming the same files by their paths: instruments
// numbered from 1, drums listed by key in a block numbered 129.
std::string freepats_in_librarys_form()
{
    std::ifstream in("/etc/timidity/freepats.cfg");
    std::string line, folder, instruments, drums, *section = nullptr;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, name;
        words >> first >> name;
        if (first == "dir")
            folder = name + "/";
        else if (first == "bank" || first == "drumset")
            section = first == "bank" ? &instruments : &drums;
        else if (section && !first.empty() && std::isdigit(static_cast<unsigned char>(first[0])))
            *section += std::to_string(std::stoi(first) + (section == &instruments ? 1 : 0)) + " " + folder + name + "\n";
    }
    return instruments + "129 begin_multipatch\n" + drums + "end_multipatch\n";
}

// Runs the library's pat2dat on `dir`/default.cfg, packing every patch it names into
// `dir`/patches.dat. pat2dat puts the index's folder before every name, a path from '/'
// included: it runs in that folder.
bool run_pat2dat(const std::string &dir)
{
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.c_str()) == 0)
            execl(PAT2DAT, PAT2DAT, "-o", "patches.dat", "default.cfg", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}

// Debian's freepats, whole, as its own index (timidity's), as the same index in the library's
// form, and packed by the library's pat2dat from that: every patch plays, short loops repeated
// and ping-pong loops unrolled, and the copy copies to itself; timidity's at 8,000 Hz too.
TEST(patch_files_copy, debians_freepats_plays_whole)
{
    if (access("/etc/timidity/freepats.cfg", R_OK) != 0)
        GTEST_SKIP() << "freepats is not installed";
    const std::string dir = testing::TempDir() + "brikovane-test-test-freepats-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string text = freepats_in_librarys_form();
    write_bytes(dir + "/default.cfg", Bytes(text.begin(), text.end()));
    // Failures are EXPECTs from here on: the folder is removed at the end.
    EXPECT_TRUE(run_pat2dat(dir));
    const Bytes packed = read_bytes(dir + "/patches.dat");
    const struct { const char *what; int rate; } CASES[] = {
        {"timidity's index", 44100}, {"timidity's index", 8000}, {"the library's index", 44100}, {"pat2dat's set", 44100}};
    Bytes timiditys;
    for (const auto &t : CASES) {
        SCOPED_TRACE(testing::Message() << t.what << " at " << t.rate << " Hz");
        InstrumentRules rules;
        rules.mixing_rate = t.rate;
        Bytes copy;
        std::string left_out;
        const std::string what = t.what;
        const std::string problem = what == "pat2dat's set" ? copy_patch_set(packed.data(), packed.size(), rules, copy, left_out)
                                    : copy_patch_files(what == "the library's index" ? dir + "/default.cfg"
                                                                                     : "/etc/timidity/freepats.cfg",
                                                       rules, copy, left_out);
        EXPECT_EQ(problem, "");
        if (!problem.empty())
            continue;
        EXPECT_EQ(left_out, "");
        Bytes again;
        EXPECT_EQ(copy_patch_set(copy.data(), copy.size(), rules, again, left_out), "");
        EXPECT_EQ(again, copy);
        // Tubular bells (program 14, with its loop of 32 samples) and the kick drum (key 35).
        const std::string copied(copy.begin(), copy.end());
        EXPECT_NE(copied.find("\n15 p"), std::string::npos);
        EXPECT_NE(copied.find("\n35 p"), std::string::npos);
        // The two indexes name the same files: one copy.
        if (what == "timidity's index" && t.rate == 44100)
            timiditys = copy;
        if (what == "the library's index") {
            EXPECT_EQ(copy, timiditys);
        }
    }
    std::remove((dir + "/default.cfg").c_str());
    std::remove((dir + "/patches.dat").c_str());
    rmdir(dir.c_str());
}

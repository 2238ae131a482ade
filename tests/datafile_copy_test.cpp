// datafile_copy_test.cpp -- the copy the library loads instead of the player's file: the game's
// objects only, each with its plain name and nothing else, tunes written afresh from their events,
// the instrument index written from its entries, whatever shape the player's file had; and the
// tunes whose work per call of the music player would be unbounded, refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datafile_bytes.h"
#include "datafile/datafile.h"
#include "datafile/gf1.h"

namespace {

// The names the copy gives zumbla.dat's objects, in file order.
const char *const GAME_NAMES[25] = {
    "BLOCK_O", "NEXT_O", "SND_LAND", "PANEL_LEFT", "GAMEOVER_BMP", "BLOCK_T", "NEXT_T", "MUSIC_GAME", "MUSIC_TITLE",
    "BLOCK_Z", "NEXT_Z", "BLOCK_J", "NEXT_J", "MUSIC_GAMEOVER", "GAME_PAL", "MOUSE_BMP", "BLOCK_S", "NEXT_S",
    "BLOCK_I", "NEXT_I", "TITLE_BMP", "PANEL_BOTTOM", "PANEL_RIGHT", "BLOCK_L", "NEXT_L"};

// The objects as the copy writes them: each with its constant's name, and the pictures (all grey
// 0x40 at 24 bits in the minimal file) at 15 bits, each pixel the 5-6-5 word 0x4208, low byte
// first.
std::vector<Object> as_in_copy(std::vector<Object> objects)
{
    for (std::size_t n = 0; n < objects.size(); n++) {
        objects[n].name = GAME_NAMES[n];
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

// Tunes are written from their events: each with its own status byte, only channel messages and
// tempos, one end-of-track; the ticks of the events left out are kept.
TEST(datafile_copy, tunes_are_written_afresh_from_their_events)
{
    const struct { const char *what; Bytes events, copy; } CASES[] = {
        {"running status spelt out",
         {0x00, 0x90, 0x3c, 0x40, 0x60, 0x3c, 0x00, 0x00, 0xff, 0x2f, 0x00},
         {0x00, 0x90, 0x3c, 0x40, 0x60, 0x90, 0x3c, 0x00, 0x00, 0xff, 0x2f, 0x00}},
        {"text and system exclusive left out, their time kept",
         {0x00, 0xff, 0x01, 0x02, 'h', 'i', 0x10, 0xf0, 0x01, 0xf7, 0x50, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00},
         {0x60, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00}},
        {"a tempo kept",
         {0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x60, 0xff, 0x2f, 0x00},
         {0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x60, 0xff, 0x2f, 0x00}},
        // The player reads a track's first delta time apart: one over a byte follows an empty text.
        {"a first delta of two bytes after the text left out",
         {0x00, 0xff, 0x01, 0x00, 0x81, 0x00, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00},
         {0x00, 0xff, 0x01, 0x00, 0x81, 0x00, 0x90, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00}},
        {"only the end", {0x60, 0xff, 0x2f, 0x00}, {0x60, 0xff, 0x2f, 0x00}},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        std::vector<Object> objects = valid_objects();
        objects[MUSIC_GAME].data = tune_with_track(t.events);
        std::vector<Object> expected = as_in_copy(valid_objects());
        expected[MUSIC_GAME].data = tune_with_track(t.copy);
        EXPECT_EQ(copied(datafile_bytes(objects)), datafile_bytes(expected));
    }
}

// A call of the music player plays every event that has come due: a tune may hold at most 65536
// events, and at most 128 in any 10 ms of play, looping included.
TEST(datafile_copy, tunes_that_would_flood_the_player_are_refused)
{
    auto spread_notes = [](int notes) {
        Bytes events;
        for (int k = 0; k < notes; k++)
            events.insert(events.end(), {0x60, 0x90, 0x3c, 0x40});
        events.insert(events.end(), {0x60, 0xff, 0x2f, 0x00});
        return events;
    };
    // A tempo of 1 ms a beat of 96 ticks: a tick is 12 of the player's 1193181 units a second,
    // so the tempo and 200 notes a tick apart all come within 2.1 ms.
    auto fast_notes = [](int notes) {
        Bytes events{0x00, 0xff, 0x51, 0x03, 0x00, 0x03, 0xe8};
        for (int k = 0; k < notes; k++)
            events.insert(events.end(), {0x01, 0x90, 0x3c, 0x40});
        events.insert(events.end(), {0x83, 0xff, 0x7f, 0xff, 0x2f, 0x00});
        return events;
    };
    // The last notes come due as the tune loops back to the first.
    auto notes_at_the_seam = [](int notes) {
        Bytes events{0x00};
        for (int k = 0; k < notes; k++)
            events.insert(events.end(), {0x90, 0x3c, 0x40, 0x00});
        events.pop_back();
        events.insert(events.end(), {0x60, 0x90, 0x3c, 0x40});
        for (int k = 1; k < notes; k++)
            events.insert(events.end(), {0x00, 0x90, 0x3c, 0x40});
        events.insert(events.end(), {0x00, 0xff, 0x2f, 0x00});
        return events;
    };
    const std::string label = "object 7 (MUSIC_GAME)";
    const struct { const char *what; Bytes events; std::string problem; } CASES[] = {
        {"128 notes at one instant",   notes_at_once(128), ""},
        {"129 notes at one instant",   notes_at_once(129), label + " has 129 events within 10 ms; the game plays at most 128"},
        {"200000 notes at one instant", notes_at_once(200000), label + ": track 0 has more than 65536 events"},
        {"65536 notes apart",          spread_notes(65536), ""},
        {"65537 notes apart",          spread_notes(65537), label + ": track 0 has more than 65536 events"},
        {"200 notes a fast tick apart", fast_notes(200), label + " has 201 events within 10 ms; the game plays at most 128"},
        {"127 notes a fast tick apart", fast_notes(127), ""},
        {"65 and 65 notes across the loop's seam", notes_at_the_seam(65),
                                       label + " has 130 events within 10 ms; the game plays at most 128"},
        {"one tick of 5.2 ms",         {0x00, 0x90, 0x3c, 0x40, 0x01, 0xff, 0x2f, 0x00},
                                       label + " lasts under 10 ms, too short to loop"},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        std::vector<Object> objects = valid_objects();
        objects[MUSIC_GAME].data = tune_with_track(t.events);
        EXPECT_EQ(check_datafile(datafile_bytes(objects)), t.problem);
    }
    // Events at one instant count across tracks.
    std::vector<Object> objects = valid_objects();
    Bytes tune;
    put16(tune, 96);
    const Bytes track = notes_at_once(65);
    for (int k = 0; k < 32; k++) {
        put32(tune, k < 2 ? static_cast<std::uint32_t>(track.size()) : 0);
        if (k < 2)
            tune.insert(tune.end(), track.begin(), track.end());
    }
    objects[MUSIC_GAME].data = tune;
    EXPECT_EQ(check_datafile(datafile_bytes(objects)), label + " has 130 events within 10 ms; the game plays at most 128");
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
    const std::vector<Object> expected = {
        data("default_cfg", "1 p0\n2 p0\n36 p1\n129 begin_multipatch\n34 p0\nend_multipatch\n"),
        {kind("PAT "), patch.data, "p0"}, {kind("PAT "), drum.data, "p1"}};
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
// entries whose names differ only in case share one read, and the copy is what a patches.dat
// of the same patches gets, ping-pong loops unrolled.
TEST(patch_files_copy, an_index_and_its_patch_files_copy_as_a_patches_dat)
{
    const std::string dir = testing::TempDir() + "brikovane-index-" + std::to_string(getpid());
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
    auto copy_of = [&](const std::string &text, Bytes &copy) {
        write_bytes(dir + "/default.cfg", Bytes(text.begin(), text.end()));
        return copy_patch_files(dir + "/default.cfg", copy);
    };

    Bytes copy;
    ASSERT_EQ(copy_of("# two patches\n1 piano\n2 sub/organ.pat\n3 PIANO\n129 begin_multipatch\n35 " + dir +
                      "/piano.pat\nend_multipatch\n", copy), "");
    const std::string index = "1 p0\n2 p1\n3 p0\n129 begin_multipatch\n35 p2\nend_multipatch\n";
    const std::vector<Object> expected = {
        {kind("DATA"), Bytes(index.begin(), index.end()), "default_cfg"},
        {kind("PAT "), piano.data, "p0"},
        one_sound_patch("p1", joined({counting(0, 35, 2), counting(34, 3, 2), counting(36, 39, 2)}), 1 | 4, 4, 136),
        {kind("PAT "), piano.data, "p2"}};
    EXPECT_EQ(copy, datafile_bytes(expected));
    Bytes again;
    EXPECT_EQ(copy_patch_set(copy.data(), copy.size(), again), "");
    EXPECT_EQ(again, copy);

    const struct { const char *what; std::string text, problem; } CASES[] = {
        {"a patch file missing",        "1 piano\n2 flute\n",
                                        "patch " + dir + "/flute.pat cannot be read (No such file or directory)"},
        {"an extension kept",           "1 piano.wav\n",
                                        "patch " + dir + "/piano.wav cannot be read (No such file or directory)"},
        {"a FIFO for a patch",          "1 pipe\n", "patch " + dir + "/pipe.pat cannot be read (not a regular file)"},
        {"a folder for a patch",        "1 kit\n", "patch " + dir + "/kit.pat cannot be read (not a regular file)"},
        {"a damaged patch",             "1 damaged\n", "patch " + dir + "/damaged.pat is not a patch"},
        {"a patch inside a datafile",   "1 set.dat#piano\n",
                                        "names the patch set.dat#piano, inside a datafile, which the game does not read"},
        {"no patches",                  "# none\n129 begin_multipatch\nend_multipatch\n", "names no patches"},
        {"drums past the table",        "257 begin_multipatch\n35 piano\n",
                                        "index line 2 puts drum key 35 at entry 291; the synthesiser has entries 0 to 255"},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(copy_of(t.text, copy), t.problem);
        EXPECT_TRUE(copy.empty());
    }
    EXPECT_EQ(copy_patch_files(dir + "/missing.cfg", copy), "cannot be read (No such file or directory)");

    for (const char *name : {"/default.cfg", "/piano.pat", "/sub/organ.pat", "/damaged.pat", "/pipe.pat"})
        std::remove((dir + name).c_str());
    for (const char *name : {"/sub", "/kit.pat", ""})
        rmdir((dir + name).c_str());
}

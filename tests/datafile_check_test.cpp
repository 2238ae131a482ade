// datafile_check_test.cpp -- the walks that run before the library loads zumbla.dat and the
// instrument set: good files pass, every broken file names its first bad object, the library is
// handed the very file walked, and the instruments are looked for where the synthesiser looks.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "datafile_bytes.h"
#include "datafile/datafile.h"
#include "datafile/gf1.h"
#include "patch_file.h"

TEST(datafile_check, the_built_file_and_a_minimal_file_pass)
{
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(check_datafile(built), "");
    EXPECT_EQ(check_datafile(datafile_bytes(valid_objects())), "");
}

TEST(datafile_check, a_broken_file_names_its_first_bad_object)
{
    using Objects = std::vector<Object>;
    // A sample whose length reads 0: the mixer reads its first element whatever its length.
    const auto silent_sample = [] {
        Object sample = sample_object();
        sample.data.resize(8);
        sample.data[7] = 0;
        return sample;
    };
    // Each case changes a fresh set of the game's objects, which is then written as a file.
    const struct { const char *what; std::function<void(Objects &)> change; std::string message; } CHANGES[] = {
        {"24 objects",                            [](Objects &o) { o.pop_back(); },
         "object 24 (NEXT_L) is missing: the file holds 24 objects"},
        {"a font after the game's objects",       [](Objects &o) { o.push_back({kind("FONT"), Bytes(40, 0)}); },
         "object 25 is an object of kind 'FONT', which the game has no use for"},
        {"a damaged bitmap after the game's objects",
                                                  [](Objects &o) { o.push_back(bitmap_object(4, 4)); o.back().data.pop_back(); },
         "object 25 is damaged"},
        {"a bitmap for music",                    [](Objects &o) { o[MUSIC_GAMEOVER] = bitmap_object(20, 20); },
         "object 13 (MUSIC_GAMEOVER) should be MIDI music, found a bitmap"},
        {"an unknown kind",                       [](Objects &o) { o[GAME_PAL].kind = kind("FONT"); },
         "object 14 (GAME_PAL) should be a palette, found an object of kind 'FONT'"},
        {"a small block",                         [](Objects &o) { o[BLOCK_S] = bitmap_object(16, 16); },
         "object 16 (BLOCK_S) should be 20 by 20 pixels, found 16 by 16 pixels"},
        {"a large block",                         [](Objects &o) { o[BLOCK_I] = bitmap_object(21, 20); },
         "object 18 (BLOCK_I) should be 20 by 20 pixels, found 21 by 20 pixels"},
        {"a short title",                         [](Objects &o) { o[TITLE_BMP] = bitmap_object(640, 479); },
         "object 20 (TITLE_BMP) should be at least 640 by 480 pixels, found 640 by 479 pixels"},
        // The pointer's hot spot is its pixel (1, 1).
        {"a pointer of one pixel",                [](Objects &o) { o[MOUSE_BMP] = bitmap_object(1, 1); },
         "object 15 (MOUSE_BMP) should be at least 2 by 2 pixels, found 1 by 1 pixels"},
        {"an unknown depth",                      [](Objects &o) { o[NEXT_T].data[1] = 7; },
         "object 6 (NEXT_T) has an unknown colour depth (7)"},
        // Its first track claims 200 bytes it does not have.
        {"a damaged tune",                        [](Objects &o) { o[MUSIC_TITLE].data[5] = 200; },
         "object 8 (MUSIC_TITLE) is damaged"},
        {"a short sample",                        [](Objects &o) { o[SND_LAND].data.pop_back(); },
         "object 2 (SND_LAND) is damaged"},
        {"a sample of length 0",                  [&](Objects &o) { o[SND_LAND] = silent_sample(); },
         "object 2 (SND_LAND) is a sample of no sound (length 0)"},
        {"a sample of length 0 after the game's objects",
                                                  [&](Objects &o) { o.push_back(silent_sample()); },
         "object 25 is a sample of no sound (length 0)"},
        // Palette components are 0 to 63: the library looks each up in a table of 64.
        {"a red of 64",                           [](Objects &o) { o[GAME_PAL].data[0] = 64; },
         "object 14 (GAME_PAL): colour 0 has a component of 64, above 63"},
        {"a green of 64",                         [](Objects &o) { o[GAME_PAL].data[1] = 64; },
         "object 14 (GAME_PAL): colour 0 has a component of 64, above 63"},
        {"a blue of 64",                          [](Objects &o) { o[GAME_PAL].data[2] = 64; },
         "object 14 (GAME_PAL): colour 0 has a component of 64, above 63"},
        {"the last colour's blue of 64",          [](Objects &o) { o[GAME_PAL].data[255 * 4 + 2] = 64; },
         "object 14 (GAME_PAL): colour 255 has a component of 64, above 63"},
        {"a component of 255",                    [](Objects &o) { o[GAME_PAL].data[100 * 4 + 1] = 255; },
         "object 14 (GAME_PAL): colour 100 has a component of 255, above 63"},
    };

    // Tunes the library's player would crash, hang or overrun on, as the game's tune.
    const struct { const char *what; Bytes tune; std::string message; } TUNES[] = {
        {"a note-on without its velocity",  tune_with_track({0x00, 0x90, 0x3c}), "track 0 is damaged"},
        {"an endless delta time",           tune_with_track({0x00, 0x90, 0x3c, 0x40, 0x81, 0x82, 0x83, 0x84, 0x00}),
                                            "track 0 is damaged"},
        {"beat divisions of 0",             tune_with_track({0x60, 0xff, 0x2f, 0x00}, 0),
                                            " has 0 beat divisions; it needs more than 0"},
        {"negative beat divisions",         tune_with_track({0x60, 0xff, 0x2f, 0x00}, -96),
                                            " has -96 beat divisions; it needs more than 0"},
        {"no end-of-track event",           tune_with_track({0x00, 0x90, 0x3c, 0x40}),
                                            "track 0 does not end with an end-of-track event"},
        // The player ends a track at its first ff 2f: this one would last 0 ticks for it.
        {"an end-of-track event before the last one", tune_with_track({0x00, 0xff, 0x2f, 0x00, 0x60, 0xff, 0x2f, 0x00}),
                                            "track 0 has an end-of-track event that is not ff 2f 00 at the track's end"},
        {"an end-of-track event before the end", tune_with_track({0x60, 0xff, 0x2f, 0x00, 0x00, 0x80, 0x3c, 0x40}),
                                            "track 0 has an end-of-track event that is not ff 2f 00 at the track's end"},
        {"an end-of-track event of 1 byte", tune_with_track({0x60, 0xff, 0x2f, 0x01, 0x00}),
                                            "track 0 has an end-of-track event that is not ff 2f 00 at the track's end"},
        {"an end-of-track event of 1 byte, then one of 0", tune_with_track({0x00, 0xff, 0x2f, 0x01, 0x00, 0x60, 0xff, 0x2f, 0x00}),
                                            "track 0 has an end-of-track event that is not ff 2f 00 at the track's end"},
        // Bent down by up to two semitones, these would read before the synthesiser's table.
        {"note 0",                          tune_with_track({0x00, 0x90, 0x00, 0x40, 0x60, 0x80, 0x00, 0x40, 0x00, 0xff, 0x2f, 0x00}),
                                            "track 0 plays note 0, below the synthesiser's lowest, 2"},
        {"note 1 by running status on channel 16",
                                            tune_with_track({0x00, 0x9f, 0x3c, 0x40, 0x00, 0x01, 0x40, 0x60, 0xff, 0x2f, 0x00}),
                                            "track 0 plays note 1, below the synthesiser's lowest, 2"},
        {"a tempo event of 0 bytes",        tune_with_track({0x00, 0xff, 0x51, 0x00}),
                                            "track 0 has a tempo event of 0 bytes, not 3"},
        {"a tempo event of 2 bytes",        tune_with_track({0x00, 0xff, 0x51, 0x02, 0x07, 0xa1, 0x60, 0xff, 0x2f, 0x00}),
                                            "track 0 has a tempo event of 2 bytes, not 3"},
        {"a first byte of 0x80 or more",    tune_with_track({0xc0, 0xff, 0x7f, 0xff, 0x2f, 0x00}),
                                            "track 0 starts with a delta time longer than one byte"},
    };

    // Whole files: counts that disagree with the objects, bytes around them, packed streams.
    const Objects objects = valid_objects();
    Bytes trailing = datafile_bytes(objects);
    trailing.insert(trailing.end(), 5, 0);
    const std::size_t first_object = 12 + 16 + 12;   // after the file's header, BLOCK_O's name and header
    Bytes short_of_size = datafile_with_packed_objects(objects);
    short_of_size[first_object - 1] ^= 1;             // BLOCK_O claims one byte less than its stream holds
    Bytes wrong_item = datafile_with_packed_objects(objects);
    wrong_item[first_object] = 0xfe;                  // a reference where a literal was
    Bytes cut_packed = packed_datafile(datafile_bytes(objects));
    cut_packed.resize(cut_packed.size() - 100);
    const struct { const char *what; Bytes bytes; std::string message; } FILES[] = {
        {"a count of 24 over 25 objects",         datafile_bytes(objects, 24),
         "object 24 (NEXT_L) is missing: the file holds 24 objects"},
        {"a negative count",                      datafile_bytes(objects, -1),
         "object 0 (BLOCK_O) is missing: the file holds -1 objects"},
        {"a count of 26 over 25 objects",         datafile_bytes(objects, 26),
         "object 25 is cut short: the file is truncated"},
        {"bytes after the last object",           trailing, "has 5 bytes after its last object"},
        // A file that ends right after a tune whose last track is empty.
        {"a file cut after a tune",               datafile_bytes({objects.begin(), objects.begin() + MUSIC_GAME + 1}, 25),
         "object 8 (MUSIC_TITLE) is cut short: the file is truncated"},
        {"a packed object short of its size",     short_of_size, "object 0 (BLOCK_O) is packed and damaged"},
        {"a packed object with a wrong item",     wrong_item, "object 0 (BLOCK_O) is packed and damaged"},
        // Seven literals, then a reference to ring bytes 4090 to 4092, which no byte has been written to.
        {"a packed file reading undefined bytes", {'s', 'l', 'h', '!', 0x7f, 'A', 'L', 'L', '.', 0, 0, 0, 0xfa, 0xf0},
         "is packed and damaged, or unpacks to more than 64 MiB"},
        {"a packed file cut short",               cut_packed, "object 24 (NEXT_L) is cut short: the file is truncated"},
        {"not a datafile",                        {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'},
         "is not a datafile"},
        {"an empty file",                         {}, "is not a datafile (too short)"},
    };

    for (const auto &t : CHANGES) {
        SCOPED_TRACE(t.what);
        Objects changed = valid_objects();
        t.change(changed);
        EXPECT_EQ(check_datafile(datafile_bytes(changed)), t.message);
    }
    for (const auto &t : TUNES) {
        SCOPED_TRACE(t.what);
        Objects changed = valid_objects();
        changed[MUSIC_GAME].data = t.tune;
        const std::string label = "object 7 (MUSIC_GAME)";
        EXPECT_EQ(check_datafile(datafile_bytes(changed)), label + (t.message[0] == ' ' ? "" : ": ") + t.message);
    }
    for (const auto &t : FILES) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(check_datafile(t.bytes), t.message);
    }
}

// What the library plays and reads without fault, at the edges of what is refused.
TEST(datafile_check, the_edges_of_what_the_library_takes_pass)
{
    struct Case { const char *what; std::vector<Object> objects; };
    std::vector<Case> cases;
    auto objects = valid_objects();
    objects[BLOCK_T].name.assign(511, 'n');
    cases.push_back({"a name of 511 bytes", objects});
    // The copy the library loads names each object afresh: a name of any length plays no part.
    objects[BLOCK_T].name.assign(20000, 'n');
    cases.push_back({"a name of 20000 bytes", objects});
    objects = valid_objects();
    for (std::size_t colour = 0; colour < 256; colour++)
        for (std::size_t c = 0; c < 3; c++)
            objects[GAME_PAL].data[colour * 4 + c] = 63;
    cases.push_back({"a palette of components 63", objects});
    objects = valid_objects();
    objects[SND_LAND].data.resize(9);
    objects[SND_LAND].data[7] = 1;
    cases.push_back({"a sample of length 1", objects});
    const struct { const char *what; Bytes events; } TUNES[] = {
        {"notes 0 and 1 on the drums' channel", {0x00, 0x99, 0x00, 0x40, 0x00, 0x01, 0x40, 0x60, 0x89, 0x00, 0x00,
                                                 0x00, 0xff, 0x2f, 0x00}},
        {"note 0 with velocity 0, a note-off", {0x00, 0x90, 0x00, 0x00, 0x60, 0xff, 0x2f, 0x00}},
        {"note 2",                             {0x00, 0x90, 0x02, 0x40, 0x60, 0x80, 0x02, 0x40, 0x00, 0xff, 0x2f, 0x00}},
        {"other meta events before the end",   {0x00, 0xff, 0x01, 0x02, 'h', 'i', 0x60, 0xff, 0x2f, 0x00}},
    };
    for (const auto &t : TUNES) {
        objects = valid_objects();
        objects[MUSIC_GAME].data = tune_with_track(t.events);
        cases.push_back({t.what, objects});
    }
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(check_datafile(datafile_bytes(t.objects)), "");
    }
}

TEST(datafile_check, packed_files_and_extra_objects_pass)
{
    for (const char *name : {"c0", "c1", "c2", "24bit"}) {
        SCOPED_TRACE(name);
        const Bytes repacked = read_bytes(std::string(BUILD_DIR "/tests/zumbla-") + name + ".dat");
        ASSERT_FALSE(repacked.empty());
        EXPECT_EQ(check_datafile(repacked), "");
    }

    const Bytes plain = datafile_bytes(valid_objects());
    EXPECT_EQ(check_datafile(packed_datafile(plain)), "");
    EXPECT_EQ(check_datafile(datafile_with_packed_objects(valid_objects())), "");
    EXPECT_EQ(check_datafile(packed_datafile(datafile_with_packed_objects(valid_objects()))), "");

    auto objects = valid_objects();
    objects.push_back({kind("info"), Bytes{'P', 'A', 'C', 'K'}});   // as the grabber adds
    objects.push_back(bitmap_object(3, 5));
    objects.push_back(midi_object());
    EXPECT_EQ(check_datafile(datafile_bytes(objects)), "");

    // A packed file that would unpack beyond the bound: 18-byte references, 8 to a flag byte.
    Bytes huge = {'s', 'l', 'h', '!'};
    for (std::size_t group = 0; group < MAX_RESOURCE_BYTES / (8 * 18) + 1; group++) {
        huge.push_back(0x00);
        for (int k = 0; k < 8; k++)
            huge.insert(huge.end(), {0x00, 0x0f});
    }
    EXPECT_EQ(check_datafile(huge), "is packed and damaged, or unpacks to more than 64 MiB");
}

// Cutting the real file anywhere must be caught, and always in the object that was cut.
TEST(datafile_check, every_truncation_of_the_built_file_is_caught)
{
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    ASSERT_GT(built.size(), 100000u);
    for (std::size_t length = 0; length < built.size(); length += (length < 4096 ? 1 : 997)) {
        const Bytes cut(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(length));
        const std::string message = check_datafile(cut);
        ASSERT_FALSE(message.empty()) << "length " << length;
        if (length >= 12) {
            ASSERT_NE(message.find("object"), std::string::npos) << "length " << length << ": " << message;
        }
    }
}

// Cut at the start and the end of every object's header, properties and contents, and a byte
// either side: each cut is refused, naming the object it falls in or the one after it.
TEST(datafile_check, cuts_at_every_object_boundary_are_caught)
{
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    ASSERT_GT(built.size(), 12u);
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(built[at]) << 24 | std::uint32_t(built[at + 1]) << 16 | std::uint32_t(built[at + 2]) << 8 |
               built[at + 3];
    };
    std::vector<std::pair<std::size_t, int>> cuts;   // length, first object it may name
    std::size_t at = 12;
    for (int n = 0; n < RESOURCE_COUNT; n++) {
        cuts.push_back({at, n});
        while (u32(at) == kind("prop")) {
            at += 12 + u32(at + 8);
            cuts.push_back({at, n});
        }
        cuts.push_back({at + 12, n});
        at += 12 + u32(at + 4);
        cuts.push_back({at, n + 1});
    }
    ASSERT_EQ(at, built.size());
    for (const auto &[length, object] : cuts) {
        for (const std::size_t cut : {length - 1, length, length + 1}) {
            if (cut < 12 || cut >= built.size())
                continue;
            const std::string message = check_datafile(Bytes(built.begin(), built.begin() + std::ptrdiff_t(cut)));
            const bool named = message.rfind("object " + std::to_string(object) + " ", 0) == 0 ||
                               message.rfind("object " + std::to_string(object - 1) + " ", 0) == 0;
            EXPECT_TRUE(named) << "cut at " << cut << ": " << message;
        }
    }
}

// A file is read whole, exactly, and only a regular file within the bound is read. What was read
// stays as read, whatever then happens to the file.
TEST(read_resource_file, only_regular_files_within_the_bound_are_read)
{
    const std::string dir = testing::TempDir() + "brikovane-test-read-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string good = dir + "/good.dat", fifo = dir + "/fifo.dat", zero = dir + "/zero.dat",
                      large = dir + "/large.dat", empty = dir + "/empty.dat";
    write_bytes(good, Bytes{1, 2, 3});
    write_bytes(empty, Bytes{});
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    write_bytes(large, Bytes{});
    ASSERT_EQ(truncate(large.c_str(), off_t(64) << 20 | 1), 0);   // sparse: no disk used

    FileBytes bytes;
    EXPECT_EQ(read_resource_file(good.c_str(), bytes), "");
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{1, 2, 3}));
    // Rewritten in place, then cut short: the bytes read neither change nor fault.
    const int fd = open(good.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, "xyz", 3, 0), 3);
    EXPECT_EQ(ftruncate(fd, 0), 0);
    close(fd);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{1, 2, 3}));
    FileBytes moved = std::move(bytes);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(Bytes(moved.begin(), moved.end()), (Bytes{1, 2, 3}));

    EXPECT_EQ(read_resource_file(empty.c_str(), bytes), "");
    EXPECT_TRUE(bytes.empty());
    // A file whose size says 0 while it holds more is read to its end, as one that grows; the
    // kernel cannot hand over the pages of this one, so it is read through a buffer.
    EXPECT_EQ(read_resource_file("/proc/self/status", bytes), "");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).rfind("Name:", 0), 0u);

    const struct { std::string path, problem; } REFUSED[] = {
        {fifo,  "cannot be read (not a regular file)"},   // with no writer: would wait for one forever
        {zero,  "cannot be read (not a regular file)"},   // endless
        {dir,   "cannot be read (not a regular file)"},
        {large, "cannot be read (larger than 64 MiB)"},
        {dir + "/missing.dat", "cannot be read (No such file or directory)"},
    };
    for (const auto &t : REFUSED) {
        SCOPED_TRACE(t.path);
        ASSERT_EQ(read_resource_file("/proc/self/status", bytes), "");
        EXPECT_EQ(read_resource_file(t.path.c_str(), bytes), t.problem);
        EXPECT_TRUE(bytes.empty());
    }
    for (const std::string &path : {good, fifo, zero, large, empty})
        unlink(path.c_str());
    rmdir(dir.c_str());
}

// A patch of one sound of `length` bytes with the given mode bits (1: 16-bit, 4: looped, 8:
// ping-pong, 16: backward) and loop over [loop_start, loop_end), as pat2dat stores it; its
// root frequency is middle C.
static Object patch_object(std::uint32_t length, std::uint32_t loop_start, std::uint32_t loop_end,
                           unsigned char mode = 4, std::uint32_t root = 261626)
{
    Object o{kind("PAT "), Bytes(GF1_FIRST_SOUND + GF1_SOUND_HEADER, 0), "p"};
    const char *magic = "GF1PATCH110\0ID#000002";
    std::copy(magic, magic + 22, o.data.begin());
    o.data[GF1_LAYER_SOUNDS] = 1;
    const std::size_t sound = GF1_FIRST_SOUND;
    const struct { std::size_t at; std::uint32_t value; } fields[] = {
        {GF1_SOUND_LENGTH, length}, {GF1_SOUND_LOOP_START, loop_start}, {GF1_SOUND_LOOP_END, loop_end},
        {GF1_SOUND_ROOT_FREQUENCY, root}};
    for (const auto &f : fields)
        gf1_set(o.data.data(), sound + f.at, f.value);
    o.data[sound + GF1_SOUND_MODE] = mode;
    o.data.resize(o.data.size() + length, 0x80);
    return o;
}

// The synthesiser's index: the object named default_cfg, its text as given.
static Object index_object(const std::string &text)
{
    return {kind("DATA"), Bytes(text.begin(), text.end()), "default_cfg"};
}

TEST(patch_check, the_built_patch_set_passes_and_damaged_ones_say_why)
{
    EXPECT_EQ(check_patch_file(BUILD_DIR "/patches.dat"), "");

    const std::string dir = testing::TempDir() + "brikovane-test-patches-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const Bytes built = read_bytes(BUILD_DIR "/patches.dat");
    const Object index = index_object("1 p\n");
    Bytes random(5000);
    std::uint32_t seed = 7;
    for (unsigned char &b : random)
        b = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
    const std::vector<Object> good = {patch_object(100, 10, 90), index};

    const struct { const char *what; Bytes bytes; std::string reason; } CASES[] = {
        {"a small patch set",          datafile_bytes(good), ""},
        {"packed object by object",    datafile_with_packed_objects(good), ""},
        {"packed as a whole",          packed_datafile(datafile_bytes(good)), ""},
        {"empty",                      Bytes{}, "is not a datafile (too short)"},
        {"random",                     random, "is not a datafile"},
        {"cut short",                  [&] { Bytes b = datafile_bytes(good); b.pop_back(); return b; }(),
                                       "object 1 is cut short: the file is truncated"},
        {"without patches",            datafile_bytes({index}), "holds no patches"},
        {"a bitmap for a patch",       datafile_bytes({{kind("PAT "), bitmap_object(2, 2).data, "p"}, index}),
                                       "object 0 (p) is not a patch"},
        {"a sound beyond the patch",   [&] { Object o = patch_object(100, 0, 100); o.data.pop_back();
                                            return datafile_bytes({o, index}); }(), "object 0 (p) is a damaged patch"},
        {"a loop beyond its sound",    datafile_bytes({patch_object(100, 10, 101), index}), "object 0 (p) is a damaged patch"},
        {"a loop that ends before it starts", datafile_bytes({patch_object(100, 50, 40), index}),
                                       "object 0 (p) is a damaged patch"},
        {"a font among the patches",   datafile_bytes({patch_object(100, 0, 100), {kind("FONT"), Bytes(8, 0)}}),
                                       "object 1 is an object of kind 'FONT', which the game has no use for"},
        {"no index",                   datafile_bytes({patch_object(100, 10, 90)}),
                                       "holds no index of its patches (an object named default_cfg)"},
    };
    const std::string path = dir + "/patches.dat";
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        write_bytes(path, t.bytes);
        EXPECT_EQ(check_patch_file(path.c_str()), t.reason);
    }
    write_bytes(path, Bytes(built.begin(), built.begin() + std::ptrdiff_t(built.size() / 2)));
    EXPECT_NE(check_patch_file(path.c_str()).find("is cut short: the file is truncated"), std::string::npos);
    unlink(path.c_str());

    // The synth opens it before anything else can look: a FIFO would stall the start.
    EXPECT_EQ(check_patch_file((dir + "/missing.dat").c_str()), "cannot be read (No such file or directory)");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(check_patch_file(path.c_str()), "cannot be read (not a regular file)");
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// Patch sets the synthesiser and its mixer would crash on, or read outside their buffers and
// tables with, and the edges of what they take.
TEST(patch_check, what_the_synthesiser_cannot_play_is_refused)
{
    const Object index = index_object("1 p\n");
    const std::string long_line = "1 " + std::string(999, 'p');
    const struct { const char *what; std::vector<Object> objects; std::string reason; } CASES[] = {
        // Patches.
        {"a GF1PATCH100 patch",        {[] { Object o = patch_object(100, 10, 90); o.data[9] = '0'; return o; }(), index},
                                       "object 0 (p) is a GF1PATCH100 patch; the synthesiser loads only GF1PATCH110"},
        {"a sound of length 0",        {patch_object(0, 0, 0, 0), index}, "object 0 (p): sound 0 has no sound (length 0)"},
        {"a 16-bit sound of 1 byte",   {patch_object(1, 0, 0, 1), index}, "object 0 (p): sound 0 has no sound (length 0)"},
        {"a 16-bit sound of 2 bytes",  {patch_object(2, 0, 0, 1), index}, ""},
        {"a root frequency of 0",      {patch_object(100, 10, 90, 4, 0), index}, "object 0 (p): sound 0 has a root frequency of 0"},
        {"a pitch scaling of 1025/1024", {[] { Object o = patch_object(100, 10, 90); gf1_set(o.data.data(),
                                              GF1_FIRST_SOUND + GF1_SOUND_SCALE_FACTOR, 1025, 2); return o; }(), index},
                                       "object 0 (p): sound 0 scales its pitch by 1025/1024; the synthesiser takes up to 1024"},
        {"a pitch scaling of 1024/1024", {[] { Object o = patch_object(100, 10, 90); gf1_set(o.data.data(),
                                              GF1_FIRST_SOUND + GF1_SOUND_SCALE_FACTOR, 1024, 2);
                                              return o; }(), index}, ""},
        // Loops of every length play: the copy unrolls a ping-pong loop and repeats one too
        // short for the mixer (datafile_copy_test); a 16-bit loop's bounds are whole samples,
        // rounded down as the synthesiser rounds them.
        {"a loop of 1 sample",         {patch_object(100, 10, 11), index}, ""},
        {"a 16-bit loop of 65 samples", {patch_object(200, 20, 150, 1 | 4), index}, ""},
        {"a ping-pong loop",           {patch_object(1000, 10, 990, 4 | 8), index}, ""},
        {"a ping-pong loop of 2 samples", {patch_object(100, 10, 12, 4 | 8), index}, ""},
        {"a 16-bit ping-pong loop from inside a sample", {patch_object(200, 21, 121, 1 | 4 | 8), index}, ""},
        {"a ping-pong loop past its sound", {patch_object(100, 10, 101, 4 | 8), index}, "object 0 (p) is a damaged patch"},
        {"a short loop never played",  {patch_object(100, 10, 11, 0), index}, ""},
        {"a sound played backward",    {patch_object(100, 10, 90, 4 | 16), index},
                                       "object 0 (p): sound 0 plays backward, which the mixer reads past the sound's start"},
        {"a ping-pong sound played backward", {patch_object(100, 10, 90, 4 | 8 | 16), index},
                                       "object 0 (p): sound 0 plays backward, which the mixer reads past the sound's start"},
        // Names: the copy names its patches afresh, so the library's 512-byte buffers never
        // meet the set's own names.
        {"a patch name of 511 bytes",  {[] { Object o = patch_object(100, 10, 90); o.name.assign(511, 'p'); return o; }(),
                                        index_object("1 " + std::string(511, 'p') + "\n")}, ""},
        {"a patch name of 20000 bytes", {[] { Object o = patch_object(100, 10, 90); o.name.assign(20000, 'p'); return o; }(),
                                        patch_object(100, 10, 90), index}, ""},
        // The index.
        {"an index named in capitals", {patch_object(100, 10, 90), {kind("DATA"), {'1', ' ', 'p'}, "DEFAULT_CFG"}}, ""},
        {"instruments 1 and 128, drums from entry 128",
                                       {patch_object(100, 10, 90), index_object("1 p\n128 p\n129 begin_multipatch\n0 p\n127 p\nend_multipatch\n")}, ""},
        {"the drums from entry 256",   {patch_object(100, 10, 90), index_object("257 begin_multipatch\n35 p\n")},
                                       "object 1: index line 2 puts drum key 35 at entry 291; the synthesiser has entries 0 to 255"},
        {"the drums from entry 999",   {patch_object(100, 10, 90), index_object("# drums\r\n1000 begin_multipatch\r\n\t0=p\r\n")},
                                       "object 1: index line 3 puts drum key 0 at entry 999; the synthesiser has entries 0 to 255"},
        {"the drums from entry -6",    {patch_object(100, 10, 90), index_object("-5 begin_multipatch\r0 p\r")},
                                       "object 1: index line 2 puts drum key 0 at entry -6; the synthesiser has entries 0 to 255"},
        {"drum key 128 past the drums", {patch_object(100, 10, 90), index_object("1 p\n129 begin_multipatch\n128 p\n")}, ""},
        // Where a long has 64 bits, the library keeps a number's low 32 bits: 2^32 + 129 is 129
        // for it, 2^32 + 257 is 257. Where it has 32 (i386, armhf), its strtol stops at
        // 2^31 - 1, and the drums start at 2^31 - 2.
        {"2^32 + 129 begin_multipatch", {patch_object(100, 10, 90), index_object("4294967425 begin_multipatch\n127 p\n")},
                                       sizeof(long) == 8 ? "" :
                                       "object 1: index line 2 puts drum key 127 at entry -2147483523; the synthesiser has entries 0 to 255"},
        {"2^32 + 257 begin_multipatch", {patch_object(100, 10, 90), index_object("4294967553 begin_multipatch\n0 p\n")},
                                       sizeof(long) == 8 ?
                                       "object 1: index line 2 puts drum key 0 at entry 256; the synthesiser has entries 0 to 255" :
                                       "object 1: index line 2 puts drum key 0 at entry 2147483646; the synthesiser has entries 0 to 255"},
        {"drums after end_multipatch", {patch_object(100, 10, 90), index_object("257 begin_multipatch\nend_multipatch\n35 p\n")}, ""},
        {"drums after override_patch", {patch_object(100, 10, 90), index_object("1 p\n257 begin_multipatch\n1 override_patch\n35 p\n")}, ""},
        {"a line of 1000 bytes",       {patch_object(100, 10, 90), index_object(long_line.substr(0, 1000) + "\n1 p\n")}, ""},
        {"a line of 1001 bytes",       {patch_object(100, 10, 90), index_object(long_line)},
                                       "object 1: index line 1 is longer than 1000 bytes"},
        {"a byte outside ASCII",       {patch_object(100, 10, 90), index_object("1 caf\xc3\xa9\n")},
                                       "object 1: index line 1 holds a byte that is not printable text"},
        {"an index that names none of the patches", {patch_object(100, 10, 90), index_object("1 piano\n")},
                                       "its index names none of the patches it holds"},
        {"only the first index counts", {patch_object(100, 10, 90), index, index_object("257 begin_multipatch\n35 p\n")}, ""},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        const Bytes bytes = datafile_bytes(t.objects);
        EXPECT_EQ(check_patch_set(bytes.data(), bytes.size()), t.reason);
    }
}

static int open_descriptors()
{
    int count = 0;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (readdir(fds))
            count++;
        closedir(fds);
    }
    return count;
}

// The library is handed the game's copy in sealed memory: whatever then happens to the file on
// disk, renamed over, truncated or rewritten in place, the copy reads the same, and nothing can
// write, shrink or grow it. Closing it leaves no descriptor behind, nor does a refusal.
TEST(seal_copy, the_library_reads_the_copy_whatever_happens_to_the_file)
{
    const std::string dir = testing::TempDir() + "brikovane-test-open-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string path = dir + "/zumbla.dat", other = dir + "/other.dat";
    const Bytes good = datafile_bytes(valid_objects());
    write_bytes(path, good);

    const int before = open_descriptors();
    Bytes copy;
    ASSERT_EQ(copy_datafile(good.data(), good.size(), copy), "");
    // As the game makes it, read and sealed by one call; the file's bytes let go on return.
    SealedCopy sealed = seal_copy_of_file(path.c_str(), "zumbla.dat", copy_datafile);
    ASSERT_EQ(sealed.problem, "");
    ASSERT_GE(sealed.fd, 0);
    EXPECT_EQ(open_descriptors(), before + 1);
    EXPECT_EQ(sealed.library_path, "/proc/self/fd/" + std::to_string(sealed.fd));

    write_bytes(other, Bytes(good.begin(), good.begin() + 100));
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(read_bytes(sealed.library_path), copy);
    ASSERT_EQ(truncate(path.c_str(), 10), 0);
    EXPECT_EQ(read_bytes(sealed.library_path), copy);

    EXPECT_EQ(write(sealed.fd, "x", 1), -1);
    EXPECT_EQ(ftruncate(sealed.fd, 1), -1);
    EXPECT_EQ(ftruncate(sealed.fd, off_t(copy.size()) + 1), -1);
    const int again = open(sealed.library_path.c_str(), O_RDWR);
    if (again >= 0) {   // opened for writing through /proc, the seals still hold
        EXPECT_EQ(write(again, "x", 1), -1);
        close(again);
    }
    EXPECT_EQ(read_bytes(sealed.library_path), copy);
    close(sealed.fd);
    EXPECT_EQ(open_descriptors(), before);
    // A file the check refuses leaves nothing open either: the file is 10 bytes now.
    const SealedCopy refused = seal_copy_of_file(path.c_str(), "zumbla.dat", copy_datafile);
    EXPECT_NE(refused.problem, "");
    EXPECT_EQ(refused.fd, -1);
    EXPECT_EQ(open_descriptors(), before);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// The walk gives back the pages of the read file that it has passed, and a fault maps pages
// around it again: the copy of a file of many objects, read and sealed as the game reads it,
// is the copy made from memory, stored plain or packed as a whole.
TEST(seal_copy, a_file_let_go_behind_the_walk_copies_whole)
{
    std::vector<Object> objects = valid_objects();
    for (int k = 0; k < 40000; k++)
        objects.push_back({kind("DATA"), Bytes(std::size_t(k % 61), static_cast<unsigned char>(k)), "X" + std::to_string(k)});
    const Bytes plain = datafile_bytes(objects);
    ASSERT_GT(plain.size(), std::size_t(2) << 20);
    const std::string path = testing::TempDir() + "brikovane-test-walk-" + std::to_string(getpid()) + ".dat";
    for (const Bytes &file : {plain, packed_datafile(plain)}) {
        SCOPED_TRACE(file == plain ? "plain" : "packed as a whole");
        Bytes copy;
        ASSERT_EQ(copy_datafile(file.data(), file.size(), copy), "");
        write_bytes(path, file);
        const SealedCopy sealed = seal_copy_of_file(path.c_str(), "zumbla.dat", copy_datafile);
        ASSERT_EQ(sealed.problem, "");
        EXPECT_TRUE(read_bytes(sealed.library_path) == copy);
        close(sealed.fd);
    }
    unlink(path.c_str());
}

// The synthesiser's own search (find_allegro_resource): allegro.cfg's [sound] patches, else the
// program's folder, $ALLEGRO, $ULTRADIR (each: patches.dat with its index object, default.cfg,
// midi/default.cfg), then the system's places for a patches.dat, the first that exists taken
// ("final"). A bare name is looked for in each folder first, and in the home folder (a .cfg as
// a hidden .rc too), /etc and the shared folders; a datafile's index is the named object.
TEST(instrument_places, follow_the_synthesisers_order)
{
    auto listed = [](const std::vector<InstrumentPlace> &places) {
        std::string text;
        for (const InstrumentPlace &p : places)
            text += (p.datafile ? "dat " + p.path + "#" + p.object : "text " + p.path) + (p.final ? " final" : "") +
                    (p.hidden_ok ? " hidden" : "") + "\n";
        return text;
    };
    auto system = [](const std::string &object) {
        std::string text;
        for (const char *path : {"/home/me/patches.dat", "/etc/patches.dat", "/usr/share/allegro/patches.dat",
                                 "/usr/local/share/allegro/patches.dat"})
            text += std::string("dat ") + path + "#" + object + " final\n";
        return text;
    };
    auto folder = [](const std::string &dir) {
        return "dat " + dir + "patches.dat#default_cfg\ntext " + dir + "default.cfg\ntext " + dir + "midi/default.cfg\n";
    };
    const struct { const char *what; const char *named, *allegro, *ultradir; std::string places; } CASES[] = {
        {"nothing set", nullptr, nullptr, nullptr, folder("/games/") + system("default_cfg")},
        {"$ALLEGRO and $ULTRADIR", nullptr, "/a", "/u/",
         folder("/games/") + folder("/a/") + folder("/u/") + system("default_cfg")},
        {"an empty setting counts as none", "", nullptr, nullptr, folder("/games/") + system("default_cfg")},
        {"a folder named", "/sets/", "/a", nullptr, folder("/sets/")},
        {"a datafile named", "/sets/GM.DAT", nullptr, nullptr, "dat /sets/GM.DAT#default_cfg final\n"},
        {"a text index named", "/sets/gm.cfg", nullptr, nullptr, "text /sets/gm.cfg final\n"},
        {"an object named", "/sets/gm.dat#index", nullptr, nullptr, "dat /sets/gm.dat#index final\n"},
        {"a bare name", "mine.cfg", "/a", nullptr,
         "text /games/mine.cfg\ndat /games/patches.dat#mine_cfg\n" + folder("/games/") +
         "text /a/mine.cfg\ndat /a/patches.dat#mine_cfg\n" + folder("/a/") +
         "text /home/me/mine.cfg\ntext /home/me/.minerc hidden\ntext /etc/mine.cfg\ntext /etc/minerc\n" +
         system("mine_cfg")},
        {"a bare datafile name", "gm.v2.dat", nullptr, nullptr,
         "dat /games/gm.v2.dat#default_cfg\ndat /games/patches.dat#gm_v2_dat\n" + folder("/games/") +
         "dat /home/me/gm.v2.dat#default_cfg\ndat /etc/gm.v2.dat#default_cfg\n"
         "dat /usr/share/allegro/gm.v2.dat#default_cfg\ndat /usr/local/share/allegro/gm.v2.dat#default_cfg\n" +
         system("gm_v2_dat")},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(listed(instrument_places(t.named, "/games/", t.allegro, t.ultradir, "/home/me")), t.places);
    }
}

// Under an address-space limit (ulimit -v) an allocation of the check may fail: the check then
// says so, for the game's one line, and nothing aborts. A tune packed on its own is unpacked
// whole (3.5 MiB) to be read, in a child process whose limit leaves 1 MiB.
TEST(datafile_check, a_failed_allocation_is_said_in_one_line)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space: a limit on it is the "
                    "normal build's to test";
#endif
    std::vector<Object> objects = valid_objects();
    objects[MUSIC_GAME].data = tune_with_track(notes_at_once(1));
    objects[MUSIC_GAME].data.resize(std::size_t(3500) << 10, 0);
    const Bytes file = datafile_with_packed_objects(objects);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        unsigned long pages = 0;
        FILE *statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%lu", &pages) != 1)
            _exit(3);
        std::fclose(statm);
        const rlim_t bound = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 20);
        const struct rlimit limit = {bound, bound};
        setrlimit(RLIMIT_AS, &limit);
        // An emulator of another machine (qemu-user) takes the limit and keeps it off its own
        // address space: then no allocation can fail here.
        void *beyond = mmap(nullptr, std::size_t(64) << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (beyond != MAP_FAILED)
            _exit(5);
        const std::string problem = check_datafile(file);
        if (write(pipe_ends[1], problem.data(), problem.size()) < 0)
            _exit(4);
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string said;
    char piece[256];
    for (ssize_t n; (n = read(pipe_ends[0], piece, sizeof piece)) > 0;)
        said.append(piece, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 5)
        GTEST_SKIP() << "the address-space limit is not kept here (as under qemu-user)";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(said, "cannot be checked: out of memory (is the address-space limit, ulimit -v, too low?)");
}

// The library holds every patch of the copy in memory: the copy takes at most 48 MiB of them,
// those its index names.
TEST(patch_check, the_copy_holds_at_most_48_mib_of_patches)
{
    const auto patch_named = [](const char *name, std::uint32_t length) {
        Object o = patch_object(length, 10, 90);
        o.name = name;
        return o;
    };
    const std::uint32_t MIB = 1 << 20;
    const struct { const char *what; std::vector<Object> objects; std::string reason; } CASES[] = {
        {"two patches of 24 MiB, one named", {patch_named("p", 24 * MIB), patch_named("q", 24 * MIB), index_object("1 p\n")}, ""},
        {"two patches of 24 MiB, both named", {patch_named("p", 24 * MIB), patch_named("q", 24 * MIB), index_object("1 p\n2 q\n")},
         "its index names more than 48 MiB of patches; the game loads up to 48 MiB"},
        {"a patch of 48 MiB and its headers", {patch_named("p", 48 * MIB), index_object("1 p\n")},
         "object 0 (p) is a patch of 50331983 bytes; the game loads up to 48 MiB of instruments"},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        const Bytes bytes = datafile_bytes(t.objects);
        EXPECT_EQ(check_patch_set(bytes.data(), bytes.size()), t.reason);
    }
}

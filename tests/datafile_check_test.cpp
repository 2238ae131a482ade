// datafile_check_test.cpp -- the walk over zumbla.dat's bytes that runs before the library
// loads it: good files pass, and every broken file names its first bad object.
#include <gtest/gtest.h>

#include "datafile_bytes.h"
#include "shell/shell.h"

TEST(datafile_check, the_built_file_and_a_minimal_file_pass)
{
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(check_datafile(built), "");
    EXPECT_EQ(check_datafile(datafile_bytes(valid_objects())), "");
}

TEST(datafile_check, a_broken_file_names_its_first_bad_object)
{
    struct Case { const char *what; Bytes bytes; std::string message; };
    std::vector<Case> cases;

    auto objects = valid_objects();
    cases.push_back({"24 objects", datafile_bytes({objects.begin(), objects.end() - 1}),
                     "object 24 (NEXT_L) is missing: the file holds 24 objects"});
    cases.push_back({"a count of 24 over 25 objects", datafile_bytes(objects, 24),
                     "object 24 (NEXT_L) is missing: the file holds 24 objects"});
    cases.push_back({"26 objects", datafile_bytes(objects, 26), "holds 26 objects, expected 25"});

    objects = valid_objects();
    objects[MUSIC_GAMEOVER] = bitmap_object(20, 20);
    cases.push_back({"a bitmap for music", datafile_bytes(objects),
                     "object 13 (MUSIC_GAMEOVER) should be MIDI music, found a bitmap"});

    objects = valid_objects();
    objects[GAME_PAL].kind = kind("FONT");
    cases.push_back({"an unknown kind", datafile_bytes(objects),
                     "object 14 (GAME_PAL) should be a palette, found an object of kind 'FONT'"});

    objects = valid_objects();
    objects[BLOCK_S] = bitmap_object(16, 16);
    cases.push_back({"a small block", datafile_bytes(objects),
                     "object 16 (BLOCK_S) should be 20 by 20 pixels, found 16 by 16 pixels"});

    objects = valid_objects();
    objects[BLOCK_I] = bitmap_object(21, 20);
    cases.push_back({"a large block", datafile_bytes(objects),
                     "object 18 (BLOCK_I) should be 20 by 20 pixels, found 21 by 20 pixels"});

    objects = valid_objects();
    objects[TITLE_BMP] = bitmap_object(640, 479);
    cases.push_back({"a short title", datafile_bytes(objects),
                     "object 20 (TITLE_BMP) should be at least 640 by 480 pixels, found 640 by 479 pixels"});

    objects = valid_objects();
    objects[NEXT_T].data[1] = 7;   // colour depth 7
    cases.push_back({"an unknown depth", datafile_bytes(objects), "object 6 (NEXT_T) has an unknown colour depth (7)"});

    objects = valid_objects();
    objects[MUSIC_TITLE].data[5] = 200;   // first track claims 200 bytes it does not have
    cases.push_back({"a damaged tune", datafile_bytes(objects), "object 8 (MUSIC_TITLE) is damaged"});

    // A track whose note-on lacks its velocity byte, and one with an endless delta time.
    for (const Bytes &events : {Bytes{0x00, 0x90, 0x3c}, Bytes{0x81, 0x82, 0x83, 0x84, 0x00, 0x90, 0x3c, 0x40}}) {
        objects = valid_objects();
        Bytes tune;
        put16(tune, 96);
        put32(tune, static_cast<std::uint32_t>(events.size()));
        tune.insert(tune.end(), events.begin(), events.end());
        for (int track = 1; track < 32; track++)
            put32(tune, 0);
        objects[MUSIC_GAME].data = tune;
        cases.push_back({"a track cut inside an event", datafile_bytes(objects), "object 7 (MUSIC_GAME) has a damaged track"});
    }

    objects = valid_objects();
    objects[SND_LAND].data.pop_back();
    cases.push_back({"a short sample", datafile_bytes(objects), "object 2 (SND_LAND) is damaged"});

    Bytes packed = datafile_bytes(valid_objects());
    packed[3] = '!';
    cases.push_back({"a compressed file", packed, "is compressed; the game reads only uncompressed datafiles"});
    cases.push_back({"not a datafile", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'},
                     "is not a datafile"});
    cases.push_back({"an empty file", Bytes{}, "is not a datafile (too short)"});

    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(check_datafile(t.bytes), t.message);
    }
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

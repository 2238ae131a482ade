// instruments_test.cpp -- the music's instruments as the game hands them to the library's own
// synthesiser and mixer (the fuzzers' stepped timer and mixing driver, no card): the title tune
// loads its instruments as it starts, the first game loads the rest, and from then on a long
// session of tune changes opens no file and keeps no memory, while every tune sounds as it did
// with every instrument loaded at start.
#include <gtest/gtest.h>
#include <allegro.h>

#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "datafile_bytes.h"
#include "datafile/datafile.h"
#include "fuzz_library.h"
#include "resources/resources.h"
#include "shell/sound.h"

namespace {

int open_descriptors()
{
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(folder))
        count += entry->d_name[0] != '.';
    closedir(folder);
    return count - 1;   // the folder's own
}

// Bytes the program holds from the allocator.
std::size_t allocated()
{
    return mallinfo2().uordblks;
}

class Instruments : public testing::Test {
protected:
    static DATAFILE *tunes;

    static void SetUpTestSuite()
    {
        start_library();
        // Where the player's settings would name the built set; the game copies it from there.
        set_config_string("sound", "patches", BUILD_DIR "/patches.dat");
        const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
        Bytes copy;
        if (copy_datafile(built.data(), built.size(), copy) != "")
            std::abort();
        tunes = load_datafile(write_memory_file("zumbla.dat", copy.data(), copy.size()).c_str());
        if (!tunes)
            std::abort();
    }

    static MIDI *tune(int object) { return static_cast<MIDI *>(tunes[object].dat); }

    // The first `calls` calls of the player (25 ms of the tune each) of `object`, as mixed.
    static std::vector<unsigned short> hear(int object, int calls)
    {
        std::vector<unsigned short> sound;
        mixed_sound = &sound;
        play_tune(tune(object), calls);
        mixed_sound = nullptr;
        return sound;
    }
};
DATAFILE *Instruments::tunes;

// The farthest any sample strays from silence (0x8000).
int loudest(const std::vector<unsigned short> &sound)
{
    int most = 0;
    for (const unsigned short s : sound)
        most = std::max(most, std::abs(int(s) - 0x8000));
    return most;
}

TEST_F(Instruments, every_tune_sounds_as_with_every_instrument_loaded_at_start)
{
    // 8 s of each tune: every instrument of the three has come in by then.
    const int calls = 320;
    const int tunes_in_order[] = {MUSIC_TITLE, MUSIC_GAME, MUSIC_GAMEOVER};

    // As the game starts: the title tune with only its own instruments, then a game, then the
    // game-over picture.
    remove_sound();
    EXPECT_EQ(start_sound(0), "");
    ASSERT_NE(midi_driver->id, MIDI_NONE);
    std::vector<std::vector<unsigned short>> heard;
    heard.push_back(hear(MUSIC_TITLE, calls));
    load_every_instrument();
    heard.push_back(hear(MUSIC_GAME, calls));
    heard.push_back(hear(MUSIC_GAMEOVER, calls));

    // As the game did before: every instrument loaded before the first tune.
    remove_sound();
    EXPECT_EQ(start_sound(0), "");
    load_every_instrument();
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(tunes_in_order[k]);
        const std::vector<unsigned short> expected = hear(tunes_in_order[k], calls);
        EXPECT_GT(loudest(expected), 2000);   // music, not a silent synthesiser
        EXPECT_TRUE(heard[k] == expected) << "the tune sounds otherwise: an instrument is missing";
    }
}

TEST_F(Instruments, tune_changes_open_nothing_once_a_game_has_started)
{
    remove_sound();
    EXPECT_EQ(start_sound(0), "");
    const int at_start = open_descriptors();

    // The title tune loads its instruments from the copy: the library opens it and keeps it
    // open. So does every tune started before all are loaded; the game starts only the title's.
    play_tune(tune(MUSIC_TITLE), 4);
    EXPECT_EQ(open_descriptors(), at_start + 1);
    play_tune(tune(MUSIC_TITLE), 4);
    EXPECT_EQ(open_descriptors(), at_start + 2) << "the library no longer keeps the set open";

    // The first game loads the rest; the game lets its own copy go.
    load_every_instrument();
    const int in_play = open_descriptors();
    EXPECT_LE(in_play, at_start + 2);
    const std::size_t memory = allocated();

    // A long session: 1000 games, each with its tune changes.
    for (int game = 0; game < 1000; game++) {
        load_every_instrument();
        play_tune(tune(MUSIC_GAME), 2);
        play_tune(tune(MUSIC_GAMEOVER), 2);
        play_tune(tune(MUSIC_TITLE), 2);
    }
    EXPECT_EQ(open_descriptors(), in_play);
    // One file kept open per change would be 12 MB here (4 KiB of buffer each).
    EXPECT_LT(allocated(), memory + 64 * 1024);

    // And the music still plays.
    EXPECT_GT(loudest(hear(MUSIC_GAME, 120)), 2000);
}

}   // namespace

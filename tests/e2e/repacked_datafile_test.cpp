// repacked_datafile_test.cpp -- zumbla.dat as a player may rebuild it with the library's own
// dat tool, plain, object by object (with the tool's info object added) or packed as a whole:
// the game starts on its title, plays its music and opens a game with its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "e2e.h"

using repacked_datafile = GameTest;

TEST_F(repacked_datafile, each_compression_mode_plays)
{
    for (const char *mode : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string("dat -c") + mode);
        const std::string dir = make_temp_dir("repacked");
        copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
        copy_file(BUILD_DIR "/patches.dat", dir + "/patches.dat", 0644);
        copy_file(std::string(BUILD_DIR "/tests/zumbla-c") + mode + ".dat", dir + "/zumbla.dat", 0644);

        ASSERT_NO_FATAL_FAILURE(launch(dir));
        ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 20)) << keep_shot(game, "repacked-title");
        Wav wav;
        const bool heard = wait_until([&] {
            wav = read_wav(game.home + "/out.wav");
            return std::any_of(wav.samples.begin(), wav.samples.end(), [](std::int16_t s) { return std::abs(int(s)) > 1000; });
        }, 30);
        EXPECT_TRUE(heard) << "no title music; stderr: " << stderr_of(game);
        ASSERT_NO_FATAL_FAILURE(start_playing(game));
        finish_game(game);
        remove_temp_dir(dir);
    }
}

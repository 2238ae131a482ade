// packaging_test.cpp -- the program as a packager installs it: without a sound device, with its
// data read-only, and started where its datafile is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "e2e.h"
#include "resources/resources.h"

using packaging = GameTest;

TEST_F(packaging, plays_silently_without_a_sound_device)
{
    Launch how;
    how.sound = Sound::NO_DEVICE;
    ASSERT_NO_FATAL_FAILURE(launch(BUILD_DIR, how));
    ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 20)) << keep_shot(game, "title");
    ASSERT_NO_FATAL_FAILURE(exit_from_title(game));
    // One line, the warning, and nothing from the sound library.
    const std::string err = stderr_of(game);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("brikovane: no sound device", 0), 0u) << err;
}

TEST_F(packaging, runs_with_its_data_read_only)
{
    // As a package installs it: the folder and the data belong to someone else and cannot be written.
    const std::string dir = make_temp_dir("install");
    copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
    copy_file(BUILD_DIR "/zumbla.dat", dir + "/zumbla.dat", 0444);
    copy_file(BUILD_DIR "/patches.dat", dir + "/patches.dat", 0444);
    chmod(dir.c_str(), 0555);

    Launch how;
    how.as_nobody = true;
    ASSERT_NO_FATAL_FAILURE(launch(dir, how));
    ASSERT_NO_FATAL_FAILURE(start_playing(game));
    ASSERT_NO_FATAL_FAILURE(escape_to_title(game));
    ASSERT_NO_FATAL_FAILURE(exit_from_title(game));
    EXPECT_EQ(stderr_of(game), "");
    finish_game(game);
    remove_temp_dir(dir);
}

TEST_F(packaging, started_without_its_datafile_ends_with_status_1)
{
    const std::string dir = make_temp_dir("no-data");
    copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
    game = start_game(dir);
    int status = -1;
    EXPECT_TRUE(wait_for_exit(game, status)) << "still running or killed by signal " << status;
    EXPECT_EQ(status, 1);
    // One line that names the file; startup_test.cpp holds the exact messages.
    const std::string err = stderr_of(game);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("brikovane: zumbla.dat: ", 0), 0u) << err;
    finish_game(game);
    remove_temp_dir(dir);
}

// title_test.cpp -- the title screen as a player meets it: the window and its picture, clicks
// that must do nothing, the Exit zone, the picture whole again after a game, and the title
// music on the sound device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "e2e.h"
#include "resources/resources.h"

using title = GameTest;

TEST_F(title, shows_its_picture_and_ends_by_the_exit_zone)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_TRUE(wait_until([&] { return window_name(game) == "Brikovane 1.0 dedicated to Ninquara"; }, 10)) << window_name(game);
    ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 20)) << keep_shot(game, "title");

    // Between the zones, and the right button anywhere: the title stays and the game runs on.
    struct Case { int x, y, button; const char *what; };
    const Case cases[] = {
        {mid_x(PLAY_ZONE), (PLAY_ZONE.y2 + EXIT_ZONE.y1) / 2, 1, "left button between Play and Exit"},
        {mid_x(PLAY_ZONE), mid_y(PLAY_ZONE), 3, "right button on Play"},
        {mid_x(EXIT_ZONE), mid_y(EXIT_ZONE), 3, "right button on Exit"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        hold_click(game, t.x, t.y, t.button);
        EXPECT_TRUE(wait_until([&] { return shows_picture(game, TITLE_BMP); }, 10));
        EXPECT_TRUE(is_running(game));
    }

    ASSERT_NO_FATAL_FAILURE(exit_from_title(game));
}

// Back from a game, the title covers all of it, also where the pointer stood.
TEST_F(title, covers_the_whole_game_when_it_comes_back)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(start_playing(game));
    ASSERT_NO_FATAL_FAILURE(escape_to_title(game));

    int differ = 0;
    EXPECT_TRUE(wait_until([&] {
        differ = mismatches(grab(game), TITLE_BMP, 0, 0, {0, 0, WINDOW_W, WINDOW_H}, {});
        return differ == 0;
    }, 5)) << differ << " pixels differ from the title picture; the game's pointer stood at " << PARK_X << ","
           << PARK_Y << "; " << keep_shot(game, "pointer-trace");
    ASSERT_NO_FATAL_FAILURE(exit_from_title(game));
}

TEST_F(title, music_reaches_the_sound_device)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 20)) << keep_shot(game, "title");

    // Three seconds of the tune, read from the file as the device fills it.
    constexpr double SECONDS = 3;
    Wav wav;
    const bool enough = wait_until([&] {
        wav = read_wav(game.home + "/out.wav");
        return wav.rate > 0 && wav.channels > 0 && wav.samples.size() >= SECONDS * wav.rate * wav.channels;
    }, 30);
    ASSERT_TRUE(enough) << "out.wav holds " << wav.samples.size() << " samples at " << wav.rate << " Hz; stderr: "
                        << stderr_of(game);
    int peak = 0;
    for (const std::int16_t s : wav.samples)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 1000) << "the title music is silent";
    EXPECT_LT(peak, 32767) << "the title music is clipped";
    ASSERT_NO_FATAL_FAILURE(exit_from_title(game));
}

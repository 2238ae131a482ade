// close_button_test.cpp -- the window's close button ends the program with status 0 from each
// screen: the title, a running game and the game-over picture.
#include <gtest/gtest.h>

#include "e2e.h"
#include "resources/resources.h"

namespace {

enum class Stage { TITLE, GAME, GAME_OVER };

// Brings the game to `stage` the way a player would.
void reach(Game &game, Stage stage)
{
    if (stage == Stage::TITLE) {
        ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 20)) << keep_shot(game, "title");
        return;
    }
    ASSERT_NO_FATAL_FAILURE(start_playing(game));
    if (stage == Stage::GAME) {
        // A piece on its way down: the game is inside a piece's controller.
        ASSERT_TRUE(wait_until([&] {
            const std::vector<std::string> rows = well_rows(grab(game));
            for (const std::string &row : rows)
                if (row.find_first_not_of(".?") != std::string::npos)
                    return true;
            return false;
        }, 20));
        return;
    }
    ASSERT_NO_FATAL_FAILURE(reach_game_over(game));
}

struct CloseButton : GameTest, testing::WithParamInterface<Stage> {};

const char *const STAGE_NAMES[] = {"title", "game", "game_over"};

void PrintTo(Stage stage, std::ostream *out)
{
    *out << STAGE_NAMES[int(stage)];
}

std::string stage_name(const testing::TestParamInfo<Stage> &info)
{
    return STAGE_NAMES[int(info.param)];
}

}

TEST_P(CloseButton, ends_the_program_with_status_0)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(reach(game, GetParam()));
    press_close_button(game);
    int status = -1;
    EXPECT_TRUE(wait_for_exit(game, status)) << "still running or killed by signal " << status;
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(from, CloseButton, testing::Values(Stage::TITLE, Stage::GAME, Stage::GAME_OVER),
                         stage_name);

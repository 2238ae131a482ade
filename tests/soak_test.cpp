// soak_test.cpp -- hundreds of whole games in one process, played by a script.
// The script runs inside vsync, which every redraw of the well and every preview calls on the
// game's own thread: there it checks the well and sets the keys and pending ticks for what
// comes next, and it never waits for the retrace, so the games run as fast as they can.
// Built with the sanitizers, the run also shows that the games leak nothing.
#include <gtest/gtest.h>
#include <allegro.h>

#include <cstdio>
#include <random>

#include "game_window.h"
#include "pieces/pieces.h"
#include "shell/resources.h"
#include "shell/shell.h"

namespace {

DATAFILE *resources = nullptr;
std::int32_t board[BOARD_CELLS];
std::mt19937 script;
bool playing = false;
int failures = 0;
long frames = 0;

void expect(bool holds, const char *what)
{
    if (!holds && failures++ < 10)
        ADD_FAILURE() << what << " (frame " << frames << ")";
}

// Every cell is free or a block, and the blocks are those the pieces brought in, less ten for
// each row removed, plus the four of a piece still falling.
void check_well()
{
    int blocks = 0;
    for (int k = 0; k < BOARD_CELLS; k++) {
        expect(board[k] == EMPTY_CELL || is_block_code(board[k]), "a cell holds neither a block nor EMPTY_CELL");
        blocks += board[k] != EMPTY_CELL;
    }
    const int surplus = blocks - (blocks_played - 10 * lines_completed);
    expect(surplus == 0 || surplus == 4, "the blocks in the well do not add up to the pieces and the rows removed");
    expect(score % 20 == 0 && score >= 20 * lines_completed, "the score does not match the rows removed");
}

// The next moves of the player: arrows and the space bar now and then, a burst of ticks,
// and rarely Escape.
void script_step()
{
    const unsigned roll = script();
    key[KEY_RIGHT] = (roll & 7) == 1;
    key[KEY_LEFT] = (roll & 7) == 2;
    key[KEY_SPACE] = (roll >> 3 & 3) == 0;
    key[KEY_ESC] = (roll >> 5) % 400 == 0;
    tick_counter.store(static_cast<std::int32_t>(roll >> 14 & 3));
}

} // namespace

extern "C" {
void __wrap_vsync(void)
{
    if (!playing)
        return;
    frames++;
    check_well();
    script_step();
}
}

TEST(soak, two_hundred_games_keep_the_well_and_counters_consistent)
{
    // A held click on Continue ends each game-over screen at once.
    mouse_x = 300;
    mouse_y = 390;
    mouse_b = 1;
    int games_over = 0, games_escaped = 0;
    for (int game = 0; game < 200 && failures == 0; game++) {
        script.seed(1000 + game);
        std::srand(static_cast<unsigned>(game));
        for (int k = 0; k < BOARD_CELLS; k++)
            board[k] = EMPTY_CELL;
        key[KEY_ESC] = 0;
        playing = true;
        play_game(board, resources);
        playing = false;
        bool top_row_blocked = false;
        for (int c = 0; c < BOARD_COLUMNS; c++)
            top_row_blocked |= board[c * BOARD_ROWS] != EMPTY_CELL;
        (key[KEY_ESC] && !top_row_blocked ? games_escaped : games_over)++;
        check_well();
        int blocks = 0;
        for (int k = 0; k < BOARD_CELLS; k++)
            blocks += board[k] != EMPTY_CELL;
        EXPECT_EQ(blocks, blocks_played - 10 * lines_completed) << "game " << game;
    }
    std::printf("soak: %ld frames, %d games over, %d ended by Escape\n", frames, games_over, games_escaped);
    EXPECT_GT(games_over, 100);
    EXPECT_GT(games_escaped, 0);
    key[KEY_ESC] = 0;
    mouse_b = 0;
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    resources = open_game_window("soak_tests");
    if (!resources)
        return 1;
    const int status = RUN_ALL_TESTS();
    unload_datafile(resources);
    allegro_exit();
    return status;
}

// game_test.cpp -- play_game: the start of a game, Escape, the end of a game by a full well,
// and the pieces that the draws bring with their previews.
#include <gtest/gtest.h>

#include "hud/hud.h"
#include "pieces/pieces.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "window.h"

namespace {

class Game : public testing::Test {
protected:
    void SetUp() override
    {
        remove_int(tick_callback);
        hold_timer = true;
        tick_counter.store(0);
        release_keys();
        mouse_x = 320;
        mouse_y = 240;
        mouse_b = 0;
        vsync_calls = 0;
        clear_to_color(screen, makecol(0, 0, 255));
    }
    void TearDown() override
    {
        hold_timer = false;
        release_keys();
        mouse_b = 0;
    }
};

bool shows_picture(int object, int x, int y, int w, int h)
{
    BITMAP *picture = static_cast<BITMAP *>(test_resources[object].dat);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            if (getpixel(screen, x + i, y + j) != getpixel(picture, i, j))
                return false;
    return true;
}

} // namespace

TEST_F(Game, escape_held_at_the_start_ends_it_after_the_panel_and_hud_before_any_piece)
{
    std::int32_t board[BOARD_CELLS];
    board_from_rows(board, {});
    score = 99;
    lines_completed = 99;
    blocks_played = 99;
    fall_speed = 8;
    tick_counter.store(57);   // ticks left over from an earlier game
    key[KEY_ESC] = 1;
    play_game(board, test_resources);

    EXPECT_EQ(vsync_calls, 0);   // no preview, no well drawn
    EXPECT_EQ(rows_of(board), std::vector<std::string>(BOARD_ROWS, ".........."));
    EXPECT_EQ(score, 0);
    EXPECT_EQ(lines_completed, 0);
    EXPECT_EQ(blocks_played, 0);
    EXPECT_EQ(fall_speed, 4);
    EXPECT_EQ(tick_counter.load(), 0);
    EXPECT_TRUE(shows_text(HUD_SCORE_X, HUD_SCORE_Y, hud_text(HUD_SCORE_TEXT, 0).c_str()));
    EXPECT_TRUE(shows_text(HUD_LEVEL_X, HUD_LEVEL_Y, hud_text(HUD_LEVEL_TEXT, 1).c_str()));
    EXPECT_TRUE(shows_text(HUD_BLOCKS_X, HUD_BLOCKS_Y, hud_text(HUD_BLOCKS_TEXT, 0).c_str()));
    EXPECT_TRUE(shows_text(HUD_LINES_X, HUD_LINES_Y, hud_text(HUD_LINES_TEXT, 0).c_str()));
    EXPECT_TRUE(shows_picture(PANEL_LEFT, PANEL_X, 0, PANEL_TOP_W, PANEL_TOP_H));
    EXPECT_TRUE(shows_picture(PANEL_RIGHT, PANEL_X + PANEL_TOP_W, 0, PANEL_TOP_W, PANEL_TOP_H));
    EXPECT_TRUE(shows_picture(PANEL_BOTTOM, PANEL_X, PANEL_TOP_H, 200, 80));   // above the HUD texts
    EXPECT_EQ(getpixel(screen, 100, 240), makecol(0, 0, 255));     // the well is left alone
}

TEST_F(Game, a_block_in_the_top_row_ends_it_through_the_game_over_screen)
{
    for (int column : {0, 4, 9}) {
        SCOPED_TRACE(column);
        SetUp();
        std::int32_t board[BOARD_CELLS];
        board_from_rows(board, {"SSSS.SSSSS"});
        board[column * BOARD_ROWS + 0] = 11;
        const std::vector<std::string> before = rows_of(board);
        // The player is already holding the button on Continue.
        mouse_x = 300;
        mouse_y = 400;
        mouse_b = 1;
        play_game(board, test_resources);
        EXPECT_EQ(rows_of(board), before);
        EXPECT_EQ(vsync_calls, 0);   // neither preview nor piece drawn
        EXPECT_TRUE(shows_picture(GAMEOVER_BMP, 0, 0, WINDOW_W, 300));
    }
}

TEST_F(Game, a_well_filled_up_to_the_entry_ends_it_with_every_block_in_place)
{
    // Every piece in every state covers a cell of rows 1 and 2 in columns 0 to 3.
    std::int32_t board[BOARD_CELLS];
    board_from_rows(board, {});
    for (int c = 0; c < 4; c++)
        for (int r = 1; r <= 2; r++)
            board[c * BOARD_ROWS + r] = 16;
    const std::vector<std::string> before = rows_of(board);
    mouse_x = CONTINUE_ZONE.x1;   // the zone's bottom-left corner
    mouse_y = CONTINUE_ZONE.y2;
    mouse_b = 1;
    play_game(board, test_resources);
    EXPECT_EQ(rows_of(board), before);
    EXPECT_EQ(blocks_played, 0);
    EXPECT_TRUE(shows_picture(GAMEOVER_BMP, 0, 0, WINDOW_W, 300));
}

namespace {

// What the preview-order test watches: at each redraw, the blocks in the well and the
// preview picture in the box.
struct Watch {
    std::int32_t *board;
    int blocks_before;
    std::vector<std::int32_t> entered;   // block code of each piece as it appears
    std::vector<int> previewed;          // the preview shown when it appeared
} watch;

int preview_on_screen()
{
    for (int object : {NEXT_O, NEXT_T, NEXT_Z, NEXT_J, NEXT_S, NEXT_I, NEXT_L})
        if (shows_picture(object, PREVIEW_X, PREVIEW_Y, PREVIEW_SIZE, PREVIEW_SIZE))
            return object;
    return -1;
}

void watch_redraw()
{
    int blocks = 0;
    std::int32_t newest = EMPTY_CELL;
    for (int k = 0; k < BOARD_CELLS; k++) {
        if (watch.board[k] != EMPTY_CELL)
            blocks++;
    }
    // A piece has just entered when the well holds four more blocks than at the last redraw;
    // its cells are the non-empty ones of the top rows.
    if (blocks == watch.blocks_before + 4) {
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 4; r++)
                if (watch.board[c * BOARD_ROWS + r] != EMPTY_CELL)
                    newest = watch.board[c * BOARD_ROWS + r];
        watch.entered.push_back(newest);
        watch.previewed.push_back(preview_on_screen());
    }
    watch.blocks_before = blocks;
    tick_counter.store(100);   // each piece drops to the floor in its first pass
    key[KEY_ESC] = watch.entered.size() >= 5;
}

} // namespace

// Every piece that enters is the one the preview showed while the piece before it fell.
TEST_F(Game, the_preview_shows_the_piece_that_comes_next)
{
    skip_retrace = true;
    std::srand(7);
    std::int32_t board[BOARD_CELLS];
    board_from_rows(board, {});
    watch = Watch{board, 0, {}, {}};
    vsync_hook = watch_redraw;
    play_game(board, test_resources);
    vsync_hook = nullptr;
    skip_retrace = false;
    ASSERT_EQ(watch.entered.size(), 5u);
    for (std::size_t k = 1; k < watch.entered.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(watch.previewed[k - 1], watch.entered[k] + 1);
    }
}

// The draw's remainder picks the piece, J T Z I O S L, and its preview is that piece's.
TEST_F(Game, each_draw_brings_the_piece_its_preview_shows)
{
    const std::int32_t block_of_draw[7] = {BLOCK_J, BLOCK_T, BLOCK_Z, BLOCK_I, BLOCK_O, BLOCK_S, BLOCK_L};
    skip_retrace = true;
    for (int draw = 0; draw < 7; draw++) {
        SCOPED_TRACE(draw);
        std::int32_t board[BOARD_CELLS];
        board_from_rows(board, {});
        tick_counter.store(30);   // enough to reach the floor in the first pass
        EXPECT_TRUE(PIECE_CHOICES[draw].controller(board, test_resources));
        int blocks = 0;
        for (int k = 0; k < BOARD_CELLS; k++)
            if (board[k] != EMPTY_CELL) {
                EXPECT_EQ(board[k], block_of_draw[draw]);
                blocks++;
            }
        EXPECT_EQ(blocks, 4);
        EXPECT_EQ(PIECE_CHOICES[draw].preview, block_of_draw[draw] + 1);
    }
    skip_retrace = false;
}

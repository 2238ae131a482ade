// game_test.cpp -- play_game: the start of a game, Escape, the end of a game by a full well,
// and the pieces that the draws bring with their previews.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "picture_details.h"
#include "test_pieces.h"
#include "state/game_state.h"
#include "pieces/controller.h"
#include "shell/game.h"
#include "shell/screens.h"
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

// The screen from (x, y) shows the w by h pixels of the picture from its (px, py).
bool shows_part(int object, int px, int py, int x, int y, int w, int h)
{
    BITMAP *picture = static_cast<BITMAP *>(test_resources[object].dat);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            if (getpixel(screen, x + i, y + j) != getpixel(picture, px + i, py + j))
                return false;
    return true;
}

bool shows_picture(int object, int x, int y, int w, int h)
{
    return shows_part(object, 0, 0, x, y, w, h);
}

} // namespace

TEST_F(Game, escape_held_at_the_start_ends_it_after_the_panel_and_hud_before_any_piece)
{
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    score = 99;
    lines_completed = 99;
    blocks_played = 99;
    fall_speed = 8;
    tick_counter.store(57);   // ticks left over from an earlier game
    key[KEY_ESC] = 1;
    play_game(board, test_resources);

    EXPECT_EQ(vsync_calls, 0);   // no preview, no well drawn
    EXPECT_EQ(rows_of(board), std::vector<std::string>(24, ".........."));
    EXPECT_EQ(score, 0);
    EXPECT_EQ(lines_completed, 0);
    EXPECT_EQ(blocks_played, 0);
    EXPECT_EQ(fall_speed, 4);
    EXPECT_EQ(tick_counter.load(), 0);
    const struct { const char *text; int x, y; } texts[] = {
        {"Score: 0", 220, 400}, {"Level: 1", 380, 400}, {"Blocks played: 0", 220, 420}, {"Lines completed: 0", 220, 440}};
    for (const auto &t : texts)
        EXPECT_TRUE(shows_text(t.x, t.y, t.text)) << t.text << " at " << t.x << "," << t.y;
    // The side panel's three parts: PANEL_LEFT (object 3) and PANEL_RIGHT (object 22), 220 by 317,
    // side by side from (200, 0); PANEL_BOTTOM (object 21), 440 by 163, from (200, 317), seen
    // around the HUD texts.
    EXPECT_TRUE(shows_picture(3, 200, 0, 220, 317)) << "PANEL_LEFT";
    EXPECT_TRUE(shows_picture(22, 420, 0, 220, 317)) << "PANEL_RIGHT";
    EXPECT_TRUE(shows_picture(21, 200, 317, 440, 83)) << "PANEL_BOTTOM above the texts";
    EXPECT_TRUE(shows_part(21, 0, 131, 200, 448, 440, 32)) << "PANEL_BOTTOM below the texts";
    EXPECT_TRUE(shows_picture(21, 200, 317, 20, 163)) << "PANEL_BOTTOM left of the texts";
    EXPECT_EQ(getpixel(screen, 199, 240), makecol(0, 0, 255));     // the well is left alone
}

TEST_F(Game, a_block_in_the_top_row_ends_it_through_the_game_over_screen)
{
    for (int column : {0, 4, 9}) {
        SCOPED_TRACE(column);
        SetUp();
        std::int32_t board[CELLS];
        board_from_rows(board, {"SSSS.SSSSS"});
        board[cell(column, 0)] = 11;
        const std::vector<std::string> before = rows_of(board);
        // The player is already holding the button on Continue.
        mouse_x = 300;
        mouse_y = 400;
        mouse_b = 1;
        play_game(board, test_resources);
        EXPECT_EQ(rows_of(board), before);
        EXPECT_EQ(vsync_calls, 0);   // neither preview nor piece drawn
        EXPECT_TRUE(shows_picture(4, 0, 0, 640, 300)) << "GAMEOVER_BMP";
    }
}

TEST_F(Game, a_well_filled_up_to_the_entry_ends_it_with_every_block_in_place)
{
    // Every piece in every state covers a cell of rows 1 and 2 in columns 0 to 3.
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    for (int c = 0; c < 4; c++)
        for (int r = 1; r <= 2; r++)
            board[cell(c, r)] = 16;
    const std::vector<std::string> before = rows_of(board);
    mouse_x = 161;   // the continue zone's bottom-left corner
    mouse_y = 411;
    mouse_b = 1;
    play_game(board, test_resources);
    EXPECT_EQ(rows_of(board), before);
    EXPECT_EQ(blocks_played, 0);
    EXPECT_TRUE(shows_picture(4, 0, 0, 640, 300)) << "GAMEOVER_BMP";
}

namespace {

const TestPiece *test_piece_of(std::int32_t code)
{
    for (const TestPiece &look : TEST_PIECES)
        if (look.block == code)
            return &look;
    return nullptr;
}

// The preview box, 80 by 80 at (510, 140), as the screen shows it: the blocks of its shape, one
// character a block at the preview pictures' block pitch, and the piece whose block picture is
// nearest in colour to the first block's face.
struct Preview { std::vector<std::string> shape; char letter; bool in_place; };

Preview preview_on_screen()
{
    int x1 = 640, y1 = 480, x2 = -1, y2 = -1;
    for (int y = 140; y < 220; y++)
        for (int x = 510; x < 590; x++)
            if (getpixel(screen, x, y) != 0)
                x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    Preview seen{{}, '?', false};
    // One of the seven preview pictures, NEXT_O to NEXT_L, whole in the box.
    for (const int object : {1, 6, 10, 12, 17, 19, 24})
        seen.in_place |= shows_picture(object, 510, 140, 80, 80);
    if (x2 < 0)
        return seen;
    // Each block is drawn a pixel inside its square of the pitch.
    const int pitch = PREVIEW_BLOCK_PITCH, left = x1 - 1, top = y1 - 1;
    const int columns = (x2 - left + 2) / pitch, rows = (y2 - top + 2) / pitch;
    int face = -1;
    for (int r = 0; r < rows; r++) {
        std::string row;
        for (int c = 0; c < columns; c++) {
            const int p = getpixel(screen, left + c * pitch + pitch / 2, top + r * pitch + pitch / 2);
            row += p != 0 ? '#' : '.';
            if (p != 0 && face < 0)
                face = p;
        }
        seen.shape.push_back(row);
    }
    int nearest = 1 << 30;
    for (const TestPiece &look : TEST_PIECES) {
        BITMAP *block = static_cast<BITMAP *>(test_resources[look.block].dat);
        const int p = getpixel(block, 10, 10);
        const int d = std::abs(getr(p) - getr(face)) + std::abs(getg(p) - getg(face)) + std::abs(getb(p) - getb(face));
        if (d < nearest)
            nearest = d, seen.letter = look.letter;
    }
    return seen;
}

// What the preview test watches: at each redraw, the blocks in the well and the preview box.
struct Watch {
    std::int32_t *board;
    int blocks_before;
    std::vector<std::int32_t> entered;   // block code of each piece as it appears
    std::vector<Preview> previewed;      // the preview box when it appeared
    std::set<char> seen;                 // pieces that have entered
} watch;

void watch_redraw()
{
    int blocks = 0;
    std::int32_t newest = FREE;
    for (int k = 0; k < CELLS; k++) {
        if (watch.board[k] != FREE)
            blocks++;
    }
    // A piece has just entered when the well holds four more blocks than at the last redraw;
    // its cells are the non-empty ones of the top rows.
    if (blocks == watch.blocks_before + 4) {
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 4; r++)
                if (watch.board[cell(c, r)] != FREE)
                    newest = watch.board[cell(c, r)];
        watch.entered.push_back(newest);
        watch.previewed.push_back(preview_on_screen());
        if (const TestPiece *look = test_piece_of(newest))
            watch.seen.insert(look->letter);
        // The landed pieces below are taken away, so the game runs until every piece has come.
        for (int c = 0; c < 10; c++)
            for (int r = 4; r < 24; r++)
                watch.board[cell(c, r)] = FREE;
        blocks = 4;
    }
    watch.blocks_before = blocks;
    tick_counter.store(100);   // each piece drops to the floor in its first pass
    key[KEY_ESC] = watch.seen.size() == 7 || watch.entered.size() >= 200;
}

} // namespace

// Every piece that enters is the one the preview box showed, in shape and colour, while the
// piece before it fell; all seven come.
TEST_F(Game, the_preview_shows_the_piece_that_comes_next)
{
    skip_retrace = true;
    std::srand(7);
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    watch = Watch{board, 0, {}, {}, {}};
    vsync_hook = watch_redraw;
    play_game(board, test_resources);
    vsync_hook = nullptr;
    skip_retrace = false;
    ASSERT_EQ(watch.seen.size(), 7u) << "after " << watch.entered.size() << " pieces";
    for (std::size_t k = 1; k < watch.entered.size(); k++) {
        const TestPiece *look = test_piece_of(watch.entered[k]);
        ASSERT_NE(look, nullptr) << "piece " << k << " left code " << watch.entered[k];
        SCOPED_TRACE(testing::Message() << "piece " << k << ", " << look->letter);
        const Preview &shown = watch.previewed[k - 1];
        EXPECT_TRUE(same_piece_shape(look->shape, shown.shape)) << testing::PrintToString(shown.shape);
        EXPECT_EQ(shown.letter, look->letter) << "the preview's colour is another piece's";
        EXPECT_TRUE(shown.in_place) << "no preview picture whole at (510, 140)";
    }
}

// The draw's remainder picks the piece, J T Z I O S L, and its preview picture.
TEST_F(Game, each_draw_brings_the_piece_its_preview_shows)
{
    const struct { char letter; std::int32_t code; int preview; } by_draw[7] = {
        {'J', 11, 12}, {'T', 5, 6}, {'Z', 9, 10}, {'I', 18, 19}, {'O', 0, 1}, {'S', 16, 17}, {'L', 23, 24}};
    skip_retrace = true;
    for (int draw = 0; draw < 7; draw++) {
        SCOPED_TRACE(by_draw[draw].letter);
        std::int32_t board[CELLS];
        board_from_rows(board, {});
        tick_counter.store(30);   // enough to reach the floor in the first pass
        EXPECT_TRUE(PIECE_CHOICES[draw].controller(board, test_resources));
        int blocks = 0;
        for (int k = 0; k < CELLS; k++)
            if (board[k] != FREE) {
                EXPECT_EQ(board[k], by_draw[draw].code);
                blocks++;
            }
        EXPECT_EQ(blocks, 4);
        EXPECT_EQ(PIECE_CHOICES[draw].preview, by_draw[draw].preview);
    }
    skip_retrace = false;
}

namespace {

// What the level test plays: the completed rows it starts from, set once the game has reset
// them, then every piece dropped straight to the floor; Escape held once two pieces have landed.
struct LevelPlay {
    std::int32_t rows_before;
    bool started;
    std::vector<long> timer_speeds;   // install_int_ex's rate at each pass
} level_play;

void play_for_level()
{
    if (!level_play.started) {
        lines_completed = level_play.rows_before;
        level_play.started = true;
    }
    if (timer_installs > 0)
        level_play.timer_speeds.push_back(last_timer_speed);
    timer_installs = 0;
    tick_counter.store(100);
    key[KEY_ESC] = blocks_played >= 8;
}

} // namespace

// Rows completed in play raise the level once they pass 10, 50, 110 and 190: the next piece
// comes with the new level's text at (380, 400) and its fall timer at the new rate, the
// library's 1193181 timer ticks a second divided by 4 to 8 rows a second.
TEST_F(Game, completed_rows_raise_the_level_for_the_next_piece)
{
    struct Case { std::int32_t rows_before; const char *full_rows; const char *level; long speed; };
    const Case cases[] = {
        {  0, "",      "Level: 1", 1193181 / 4},
        {  9, "#",     "Level: 1", 1193181 / 4},   // 10 rows: not more than 10
        { 10, "#",     "Level: 2", 1193181 / 5},
        {  0, "####",  "Level: 1", 1193181 / 4},
        {  7, "####",  "Level: 2", 1193181 / 5},   // four rows cleared by one piece
        { 49, "#",     "Level: 2", 1193181 / 5},
        { 50, "#",     "Level: 3", 1193181 / 6},
        {109, "#",     "Level: 3", 1193181 / 6},
        {110, "#",     "Level: 4", 1193181 / 7},
        {189, "#",     "Level: 4", 1193181 / 7},
        {190, "#",     "Level: 5", 1193181 / 8},
        {300, "##",    "Level: 5", 1193181 / 8},
    };
    skip_retrace = true;
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << t.rows_before << " rows, then " << std::string(t.full_rows).size());
        SetUp();
        skip_retrace = true;
        std::int32_t board[CELLS];
        board_from_rows(board, {});
        for (std::size_t k = 0; t.full_rows[k]; k++)   // full rows at the foot, cleared after the first piece
            for (int c = 0; c < 10; c++)
                board[cell(c, 23 - int(k))] = 23;
        std::srand(1);
        timer_installs = 0;
        level_play = LevelPlay{t.rows_before, false, {}};
        vsync_hook = play_for_level;
        play_game(board, test_resources);
        vsync_hook = nullptr;
        EXPECT_EQ(blocks_played, 8);
        ASSERT_GE(level_play.timer_speeds.size(), 2u);
        EXPECT_EQ(level_play.timer_speeds.front(), 1193181 / 4) << "the first piece falls at level 1";
        EXPECT_EQ(level_play.timer_speeds.back(), t.speed) << "the second piece";
        EXPECT_TRUE(shows_text(380, 400, t.level));
    }
    skip_retrace = false;
}

namespace {

// Escape tapped while the first piece falls: held for one pass, let go at the next.
struct EscapeTap { int passes; } escape_tap;

void tap_escape_mid_fall()
{
    escape_tap.passes++;
    key[KEY_ESC] = escape_tap.passes == 4 || blocks_played >= 8;
    tick_counter.store(escape_tap.passes < 8 ? 1 : 100);
}

} // namespace

TEST_F(Game, escape_tapped_while_a_piece_falls_does_nothing)
{
    skip_retrace = true;
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    escape_tap = EscapeTap{0};
    vsync_hook = tap_escape_mid_fall;
    play_game(board, test_resources);
    vsync_hook = nullptr;
    skip_retrace = false;
    EXPECT_EQ(blocks_played, 8) << "the game ended before the second piece landed";
    EXPECT_TRUE(shows_text(220, 420, "Blocks played: 8"));
}

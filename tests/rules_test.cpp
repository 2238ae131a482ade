// rules_test.cpp -- the rules that need no window: click zones, levels, stamping, full rows
// and the cell tests of the movement rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "board_cells.h"
#include "pieces/controller.h"
#include "pieces/piece_tables.h"
#include "playfield/playfield.h"
#include "shell/game.h"
#include "shell/zones.h"

// Checks the game's rules as plain functions on points, numbers and boards held in local arrays,
// so no test depends on another. The zone tests probe edges and mouse buttons, and the level test
// probes both sides of each threshold. The stamp tests write piece templates over a filled board
// to show which cells change. The last tests ask whether a row is full or holds a block, and
// whether a movement rule lets a piece at a given position move.
TEST(zones, bounds_are_inclusive_on_every_edge)
{
    struct Case { const char *zone; Zone z; int x, y; bool inside; };
    // For each zone, two opposite corners that must be inside, then a point one pixel beyond each
    // of the four edges. PLAY_ZONE, for example, spans x 41 to 245 and y 193 to 239, both ends
    // included.
    const Case cases[] = {
        {"play", PLAY_ZONE,  41, 193, true }, {"play", PLAY_ZONE, 245, 239, true },
        {"play", PLAY_ZONE,  40, 200, false}, {"play", PLAY_ZONE, 246, 200, false},
        {"play", PLAY_ZONE, 100, 192, false}, {"play", PLAY_ZONE, 100, 240, false},
        {"exit", EXIT_ZONE,  41, 256, true }, {"exit", EXIT_ZONE, 254, 304, true },
        {"exit", EXIT_ZONE,  40, 280, false}, {"exit", EXIT_ZONE, 255, 280, false},
        {"exit", EXIT_ZONE, 100, 255, false}, {"exit", EXIT_ZONE, 100, 305, false},
        {"continue", CONTINUE_ZONE, 161, 376, true }, {"continue", CONTINUE_ZONE, 459, 411, true },
        {"continue", CONTINUE_ZONE, 160, 390, false}, {"continue", CONTINUE_ZONE, 460, 390, false},
        {"continue", CONTINUE_ZONE, 300, 375, false}, {"continue", CONTINUE_ZONE, 300, 412, false},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << t.zone << " " << t.x << "," << t.y);
        EXPECT_EQ(in_zone(t.z, t.x, t.y), t.inside);
    }
}

TEST(zones, the_centre_of_the_screen_is_in_no_zone)
{
    // At y 240 the point is one pixel below PLAY_ZONE and above the other two zones.
    for (const Zone &z : {PLAY_ZONE, EXIT_ZONE, CONTINUE_ZONE})
        EXPECT_FALSE(in_zone(z, 320, 240));
}

TEST(zones, only_the_left_button_clicks)
{
    struct Case { int buttons; bool clicks; };
    // The buttons are a bit mask with the left one in bit 0: 3 and 7 click because that bit is set
    // among others, 6 does not.
    const Case cases[] = { {0, false}, {1, true}, {2, false}, {4, false}, {6, false}, {3, true}, {7, true} };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.buttons);
        EXPECT_EQ(zone_clicked(EXIT_ZONE, 100, 280, t.buttons), t.clicks);
        // y 250 falls in the gap between PLAY_ZONE, which ends at 239, and EXIT_ZONE, which starts
        // at 256, so no button may click there.
        EXPECT_FALSE(zone_clicked(EXIT_ZONE, 100, 250, t.buttons));
    }
}

TEST(levels, thresholds_are_strict)
{
    // The level is the fall speed less 3. A step needs more rows than its threshold (10, 50, 110,
    // 190): 10 rows keep speed 4, 11 give 5. At speed 8 even 500 rows raise nothing.
    struct Case { std::int32_t speed, rows, level; };
    const Case cases[] = {
        {4, 0, 1}, {4, 10, 1}, {4, 11, 2},
        {5, 50, 2}, {5, 51, 3},
        {6, 110, 3}, {6, 111, 4},
        {7, 190, 4}, {7, 191, 5},
        {8, 500, 5},
        {4, 51, 3},   // rows earned past two thresholds at once raise both steps
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << t.speed << ", rows " << t.rows);
        EXPECT_EQ(next_fall_speed(t.speed, t.rows) - 3, t.level);
    }
}

static PieceTemplate template_with(std::initializer_list<Cell> cells, std::int32_t code, int state)
{
    PieceTemplate t;
    // Only the listed cells of one state get the code; the other cells and the other states stay
    // SKIP, which stamp leaves alone.
    t.fill(SKIP);
    for (const Cell &cell : cells)
        t[template_index(cell.c, cell.r, state)] = code;
    return t;
}

TEST(stamp, a_template_of_skip_cells_changes_nothing)
{
    std::int32_t board[CELLS];
    // A mix of blocks and free cells, so that a stray write of either kind would show.
    for (int k = 0; k < CELLS; k++)
        board[k] = (k % 3 == 0) ? 18 : FREE;
    std::int32_t before[CELLS];
    std::copy(board, board + CELLS, before);
    PieceTemplate skip;
    skip.fill(SKIP);
    for (int state = 0; state < 4; state++)
        stamp(board, skip, 3, 7, state);
    EXPECT_TRUE(std::equal(board, board + CELLS, before));
}

TEST(stamp, colour_then_erase_leaves_empty_cells_in_exactly_the_piece)
{
    // A T in its state 2 at origin (6, 20): cells (6,20) (7,20) (8,20) (7,21); the box overlaps blocks.
    std::int32_t board[CELLS];
    // With a block in every cell, a cell freed or coloured outside the piece stands out.
    for (int k = 0; k < CELLS; k++)
        board[k] = 9;
    const PieceTemplate colour = template_with({{0, 0}, {1, 0}, {2, 0}, {1, 1}}, 5, 2);
    const PieceTemplate erase = template_with({{0, 0}, {1, 0}, {2, 0}, {1, 1}}, FREE, 2);
    stamp(board, colour, 6, 20, 2);
    // Template cell (1, 1) from origin (6, 20) lands on (7, 21).
    EXPECT_EQ(board[cell(7, 21)], 5);
    stamp(board, erase, 6, 20, 2);
    for (int c = 0; c < 10; c++) {
        for (int r = 0; r < 24; r++) {
            const bool piece = (r == 20 && c >= 6 && c <= 8) || (c == 7 && r == 21);
            EXPECT_EQ(board[cell(c, r)], piece ? FREE : 9) << c << "," << r;
        }
    }
}

TEST(rows, a_row_is_full_when_no_cell_is_empty)
{
    std::int32_t board[CELLS];
    std::fill(board, board + CELLS, FREE);
    // Code 0 is in the mix because it is a block like the rest; only FREE makes a cell empty.
    const std::int32_t mix[10] = {0, 5, 9, 11, 16, 18, 23, 0, 5, 9};
    for (int c = 0; c < 10; c++)
        board[cell(c, 23)] = mix[c];
    EXPECT_TRUE(row_is_full(board, 23));
    EXPECT_FALSE(row_is_full(board, 22));
    board[cell(4, 23)] = FREE;
    EXPECT_FALSE(row_is_full(board, 23));
}

// The game ends when the top row holds a block: any code but the free one counts, in any column.
TEST(rows, a_row_has_a_block_when_any_cell_is_not_empty)
{
    std::int32_t board[CELLS];
    std::fill(board, board + CELLS, FREE);
    EXPECT_FALSE(row_has_block(board, 0));
    // The first and last columns, where a scan one cell short would miss the block.
    for (const int c : {0, 9}) {
        board[cell(c, 0)] = 23;
        EXPECT_TRUE(row_has_block(board, 0)) << "column " << c;
        EXPECT_FALSE(row_has_block(board, 1));
        // Cleared again so that column 9 is tried with no block left in column 0.
        board[cell(c, 0)] = FREE;
    }
}

TEST(rule_allows, limit_first_then_cells_and_walls_are_never_free)
{
    std::int32_t board[CELLS];
    std::fill(board, board + CELLS, FREE);
    board[cell(5, 10)] = 11;
    struct Case { const char *what; Rule rule; std::int32_t x, y; bool allowed; };
    // A rule's cells are offsets from (x, y). With the block at (5, 10), offsets (2, 0) and (2, 1)
    // from (3, 9) reach (5, 9) and (5, 10), so the move is refused; from (3, 11) they reach two
    // free cells. The last three cases reach column -1, row 24 and column 10, outside the board.
    const Case cases[] = {
        {"free cells",              Rule(x_le(7), {{2, 0}, {2, 1}}), 3, 11, true },
        {"a block in a cell",       Rule(x_le(7), {{2, 0}, {2, 1}}), 3,  9, false},
        {"limit x <= 7 at 8",       Rule(x_le(7), {{2, 0}}),         8,  0, false},
        {"limit x >= 1 at 0",       Rule(x_ge(1), {{-1, 0}}),        0,  0, false},
        {"limit y <= 21 at 22",     Rule(y_le(21), {{0, 2}}),        0, 22, false},
        {"no limit",                Rule(NO_LIMIT, {{1, 0}}),        0,  0, true },
        {"never",                   Rule(NEVER, {{1, 0}}),           0,  0, false},
        {"cell left of the well",   Rule(NO_LIMIT, {{0, 2}}),       -1,  0, false},
        {"cell below the well",     Rule(NO_LIMIT, {{0, 1}}),        0, 23, false},
        {"cell right of the well",  Rule(NO_LIMIT, {{1, 0}}),        9,  0, false},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(rule_allows(board, t.rule, t.x, t.y), t.allowed);
    }
}

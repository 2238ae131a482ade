// rows_test.cpp -- clear_full_rows: which rows go, what comes down, the score, the count of
// completed rows, the texts and one redraw per removal.
#include <gtest/gtest.h>

#include "state/game_state.h"
#include "window.h"

// Runs clear_full_rows on boards built from text rows and checks the board it leaves along with
// the globals it updates: score, lines_completed and the vsync_calls counter. These globals
// outlive a test, so each test that checks one sets it before the call. The first test takes
// ordinary boards from a table; the others cover a full top row, the shift out of row 0 and the
// printed totals.
TEST(clear_full_rows, removes_full_rows_and_scores_them)
{
    struct Case {
        const char *what;
        std::vector<const char *> before, after;   // the last rows of the board, row 23 last
        // Amounts added by the call, not totals. For n full rows the redraws are 1 + 2 + ... + n,
        // at 20 points each: two rows give 3 redraws and 60 points, four give 10 and 200.
        int score, lines, redraws;
    };
    const std::vector<Case> cases = {
        {"no full row",
         {"T.........", "OO.SSSS.LL", "IIIIIIIII."},
         {"T.........", "OO.SSSS.LL", "IIIIIIIII."}, 0, 0, 0},
        {"one full row at the bottom, blocks above",
         {"J.........", "..Z.......", "LLLLIIIIOO"},
         {"..........", "J.........", "..Z......."}, 20, 1, 1},
        {"two full rows with a partial row between",
         {"S.........", "TTTTTTTTTT", ".I.I.I.I.I", "JJJJJJJJJJ"},
         {"..........", "..........", "S.........", ".I.I.I.I.I"}, 60, 2, 3},
        {"four adjacent full rows",
         {"Z........Z", "OOOOOOOOOO", "SSSSSSSSSS", "TTTTTTTTTT", "LLLLLLLLLL"},
         {"..........", "..........", "..........", "..........", "Z........Z"}, 200, 4, 10},
        {"a row of mixed block codes is full; one empty cell is not",
         {"OISZTLJOIS", "OISZTLJ.IS"},
         {"..........", "OISZTLJ.IS"}, 20, 1, 1},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        std::int32_t board[CELLS];
        board_from_rows(board, t.before);
        std::int32_t expected[CELLS];
        board_from_rows(expected, t.after);
        // Starting from 100 and 7 rather than 0 shows that the call adds to the totals instead of
        // overwriting them.
        score = 100;
        lines_completed = 7;
        vsync_calls = 0;
        clear_full_rows(board, test_resources);
        EXPECT_EQ(rows_of(board), rows_of(expected));
        EXPECT_EQ(score, 100 + t.score);
        EXPECT_EQ(lines_completed, 7 + t.lines);
        EXPECT_EQ(vsync_calls, t.redraws);
    }
}

TEST(clear_full_rows, a_full_top_row_is_emptied_and_nothing_moves)
{
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    for (int c = 0; c < 10; c++)
        board[cell(c, 0)] = 18;
    // Blocks below the removed row must stay put, both next to it and at the bottom.
    board[cell(3, 1)] = 5;
    board[cell(3, 23)] = 9;
    score = 0;
    lines_completed = 0;
    clear_full_rows(board, test_resources);
    for (int c = 0; c < 10; c++)
        EXPECT_EQ(board[cell(c, 0)], FREE);
    EXPECT_EQ(board[cell(3, 1)], 5);
    EXPECT_EQ(board[cell(3, 23)], 9);
    EXPECT_EQ(score, 20);
    EXPECT_EQ(lines_completed, 1);
}

// The rows above a removed row come down one: row 1 takes what row 0 held, and the top row
// is left empty rather than keeping a second copy of its blocks.
TEST(clear_full_rows, row_one_takes_what_row_zero_held)
{
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    board[cell(0, 0)] = 11;
    board[cell(1, 1)] = 16;
    // Code 0 is a block, not an empty cell, so ten of them make row 2 full.
    for (int c = 0; c < 10; c++)
        board[cell(c, 2)] = 0;
    clear_full_rows(board, test_resources);
    std::vector<std::string> expected(24, "..........");
    expected[1] = "J.........";
    expected[2] = ".S........";
    EXPECT_EQ(rows_of(board), expected);
}

TEST(clear_full_rows, prints_score_and_lines_in_red_on_black)
{
    std::int32_t board[CELLS];
    board_from_rows(board, {"OOOOOOOOOO"});
    // One row adds 20 points and 1 line, so the texts must show the totals after the removal, 60
    // and 3.
    score = 40;
    lines_completed = 2;
    clear_full_rows(board, test_resources);
    EXPECT_TRUE(shows_text(220, 400, "Score: 60"));
    EXPECT_TRUE(shows_text(220, 440, "Lines completed: 3"));
}

// controller_test.cpp -- the piece controller pass by pass: keys and pending ticks are set
// directly before each pass. The fall timer is held (its installation is recorded, not
// started), so every tick comes from the test, and redraws do not wait for the retrace.
#include <gtest/gtest.h>

#include <random>

#include "state/game_state.h"
#include "pieces/controller.h"
#include "pieces/piece_tables.h"
#include "test_pieces.h"
#include "test_seed.h"
#include "window.h"

namespace {

struct Pass {
    bool right, left, space;
    int ticks;
};
constexpr Pass keys(bool right, bool left, bool space, int ticks) { return {right, left, space, ticks}; }
constexpr Pass ticks(int n) { return {false, false, false, n}; }
constexpr Pass right(int n = 0) { return {true, false, false, n}; }
constexpr Pass left(int n = 0) { return {false, true, false, n}; }
constexpr Pass turn(int n = 1) { return {false, false, true, n}; }

class Controller : public testing::Test {
protected:
    void SetUp() override
    {
        remove_int(tick_callback);
        hold_timer = true;
        fall_speed = 4;
        tick_counter.store(0);
        blocks_played = 0;
        play_sample_calls = 0;
        timer_installs = 0;
        skip_retrace = true;
        release_keys();
    }
    void TearDown() override
    {
        skip_retrace = false;
        hold_timer = false;
        tick_counter.store(0);
        release_keys();
    }

    // Puts the piece at (x, y) in the given state on the board as a spawn there would.
    FallingPiece place(std::int32_t *board, PieceId id, int state, int x, int y)
    {
        std::int32_t scratch[CELLS];
        board_from_rows(scratch, {});
        FallingPiece falling;
        spawn_piece(scratch, test_resources, falling, PIECES[id], state);
        falling.x = x;
        falling.y = y;
        stamp(board, falling.colour, x, y, falling.state);
        return falling;
    }

    void run(std::int32_t *board, FallingPiece &falling, const Pass &pass)
    {
        key[KEY_RIGHT] = pass.right;
        key[KEY_LEFT] = pass.left;
        key[KEY_SPACE] = pass.space;
        tick_counter.store(pass.ticks);
        run_pass(board, test_resources, falling);
        EXPECT_EQ(tick_counter.load(), 0);
    }
};

} // namespace

TEST_F(Controller, the_o_piece_falls_one_row_a_tick_and_lands_on_the_twenty_third)
{
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    FallingPiece o;
    ASSERT_TRUE(spawn_piece(board, test_resources, o, PIECES[PIECE_O], 0));
    for (int tick = 1; tick <= 22; tick++) {
        run(board, o, ticks(1));
        ASSERT_FALSE(o.landed) << tick;
        ASSERT_EQ(o.y, tick);
    }
    run(board, o, ticks(1));
    EXPECT_TRUE(o.landed);
    EXPECT_EQ(rows_of(board)[22], "OO........");
    EXPECT_EQ(rows_of(board)[23], "OO........");
    EXPECT_EQ(play_sample_calls, 1);
    // The landing thud, object 2, played once at full volume, centred, at its own pitch.
    EXPECT_EQ(last_sample.sample, test_resources[2].dat);
    EXPECT_EQ(last_sample.vol, 255);
    EXPECT_EQ(last_sample.pan, 128);
    EXPECT_EQ(last_sample.freq, 1000);
    EXPECT_EQ(last_sample.loop, 0);
    EXPECT_EQ(blocks_played, 4);
}

TEST_F(Controller, pending_ticks_past_the_landing_are_counted_off_without_effect)
{
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    FallingPiece o = place(board, PIECE_O, 0, 4, 21);
    blocks_played = 36;
    run(board, o, ticks(3));
    EXPECT_TRUE(o.landed);
    EXPECT_EQ(o.y, 22);
    EXPECT_EQ(play_sample_calls, 1);
    EXPECT_EQ(blocks_played, 40);
    EXPECT_TRUE(shows_text(220, 420, "Blocks played: 40"));
}

TEST_F(Controller, a_pass_without_ticks_slides_and_still_redraws)
{
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    FallingPiece o = place(board, PIECE_O, 0, 0, 0);
    clear_to_color(screen, 0);
    vsync_calls = 0;
    run(board, o, right());
    EXPECT_EQ(o.x, 1);
    EXPECT_EQ(o.y, 0);
    EXPECT_EQ(vsync_calls, 1);
    EXPECT_EQ(timer_installs, 1);
    EXPECT_EQ(last_timer_proc, &tick_callback);
    EXPECT_EQ(last_timer_speed, 1193181 / 4);   // the library's timer ticks per fall at 4 rows a second
    EXPECT_NE(getpixel(screen, 30, 10), 0);    // the piece's right column, 2, now drawn
    EXPECT_EQ(rows_of(board)[0], ".OO.......");
}

// A piece in a state as rows of its 4 by 4 box, whose top left corner is the piece's (x, y),
// derived apart from the game's tables: the first state drawn here, each later one the one before
// turned a quarter clockwise into the box's top left corner; the I's bar keeps to box column 1
// upright and to box row 2 lying.
static std::vector<std::string> picture_in_state(PieceId id, int state)
{
    struct FirstState { PieceId id; std::vector<std::string> rows; };
    const FirstState first_states[] = {
        {PIECE_O, {"##", "##"}},          {PIECE_S, {"#.", "##", ".#"}},   {PIECE_Z, {".#", "##", "#."}},
        {PIECE_T, {".#.", "###"}},        {PIECE_L, {"#.", "#.", "##"}},   {PIECE_J, {".#", ".#", "##"}},
    };
    if (id == PIECE_I)
        return state % 2 == 0 ? std::vector<std::string>{".#", ".#", ".#", ".#"}
                              : std::vector<std::string>{"....", "....", "####"};
    for (const FirstState &first : first_states) {
        if (first.id != id)
            continue;
        std::vector<std::string> rows = first.rows;
        for (int s = 0; s < state; s++)
            rows = turned(rows);
        return rows;
    }
    ADD_FAILURE() << "no picture of piece " << id;
    return {};
}

// The code a piece's blocks leave in the well, by its letter in the tests' own list.
static std::int32_t block_of(PieceId id)
{
    const char letters[] = {'O', 'I', 'S', 'Z', 'T', 'L', 'J'};   // in PieceId's order
    for (const TestPiece &t : TEST_PIECES)
        if (t.letter == letters[id])
            return t.block;
    ADD_FAILURE() << "no letter for piece " << id;
    return FREE;
}

// Scripted scenarios: start board, piece, state and origin, the passes, and where it ends.
TEST_F(Controller, scripted_scenarios)
{
    struct Scenario {
        const char *what;
        std::vector<const char *> board;   // the last rows, row 23 last
        PieceId piece;
        int state, x, y;
        std::vector<Pass> passes;
        int end_state, end_x, end_y;
        bool landed;
    };
    const std::vector<Scenario> scenarios = {
        {"both arrows held: right first, then left from there", {}, PIECE_O, 0, 3, 5,
         {keys(true, true, false, 0)}, 0, 3, 5, false},
        {"the O piece stops at x 8", {}, PIECE_O, 0, 0, 0,
         {right(), right(), right(), right(), right(), right(), right(), right(), right(), right()}, 0, 8, 0, false},
        {"the O piece stops at x 0", {}, PIECE_O, 0, 8, 0,
         {left(), left(), left(), left(), left(), left(), left(), left(), left(), left()}, 0, 0, 0, false},
        {"the O piece does not leave the left wall", {}, PIECE_O, 0, 1, 0, {left(), left()}, 0, 0, 0, false},
        {"a resting piece slid over a free column falls on", {"OO........", "OO........"}, PIECE_O, 0, 0, 20,
         {right(), right(), ticks(1)}, 0, 2, 21, false},
        {"a piece resting on a block lands at its tick", {"OO........", "OO........"}, PIECE_O, 0, 0, 20,
         {ticks(1)}, 0, 0, 20, true},
        {"the upright I reaches column 9", {}, PIECE_I, 0, 0, 0,
         {right(), right(), right(), right(), right(), right(), right(), right(), right(), right()}, 0, 8, 0, false},
        {"the upright I reaches column 0", {}, PIECE_I, 2, 3, 0, {left(), left(), left(), left(), left(), left()}, 2, -1, 0, false},
        {"the lying I stops at x 6", {}, PIECE_I, 1, 0, 0,
         {right(), right(), right(), right(), right(), right(), right(), right()}, 1, 6, 0, false},
        {"the lying I stops at x 0", {}, PIECE_I, 3, 2, 0, {left(), left(), left(), left()}, 3, 0, 0, false},
        {"the upright I at x 6 does not turn but falls", {}, PIECE_I, 0, 6, 5, {turn()}, 0, 6, 6, false},
        {"the upright I at x 5 turns when row y+2 is free", {}, PIECE_I, 0, 5, 5, {turn()}, 1, 5, 5, false},
        {"the upright I at x -1 does not turn", {}, PIECE_I, 0, -1, 5, {turn()}, 0, -1, 6, false},
        {"the upright I turns once a tick and keeps its origin", {}, PIECE_I, 0, 3, 5, {turn(3)}, 3, 3, 5, false},
        {"a lying I at y 20 turns upright into rows 20 to 23", {}, PIECE_I, 1, 0, 20, {turn()}, 2, 0, 20, false},
        {"a lying I in row 23 lands even with the space bar held", {}, PIECE_I, 1, 2, 21, {turn()}, 1, 2, 21, true},
        {"the upright S at x 8 does not turn", {}, PIECE_S, 0, 8, 3, {turn()}, 0, 8, 4, false},
        {"the upright Z at x 7 turns", {}, PIECE_Z, 2, 7, 3, {turn()}, 3, 7, 3, false},
        {"the T in state 1 at x 8 falls instead of turning", {}, PIECE_T, 1, 8, 3, {turn(2)}, 1, 8, 5, false},
        {"the T in state 1 at x 7 turns into columns 7 to 9", {}, PIECE_T, 1, 7, 3, {turn()}, 2, 7, 3, false},
        {"the T in state 0 at x 7 turns with no column limit", {}, PIECE_T, 0, 7, 3, {turn()}, 1, 7, 3, false},
        {"the T in state 0 at y 21 turns down into row 23", {}, PIECE_T, 0, 4, 21, {turn()}, 1, 4, 21, false},
        {"the T in state 0 at y 22 lands and does not turn", {}, PIECE_T, 0, 4, 22, {turn()}, 0, 4, 22, true},
        {"a T resting on a block lands with the space bar held", {"....T....."}, PIECE_T, 2, 3, 21, {turn()}, 2, 3, 21, true},
        {"four turns bring the T back", {}, PIECE_T, 3, 4, 8, {turn(), turn(), turn(), turn()}, 3, 4, 8, false},
        {"four turns in one pass bring the L back", {}, PIECE_L, 1, 4, 8, {turn(4)}, 1, 4, 8, false},
        {"four turns bring the J back", {}, PIECE_J, 2, 5, 10, {turn(2), turn(2)}, 2, 5, 10, false},
        {"an L at y 20 falls to 21, then lands", {}, PIECE_L, 0, 0, 20, {ticks(1), ticks(1)}, 0, 0, 21, true},
        // Tested with the lying I's fall rule, the second tick would drop the upright bar into row 24.
        {"after a turn, the next tick of the pass is tested in the new state", {}, PIECE_I, 1, 0, 20, {turn(2)},
         2, 0, 20, true},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.what);
        SetUp();
        std::int32_t board[CELLS];
        board_from_rows(board, s.board);
        FallingPiece falling = place(board, s.piece, s.state, s.x, s.y);
        for (const Pass &pass : s.passes)
            run(board, falling, pass);
        EXPECT_EQ(falling.state, s.end_state);
        EXPECT_EQ(falling.x, s.end_x);
        EXPECT_EQ(falling.y, s.end_y);
        EXPECT_EQ(falling.landed, s.landed);
        EXPECT_EQ(play_sample_calls, s.landed ? 1 : 0);
        EXPECT_EQ(blocks_played, s.landed ? 4 : 0);
        // The piece stands on the board in its last state, and nothing else changed.
        std::int32_t expected[CELLS];
        board_from_rows(expected, s.board);
        const std::vector<std::string> picture = picture_in_state(s.piece, s.end_state);
        for (std::size_t r = 0; r < picture.size(); r++)
            for (std::size_t c = 0; c < picture[r].size(); c++)
                if (picture[r][c] == '#')
                    expected[cell(s.end_x + static_cast<int>(c), s.end_y + static_cast<int>(r))] = block_of(s.piece);
        EXPECT_EQ(rows_of(board), rows_of(expected));
    }
}

// Random wells, random first states and random keys with several ticks a pass: after every
// pass the board holds what it held plus exactly the piece's four cells, inside the well.
TEST_F(Controller, no_block_is_ever_lost_or_stamped_outside)
{
    std::mt19937 random(test_seed("random wells", 20261216));
    for (int round = 0; round < 400; round++) {
        SetUp();
        std::int32_t board[CELLS];
        board_from_rows(board, {});
        const int height = static_cast<int>(random() % 14);
        for (int r = 24 - height; r < 24; r++)
            for (int c = 0; c < 10; c++)
                if (random() % 100 < 45)
                    board[cell(c, r)] = 23;
        std::int32_t before[CELLS];
        std::copy(board, board + CELLS, before);

        const PieceId id = static_cast<PieceId>(random() % PIECE_COUNT);
        FallingPiece falling;
        if (!spawn_piece(board, test_resources, falling, PIECES[id], static_cast<std::int32_t>(random() >> 1))) {
            EXPECT_TRUE(std::equal(board, board + CELLS, before));
            continue;
        }
        for (int pass = 0; pass < 40 && !falling.landed; pass++) {
            const unsigned bits = random();
            run(board, falling, keys(bits & 1, bits & 2, bits & 4, static_cast<int>(bits >> 3) % 5));
            int piece_cells = 0;
            for (int k = 0; k < CELLS; k++) {
                if (before[k] != FREE)
                    ASSERT_EQ(board[k], before[k]) << "round " << round << ", cell " << k;
                else if (board[k] != FREE)
                    piece_cells += board[k] == PIECES[id].block_code;
            }
            ASSERT_EQ(piece_cells, 4) << "round " << round << ", pass " << pass;
        }
    }
}

TEST_F(Controller, a_piece_that_cannot_enter_leaves_every_block_in_place)
{
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    board[cell(1, 1)] = 9;   // under the O's spawn at (1, 1)
    std::int32_t before[CELLS];
    std::copy(board, board + CELLS, before);
    vsync_calls = 0;
    EXPECT_FALSE(play_piece_O(board, test_resources));
    EXPECT_TRUE(std::equal(board, board + CELLS, before));
    EXPECT_EQ(vsync_calls, 0);
    EXPECT_EQ(play_sample_calls, 0);
}

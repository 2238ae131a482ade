// piece_tables_test.cpp -- the hand-written piece tables checked against the shapes they serve.
// Every move, fall and turn list and every limit is worked out here from the shapes alone, so a
// slip in one cell or one limit of a table fails; the few deliberate departures are listed by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board_cells.h"
#include "pieces/controller.h"
#include "pieces/piece_tables.h"
#include "playfield/playfield.h"
#include "resources/resources.h"

using CellSet = std::set<std::pair<int, int>>;

static CellSet cells_of(const Shape &shape)
{
    CellSet cells;
    for (const Cell &cell : shape)
        cells.insert({cell.c, cell.r});
    return cells;
}

static CellSet cells_of(const Rule &rule)
{
    CellSet cells;
    for (int k = 0; k < rule.count; k++)
        cells.insert({rule.cells[k].c, rule.cells[k].r});
    return cells;
}

// The cells a shape covers after a step of (dc, dr) and did not cover before it.
static CellSet newly_covered(const CellSet &shape, int dc, int dr)
{
    CellSet cells;
    for (const auto &[c, r] : shape) {
        if (shape.count({c + dc, r + dr}) == 0)
            cells.insert({c + dc, r + dr});
    }
    return cells;
}

struct Extent { int min_c, max_c, min_r, max_r; };

static Extent extent_of(const CellSet &cells)
{
    Extent e = {99, -99, 99, -99};
    for (const auto &[c, r] : cells) {
        e.min_c = std::min(e.min_c, c);
        e.max_c = std::max(e.max_c, c);
        e.min_r = std::min(e.min_r, r);
        e.max_r = std::max(e.max_r, r);
    }
    return e;
}

// A quarter turn clockwise as seen on the screen (rows grow downwards), moved back into the
// top left corner of the box.
static CellSet turned_clockwise(const CellSet &cells)
{
    CellSet turned;
    for (const auto &[c, r] : cells)
        turned.insert({-r, c});
    const Extent e = extent_of(turned);
    CellSet moved;
    for (const auto &[c, r] : turned)
        moved.insert({c - e.min_c, r - e.min_r});
    return moved;
}

// Limits and rules written out as the tables read, so a mismatch shows both sides plainly.
static std::string describe(const Limit &limit)
{
    switch (limit.kind) {
    case Limit::NONE:  return "no limit";
    case Limit::NEVER: return "never";
    case Limit::X_LE:  return "x <= " + std::to_string(limit.value);
    case Limit::X_GE:  return "x >= " + std::to_string(limit.value);
    case Limit::Y_LE:  return "y <= " + std::to_string(limit.value);
    }
    return "unknown limit kind " + std::to_string(limit.kind);
}

static std::string describe(const Rule &rule)
{
    std::ostringstream text;
    text << describe(rule.limit) << ";";
    for (int k = 0; k < rule.count; k++)
        text << " (" << int(rule.cells[k].c) << "," << int(rule.cells[k].r) << ")";
    return text.str();
}

static std::string describe(const Shape &shape)
{
    std::ostringstream text;
    for (const Cell &cell : shape)
        text << "(" << int(cell.c) << "," << int(cell.r) << ") ";
    return text.str();
}

// The O, a square, never turns; every other piece does.
static bool turns(const Piece &piece)
{
    return piece.letter != 'O';
}

static testing::Message where(const Piece &piece, int state)
{
    return testing::Message() << piece.letter << " piece, state " << state;
}

TEST(piece_tables, pieces_carry_their_letter_pictures_and_turning)
{
    // The block picture's number is also the code the piece leaves in the well.
    struct Case { PieceId id; char letter; int block, preview; bool turns; };
    const Case cases[] = { {PIECE_O, 'O',  0,  1, false}, {PIECE_I, 'I', 18, 19, true},
                           {PIECE_S, 'S', 16, 17, true},  {PIECE_Z, 'Z',  9, 10, true},
                           {PIECE_T, 'T',  5,  6, true},  {PIECE_L, 'L', 23, 24, true},
                           {PIECE_J, 'J', 11, 12, true} };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.letter);
        const Piece &piece = PIECES[t.id];
        EXPECT_EQ(piece.letter, t.letter);
        EXPECT_EQ(piece.block_code, t.block);
        EXPECT_EQ(piece.preview, t.preview);
        bool turn_allowed_somewhere = false;
        for (const StateRules &rules : *piece.rules)
            turn_allowed_somewhere = turn_allowed_somewhere || rules.turn.limit.kind != Limit::NEVER;
        EXPECT_EQ(turn_allowed_somewhere, t.turns);
    }
}

// Every block inside the 4 by 4 template box, the shape against its top edge and left edge, so
// that the origin is the top left corner of the shape. The I alone keeps its bar off the corner:
// upright in column 1, lying in row 2, the two crossing at the block (1,2).
TEST(piece_tables, every_shape_is_four_blocks_in_the_top_left_corner)
{
    struct Corner { PieceId piece; int state, min_c, min_r; };
    const Corner off_corner[] = { {PIECE_I, 0, 1, 0}, {PIECE_I, 1, 0, 2}, {PIECE_I, 2, 1, 0}, {PIECE_I, 3, 0, 2} };
    for (PieceId id = PIECE_O; id < PIECE_COUNT; id = PieceId(id + 1)) {
        const Piece &piece = PIECES[id];
        for (int s = 0; s < 4; s++) {
            SCOPED_TRACE(where(piece, s) << ": " << describe(piece.shapes[s]));
            Corner corner = {id, s, 0, 0};
            for (const Corner &t : off_corner) {
                if (t.piece == id && t.state == s)
                    corner = t;
            }
            const CellSet blocks = cells_of(piece.shapes[s]);
            const Extent e = extent_of(blocks);
            EXPECT_EQ(blocks.size(), 4u);
            EXPECT_EQ(e.min_c, corner.min_c);
            EXPECT_EQ(e.min_r, corner.min_r);
            EXPECT_LE(e.max_c, 3);
            EXPECT_LE(e.max_r, 3);
        }
    }
}

// The I is left out: its bar keeps to template column 1 upright and row 2 lying, not to the corner.
TEST(piece_tables, each_state_is_the_one_before_turned_a_quarter_clockwise)
{
    for (PieceId id : {PIECE_S, PIECE_Z, PIECE_T, PIECE_L, PIECE_J}) {
        const Piece &piece = PIECES[id];
        for (int s = 0; s < 4; s++) {
            SCOPED_TRACE(where(piece, s));
            EXPECT_EQ(cells_of(piece.shapes[(s + 1) % 4]), turned_clockwise(cells_of(piece.shapes[s])));
        }
    }
}

// The two-shape pieces run through four states with two shapes: states 2 and 3 repeat 0 and 1
// row for row, cells in the same order, all but the state a turn leads to. The O is one square.
TEST(piece_tables, repeated_states_repeat_shape_and_rules_row_for_row)
{
    struct Case { PieceId id; int state, same_as; };
    const Case cases[] = { {PIECE_I, 2, 0}, {PIECE_I, 3, 1}, {PIECE_S, 2, 0}, {PIECE_S, 3, 1},
                           {PIECE_Z, 2, 0}, {PIECE_Z, 3, 1},
                           {PIECE_O, 1, 0}, {PIECE_O, 2, 0}, {PIECE_O, 3, 0} };
    for (const Case &t : cases) {
        const Piece &piece = PIECES[t.id];
        SCOPED_TRACE(where(piece, t.state) << " against state " << t.same_as);
        const StateRules &row = (*piece.rules)[t.state];
        const StateRules &model = (*piece.rules)[t.same_as];
        EXPECT_EQ(describe(piece.shapes[t.state]), describe(piece.shapes[t.same_as]));
        EXPECT_EQ(describe(row.right), describe(model.right));
        EXPECT_EQ(describe(row.left), describe(model.left));
        EXPECT_EQ(describe(row.fall), describe(model.fall));
        EXPECT_EQ(describe(row.turn), describe(model.turn));
    }
}

TEST(piece_tables, move_and_fall_lists_are_the_cells_the_step_newly_covers)
{
    for (const Piece &piece : PIECES) {
        for (int s = 0; s < 4; s++) {
            const StateRules &rules = (*piece.rules)[s];
            const CellSet blocks = cells_of(piece.shapes[s]);
            struct Step { const char *name; const Rule &rule; int dc, dr; };
            const Step steps[] = { {"move right", rules.right, 1, 0}, {"move left", rules.left, -1, 0},
                                   {"fall", rules.fall, 0, 1} };
            for (const Step &step : steps) {
                SCOPED_TRACE(where(piece, s) << ", " << step.name << ": " << describe(step.rule));
                EXPECT_EQ(cells_of(step.rule), newly_covered(blocks, step.dc, step.dr));
                EXPECT_EQ(cells_of(step.rule).size(), std::size_t(step.rule.count)) << "a cell listed twice";
            }
        }
    }
}

// The last origin from which the step still leaves every block on the board, columns 0 to 9
// and rows 0 to 23: the shape's far edge reaches the wall and no further.
TEST(piece_tables, move_and_fall_limits_are_the_last_origin_on_the_board)
{
    for (const Piece &piece : PIECES) {
        for (int s = 0; s < 4; s++) {
            SCOPED_TRACE(where(piece, s));
            const StateRules &rules = (*piece.rules)[s];
            const Extent e = extent_of(cells_of(piece.shapes[s]));
            EXPECT_EQ(describe(rules.right.limit), describe(x_le(10 - 1 - e.max_c - 1)));
            EXPECT_EQ(describe(rules.left.limit), describe(x_ge(0 - e.min_c + 1)));
            EXPECT_EQ(describe(rules.fall.limit), describe(y_le(24 - 1 - e.max_r - 1)));
        }
    }
}

// A turn happens only on a tick whose fall test has passed, so the cells of the next state that
// the fall test names are known to be free; the turn test names the rest of them, and nothing
// else. The piece itself is off the board during the tests, so cells of the current state that
// the next one keeps are tested again too: leaving one of them out would be a slip.
TEST(piece_tables, turn_lists_name_the_next_shape_where_the_fall_did_not)
{
    for (const Piece &piece : PIECES) {
        for (int s = 0; s < 4; s++) {
            const StateRules &rules = (*piece.rules)[s];
            SCOPED_TRACE(where(piece, s) << ", turn: " << describe(rules.turn));
            const CellSet turn = cells_of(rules.turn);
            if (!turns(piece)) {
                EXPECT_TRUE(turn.empty());
                continue;
            }
            const CellSet now = cells_of(piece.shapes[s]);
            const CellSet next = cells_of(piece.shapes[(s + 1) % 4]);
            const CellSet fall = newly_covered(now, 0, 1);
            EXPECT_EQ(turn.size(), std::size_t(rules.turn.count)) << "a cell listed twice";
            CellSet untested_free;
            for (const auto &cell : next) {
                if (turn.count(cell) == 0) {
                    EXPECT_TRUE(now.count(cell) == 1 || fall.count(cell) == 1)
                        << "(" << cell.first << "," << cell.second << ") of the next state goes untested";
                }
                if (fall.count(cell) == 0)
                    untested_free.insert(cell);
            }
            for (const auto &cell : turn) {
                EXPECT_EQ(next.count(cell), 1u)
                    << "(" << cell.first << "," << cell.second << ") is not a cell of the next state";
            }
            EXPECT_EQ(turn, untested_free);
        }
    }
}

// Turns whose limit is not the one worked out from the shapes.
struct TurnException { PieceId piece; int state; Limit limit; };
constexpr int EVERY_STATE = -1;
static const TurnException TURN_EXCEPTIONS[] = {
    {PIECE_O, EVERY_STATE, NEVER},   // the square never turns
    {PIECE_I, 0, x_le(5)},           // an upright bar in column 7 (x = 6) stays upright, though it would fit
    {PIECE_I, 2, x_le(5)},
};

// A turn that reaches further right than the current shape carries the last origin that keeps
// the next shape on the board; any other turn carries no limit. No row limit is needed: the fall
// test of the same tick has just held the origin where the next shape fits above row 24.
TEST(piece_tables, turn_limits_keep_the_next_shape_on_the_board)
{
    for (PieceId id = PIECE_O; id < PIECE_COUNT; id = PieceId(id + 1)) {
        const Piece &piece = PIECES[id];
        for (int s = 0; s < 4; s++) {
            SCOPED_TRACE(where(piece, s));
            const StateRules &rules = (*piece.rules)[s];
            const CellSet next = cells_of(piece.shapes[(s + 1) % 4]);
            const Extent now_e = extent_of(cells_of(piece.shapes[s]));
            const Extent next_e = extent_of(next);

            Limit expected = next_e.max_c > now_e.max_c ? x_le(10 - 1 - next_e.max_c) : NO_LIMIT;
            for (const TurnException &t : TURN_EXCEPTIONS) {
                if (t.piece == id && (t.state == s || t.state == EVERY_STATE))
                    expected = t.limit;
            }
            EXPECT_EQ(describe(rules.turn.limit), describe(expected));
            EXPECT_EQ(rules.next, turns(piece) ? (s + 1) % 4 : 0);
            if (!turns(piece))
                continue;

            const int last_fall_row = 24 - 1 - now_e.max_r - 1;
            EXPECT_LE(last_fall_row + next_e.max_r, 24 - 1);
            // An x <= limit cannot also guard the left wall. Where the next shape reaches further
            // left (the upright I at x = -1), a turn cell in that column lies off the board there.
            if (next_e.min_c < now_e.min_c) {
                bool guarded = false;
                for (const auto &cell : cells_of(rules.turn))
                    guarded = guarded || cell.first == next_e.min_c;
                EXPECT_TRUE(guarded) << "no turn cell in column " << next_e.min_c;
            }
        }
    }
}

// The table rules through rule_allows on a board, at the walls and next to single blocks:
// where each piece stops, turns or is refused in play.
TEST(piece_tables, table_rules_on_a_board_stop_pieces_where_play_should)
{
    const PieceRules &o = *PIECES[PIECE_O].rules;
    const PieceRules &i = *PIECES[PIECE_I].rules;
    const PieceRules &s = *PIECES[PIECE_S].rules;
    const PieceRules &t = *PIECES[PIECE_T].rules;
    struct Case {
        const char *what; const Rule &rule; int x, y;
        std::vector<std::pair<int, int>> blocks; std::int32_t code; bool allowed;
    };
    const Case cases[] = {
        {"O right, free",                 o[0].right, 7, 0,  {},       BLOCK_T, true },
        {"O right, at the wall",          o[0].right, 8, 0,  {},       BLOCK_T, false},
        {"O right, lower cell taken",     o[0].right, 7, 0,  {{9, 1}}, BLOCK_T, false},
        {"O left, at the wall",           o[0].left,  0, 5,  {},       BLOCK_T, false},
        {"O left, one column in",         o[0].left,  1, 5,  {},       BLOCK_T, true },
        {"O fall onto row 23",            o[0].fall,  0, 21, {},       BLOCK_T, true },
        {"O fall, on the floor",          o[0].fall,  0, 22, {},       BLOCK_T, false},
        {"O fall, an O block below",      o[0].fall,  4, 5,  {{5, 7}}, BLOCK_O, false},
        {"O fall, a skip code below",     o[0].fall,  4, 5,  {{4, 7}}, SKIP, false},
        {"O turn, open space",            o[0].turn,  4, 5,  {},       BLOCK_T, false},
        {"upright I turn, bar in col 6",  i[0].turn,  5, 0,  {},       BLOCK_T, true },
        {"upright I turn, bar in col 7",  i[0].turn,  6, 0,  {},       BLOCK_T, false},
        {"upright I turn, bar in col 0",  i[0].turn, -1, 0,  {},       BLOCK_T, false},
        {"upright I turn, col 8 taken",   i[0].turn,  5, 0,  {{8, 2}}, BLOCK_T, false},
        {"upright I left, bar to col 0",  i[0].left,  0, 0,  {},       BLOCK_T, true },
        {"upright I left, bar in col 0",  i[0].left, -1, 0,  {},       BLOCK_T, false},
        {"lying I right, to x = 6",       i[1].right, 5, 0,  {},       BLOCK_T, true },
        {"lying I right, at the wall",    i[1].right, 6, 0,  {},       BLOCK_T, false},
        {"upright S turn at x = 8",       s[0].turn,  8, 0,  {},       BLOCK_T, false},
        {"T state 1 turn at x = 7",       t[1].turn,  7, 3,  {},       BLOCK_T, true },
        {"T state 1 turn at x = 8",       t[1].turn,  8, 3,  {},       BLOCK_T, false},
        {"T state 1 turn, (9,y) taken",   t[1].turn,  7, 3,  {{9, 3}}, BLOCK_T, false},
        {"T state 0 turn at x = 7",       t[0].turn,  7, 3,  {},       BLOCK_T, true },
        {"T state 0 turn, (7,y) taken",   t[0].turn,  7, 3,  {{7, 3}}, BLOCK_T, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::int32_t board[CELLS];
        std::fill(board, board + CELLS, FREE);
        for (const auto &[col, row] : c.blocks)
            board[cell(col, row)] = c.code;
        EXPECT_EQ(rule_allows(board, c.rule, c.x, c.y), c.allowed);
    }
}

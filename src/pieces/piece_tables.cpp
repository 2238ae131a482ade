// piece_tables.cpp -- the seven pieces as data: their shapes and the rules of every step.
// A cell (c,r) is board cell (x + c, y + r), taken at the origin before the step. A rule's limit is
// tested first, then its cells in the order written; each must hold EMPTY_CELL. Move and fall rules
// list the cells the step newly covers; a turn's cells are those of the next state that the fall
// test of the same tick has not already found empty.
#include "pieces/piece_tables.h"
#include "resources/resources.h"

// O piece. The same square in all four states; it never turns, so only state 0 is in force.
constexpr std::array<Shape, 4> SHAPE_O = {{
    //      blocks (c,r)
    /* 0 */ {{{0,0},{1,0},{0,1},{1,1}}},
    /* 1 */ {{{0,0},{1,0},{0,1},{1,1}}},
    /* 2 */ {{{0,0},{1,0},{0,1},{1,1}}},
    /* 3 */ {{{0,0},{1,0},{0,1},{1,1}}},
}};
constexpr PieceRules RULES_O = {{
    //       move right                move left                   fall                       turn     next
    /* 0 */ {{x_le(7), {{2,0},{2,1}}}, {x_ge(1), {{-1,0},{-1,1}}}, {y_le(21), {{0,2},{1,2}}}, {NEVER}, 0},
    /* 1 */ {{x_le(7), {{2,0},{2,1}}}, {x_ge(1), {{-1,0},{-1,1}}}, {y_le(21), {{0,2},{1,2}}}, {NEVER}, 0},
    /* 2 */ {{x_le(7), {{2,0},{2,1}}}, {x_ge(1), {{-1,0},{-1,1}}}, {y_le(21), {{0,2},{1,2}}}, {NEVER}, 0},
    /* 3 */ {{x_le(7), {{2,0},{2,1}}}, {x_ge(1), {{-1,0},{-1,1}}}, {y_le(21), {{0,2},{1,2}}}, {NEVER}, 0},
}};

// I piece. Upright in states 0 and 2, standing in template column 1 so that x runs from -1 to 8;
// lying in states 1 and 3, in template row 2. The upright bar turns only up to x = 5, bar in
// column 6, although at x = 6 the lying bar would still fit; at x = -1 its turn cell (0,2) lies
// outside the board, where no cell is free.
constexpr std::array<Shape, 4> SHAPE_I = {{
    //      blocks (c,r)
    /* 0 */ {{{1,0},{1,1},{1,2},{1,3}}},
    /* 1 */ {{{0,2},{1,2},{2,2},{3,2}}},
    /* 2 */ {{{1,0},{1,1},{1,2},{1,3}}},
    /* 3 */ {{{0,2},{1,2},{2,2},{3,2}}},
}};
constexpr PieceRules RULES_I = {{
    //       move right                            move left                             fall                                   turn                                   next
    /* 0 */ {{x_le(7), {{2,0},{2,1},{2,2},{2,3}}}, {x_ge(0), {{0,0},{0,1},{0,2},{0,3}}}, {y_le(19), {{1,4}}},                   {x_le(5),  {{0,2},{1,2},{2,2},{3,2}}}, 1},
    /* 1 */ {{x_le(5), {{4,2}}},                   {x_ge(1), {{-1,2}}},                  {y_le(20), {{0,3},{1,3},{2,3},{3,3}}}, {NO_LIMIT, {{1,0},{1,1},{1,2}}},       2},
    /* 2 */ {{x_le(7), {{2,0},{2,1},{2,2},{2,3}}}, {x_ge(0), {{0,0},{0,1},{0,2},{0,3}}}, {y_le(19), {{1,4}}},                   {x_le(5),  {{0,2},{1,2},{2,2},{3,2}}}, 3},
    /* 3 */ {{x_le(5), {{4,2}}},                   {x_ge(1), {{-1,2}}},                  {y_le(20), {{0,3},{1,3},{2,3},{3,3}}}, {NO_LIMIT, {{1,0},{1,1},{1,2}}},       0},
}};

// S piece. Upright in states 0 and 2, lying in states 1 and 3.
constexpr std::array<Shape, 4> SHAPE_S = {{
    //      blocks (c,r)
    /* 0 */ {{{0,0},{0,1},{1,1},{1,2}}},
    /* 1 */ {{{1,0},{2,0},{0,1},{1,1}}},
    /* 2 */ {{{0,0},{0,1},{1,1},{1,2}}},
    /* 3 */ {{{1,0},{2,0},{0,1},{1,1}}},
}};
constexpr PieceRules RULES_S = {{
    //       move right                      move left                         fall                             turn                                   next
    /* 0 */ {{x_le(7), {{1,0},{2,1},{2,2}}}, {x_ge(1), {{-1,0},{-1,1},{0,2}}}, {y_le(20), {{0,2},{1,3}}},       {x_le(7),  {{0,1},{1,1},{1,0},{2,0}}}, 1},
    /* 1 */ {{x_le(6), {{3,0},{2,1}}},       {x_ge(1), {{-1,1},{0,0}}},        {y_le(21), {{0,2},{1,2},{2,1}}}, {NO_LIMIT, {{0,0},{0,1},{1,1}}},       2},
    /* 2 */ {{x_le(7), {{1,0},{2,1},{2,2}}}, {x_ge(1), {{-1,0},{-1,1},{0,2}}}, {y_le(20), {{0,2},{1,3}}},       {x_le(7),  {{0,1},{1,1},{1,0},{2,0}}}, 3},
    /* 3 */ {{x_le(6), {{3,0},{2,1}}},       {x_ge(1), {{-1,1},{0,0}}},        {y_le(21), {{0,2},{1,2},{2,1}}}, {NO_LIMIT, {{0,0},{0,1},{1,1}}},       0},
}};

// Z piece. Upright in states 0 and 2, lying in states 1 and 3.
constexpr std::array<Shape, 4> SHAPE_Z = {{
    //      blocks (c,r)
    /* 0 */ {{{1,0},{0,1},{1,1},{0,2}}},
    /* 1 */ {{{0,0},{1,0},{1,1},{2,1}}},
    /* 2 */ {{{1,0},{0,1},{1,1},{0,2}}},
    /* 3 */ {{{0,0},{1,0},{1,1},{2,1}}},
}};
constexpr PieceRules RULES_Z = {{
    //       move right                      move left                         fall                             turn                                   next
    /* 0 */ {{x_le(7), {{2,0},{2,1},{1,2}}}, {x_ge(1), {{0,0},{-1,1},{-1,2}}}, {y_le(20), {{0,3},{1,2}}},       {x_le(7),  {{0,0},{1,0},{1,1},{2,1}}}, 1},
    /* 1 */ {{x_le(6), {{2,0},{3,1}}},       {x_ge(1), {{-1,0},{0,1}}},        {y_le(21), {{0,1},{1,2},{2,2}}}, {NO_LIMIT, {{1,0},{1,1},{0,2}}},       2},
    /* 2 */ {{x_le(7), {{2,0},{2,1},{1,2}}}, {x_ge(1), {{0,0},{-1,1},{-1,2}}}, {y_le(20), {{0,3},{1,2}}},       {x_le(7),  {{0,0},{1,0},{1,1},{2,1}}}, 3},
    /* 3 */ {{x_le(6), {{2,0},{3,1}}},       {x_ge(1), {{-1,0},{0,1}}},        {y_le(21), {{0,1},{1,2},{2,2}}}, {NO_LIMIT, {{1,0},{1,1},{0,2}}},       0},
}};

// T piece. Each state is the one before it turned a quarter clockwise.
constexpr std::array<Shape, 4> SHAPE_T = {{
    //      blocks (c,r)
    /* 0 */ {{{1,0},{0,1},{1,1},{2,1}}},
    /* 1 */ {{{0,0},{0,1},{1,1},{0,2}}},
    /* 2 */ {{{0,0},{1,0},{2,0},{1,1}}},
    /* 3 */ {{{1,0},{0,1},{1,1},{1,2}}},
}};
constexpr PieceRules RULES_T = {{
    //       move right                      move left                          fall                             turn                                   next
    /* 0 */ {{x_le(6), {{2,0},{3,1}}},       {x_ge(1), {{0,0},{-1,1}}},         {y_le(21), {{0,2},{1,2},{2,2}}}, {NO_LIMIT, {{0,0},{0,1},{1,1}}},       1},
    /* 1 */ {{x_le(7), {{1,0},{2,1},{1,2}}}, {x_ge(1), {{-1,0},{-1,1},{-1,2}}}, {y_le(20), {{0,3},{1,2}}},       {x_le(7),  {{0,0},{1,0},{2,0},{1,1}}}, 2},
    /* 2 */ {{x_le(6), {{3,0},{2,1}}},       {x_ge(1), {{-1,0},{0,1}}},         {y_le(21), {{0,1},{1,2},{2,1}}}, {NO_LIMIT, {{1,0},{1,1}}},             3},
    /* 3 */ {{x_le(7), {{2,0},{2,1},{2,2}}}, {x_ge(1), {{0,0},{-1,1},{0,2}}},   {y_le(20), {{0,2},{1,3}}},       {x_le(7),  {{0,1},{1,1},{2,1},{1,0}}}, 0},
}};

// L piece. Each state is the one before it turned a quarter clockwise.
constexpr std::array<Shape, 4> SHAPE_L = {{
    //      blocks (c,r)
    /* 0 */ {{{0,0},{0,1},{0,2},{1,2}}},
    /* 1 */ {{{0,0},{1,0},{2,0},{0,1}}},
    /* 2 */ {{{0,0},{1,0},{1,1},{1,2}}},
    /* 3 */ {{{2,0},{0,1},{1,1},{2,1}}},
}};
constexpr PieceRules RULES_L = {{
    //       move right                      move left                          fall                             turn                                   next
    /* 0 */ {{x_le(7), {{1,0},{1,1},{2,2}}}, {x_ge(1), {{-1,0},{-1,1},{-1,2}}}, {y_le(20), {{0,3},{1,3}}},       {x_le(7),  {{0,0},{0,1},{1,0},{2,0}}}, 1},
    /* 1 */ {{x_le(6), {{3,0},{1,1}}},       {x_ge(1), {{-1,0},{-1,1}}},        {y_le(21), {{0,2},{1,1},{2,1}}}, {NO_LIMIT, {{0,0},{1,0},{1,2}}},       2},
    /* 2 */ {{x_le(7), {{2,0},{2,1},{2,2}}}, {x_ge(1), {{-1,0},{0,1},{0,2}}},   {y_le(20), {{0,1},{1,3}}},       {x_le(7),  {{1,1},{2,1},{2,0}}},       3},
    /* 3 */ {{x_le(6), {{3,0},{3,1}}},       {x_ge(1), {{-1,1},{1,0}}},         {y_le(21), {{0,2},{1,2},{2,2}}}, {NO_LIMIT, {{0,0},{0,1}}},             0},
}};

// J piece. Each state is the one before it turned a quarter clockwise.
constexpr std::array<Shape, 4> SHAPE_J = {{
    //      blocks (c,r)
    /* 0 */ {{{1,0},{1,1},{0,2},{1,2}}},
    /* 1 */ {{{0,0},{0,1},{1,1},{2,1}}},
    /* 2 */ {{{0,0},{1,0},{0,1},{0,2}}},
    /* 3 */ {{{0,0},{1,0},{2,0},{2,1}}},
}};
constexpr PieceRules RULES_J = {{
    //       move right                      move left                          fall                             turn                                   next
    /* 0 */ {{x_le(7), {{2,0},{2,1},{2,2}}}, {x_ge(1), {{0,0},{0,1},{-1,2}}},   {y_le(20), {{0,3},{1,3}}},       {x_le(7),  {{0,0},{0,1},{1,1},{2,1}}}, 1},
    /* 1 */ {{x_le(6), {{1,0},{3,1}}},       {x_ge(1), {{-1,0},{-1,1}}},        {y_le(21), {{0,2},{1,2},{2,2}}}, {NO_LIMIT, {{0,0},{0,1},{1,0}}},       2},
    /* 2 */ {{x_le(7), {{2,0},{1,1},{1,2}}}, {x_ge(1), {{-1,0},{-1,1},{-1,2}}}, {y_le(20), {{0,3},{1,1}}},       {x_le(7),  {{0,0},{1,0},{2,0},{2,1}}}, 3},
    /* 3 */ {{x_le(6), {{3,0},{3,1}}},       {x_ge(1), {{-1,0},{1,1}}},         {y_le(21), {{0,1},{1,1},{2,2}}}, {NO_LIMIT, {{1,0},{1,2},{0,2}}},       0},
}};

// In PieceId order. A block code is also the object number of the block's picture in zumbla.dat.
const std::array<Piece, PIECE_COUNT> PIECES = {{
    //             letter block code preview shapes rules
    /* PIECE_O */ {'O', BLOCK_O,   NEXT_O, SHAPE_O, &RULES_O},
    /* PIECE_I */ {'I', BLOCK_I,   NEXT_I, SHAPE_I, &RULES_I},
    /* PIECE_S */ {'S', BLOCK_S,   NEXT_S, SHAPE_S, &RULES_S},
    /* PIECE_Z */ {'Z', BLOCK_Z,   NEXT_Z, SHAPE_Z, &RULES_Z},
    /* PIECE_T */ {'T', BLOCK_T,   NEXT_T, SHAPE_T, &RULES_T},
    /* PIECE_L */ {'L', BLOCK_L,   NEXT_L, SHAPE_L, &RULES_L},
    /* PIECE_J */ {'J', BLOCK_J,   NEXT_J, SHAPE_J, &RULES_J},
}};

// board_cells.h -- the board as the rules and the screen see it, written out for the tests:
// 10 columns by 24 rows stored column by column (row 0 at the top), a free cell coded 35, a
// template's "leave this cell" coded 55, and each piece's blocks coded by the object number of
// its block picture.
#pragma once

#include <cstdint>

constexpr int CELLS = 240;
constexpr int cell(int c, int r) { return c * 24 + r; }
constexpr std::int32_t FREE = 35;
constexpr std::int32_t SKIP = 55;

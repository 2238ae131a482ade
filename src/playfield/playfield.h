// playfield.h -- the board of cells, stamping pieces into it, drawing the well, clearing full rows.
// The board is 10 columns by 24 rows of cell codes, stored column by column:
// the cell of column c and row r (row 0 at the top) is board[c * BOARD_ROWS + r].
#pragma once

#include <array>
#include <cstdint>

#include "resources/layout.h"
#include "resources/resources.h"

struct DATAFILE;

// BOARD_COLUMNS and BOARD_ROWS are the well's, in resources/layout.h with the screen's layout.
constexpr int BOARD_CELLS = BOARD_COLUMNS * BOARD_ROWS;
static_assert(BOARD_CELLS == 240, "the board is 240 cells");

// A block's code is the object number of its picture in zumbla.dat (BLOCK_O ... BLOCK_L).
constexpr std::int32_t EMPTY_CELL = 35;   // a free cell; the only code any test treats as free
constexpr std::int32_t SKIP_CELL  = 55;   // in templates only: leave the board cell as it is

constexpr bool is_block_code(std::int32_t code)
{
    return code == BLOCK_O || code == BLOCK_T || code == BLOCK_Z || code == BLOCK_J || code == BLOCK_S ||
           code == BLOCK_I || code == BLOCK_L;
}

// One piece in its four rotation states: entry (i, j, s) for template column i, row j and
// state s is at index i * 16 + j * 4 + s.
using PieceTemplate = std::array<std::int32_t, 64>;

constexpr int template_index(int i, int j, int state) { return i * 16 + j * 4 + state; }

// Writes one state of a template into the board with its entry (0, 0) on (column, row),
// leaving the board alone wherever the template holds SKIP_CELL. No bounds or collision test.
void stamp(std::int32_t *board, const PieceTemplate &piece, std::int32_t column, std::int32_t row,
           std::int32_t state);

// Repaints the whole well from the board off screen, waits for the retrace and copies it in one blit.
void draw_board(const std::int32_t *board, DATAFILE *resources);

// Whether no cell of the row is free, and whether any cell of it is not.
bool row_is_full(const std::int32_t *board, int row);
bool row_has_block(const std::int32_t *board, int row);

// Removes every full row, adding to score and lines_completed and redrawing after each removal.
void clear_full_rows(std::int32_t *board, DATAFILE *resources);

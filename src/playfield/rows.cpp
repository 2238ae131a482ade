// rows.cpp -- the row queries, and removing full rows after every landing and scoring them.
// Four passes, each from a fresh snapshot of the board: a pass really removes only the lowest
// full row it finds, and every full row it finds scores 20, so rows cleared together score
// 20, 60, 120 or 200 and the player sees one redraw per removal.
#include <algorithm>

#include "state/game_state.h"
#include "hud/hud.h"
#include "playfield/playfield.h"

bool row_is_full(const std::int32_t *board, int row)
{
    for (int c = 0; c < BOARD_COLUMNS; c++) {
        if (board[c * BOARD_ROWS + row] == EMPTY_CELL)
            return false;
    }
    return true;
}

bool row_has_block(const std::int32_t *board, int row)
{
    for (int c = 0; c < BOARD_COLUMNS; c++) {
        if (board[c * BOARD_ROWS + row] != EMPTY_CELL)
            return true;
    }
    return false;
}

void clear_full_rows(std::int32_t *board, DATAFILE *resources)
{
    std::int32_t snapshot[BOARD_CELLS];
    for (int pass = 0; pass < 4; pass++) {
        std::copy(board, board + BOARD_CELLS, snapshot);
        bool counted = false;
        for (int r = 0; r < BOARD_ROWS; r++) {
            if (!row_is_full(board, r))
                continue;
            score += 20;
            print_score();
            if (!counted) {
                counted = true;
                lines_completed += 1;
                print_lines();
            }
            for (int c = 0; c < BOARD_COLUMNS; c++)
                board[c * BOARD_ROWS + r] = EMPTY_CELL;
            // Rows above come down one, rebuilt from the snapshot of this pass; nothing comes
            // down into the top row, or its blocks would stand there twice.
            for (int k = 0; k < r; k++) {
                for (int c = 0; c < BOARD_COLUMNS; c++)
                    board[c * BOARD_ROWS + k + 1] = snapshot[c * BOARD_ROWS + k];
            }
            if (r > 0) {
                for (int c = 0; c < BOARD_COLUMNS; c++)
                    board[c * BOARD_ROWS + 0] = EMPTY_CELL;
            }
            draw_board(board, resources);
        }
    }
}

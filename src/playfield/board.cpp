// board.cpp -- stamping piece templates into the board and painting the well.
// The well is the 200x480 area at the screen's left edge, one 20x20 block picture per cell.
#include <allegro.h>

#include "playfield/playfield.h"

void stamp(std::int32_t *board, const PieceTemplate &piece, std::int32_t column, std::int32_t row,
           std::int32_t state)
{
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            const std::int32_t code = piece[template_index(i, j, state)];
            if (code != SKIP_CELL)
                board[(column + i) * BOARD_ROWS + row + j] = code;
        }
    }
}

void draw_board(const std::int32_t *board, DATAFILE *resources)
{
    BITMAP *well = create_bitmap(WELL_W, WELL_H);
    if (!well) {
        // Out of memory: skip this frame but keep the pace of one pass per retrace.
        vsync();
        return;
    }
    clear_to_color(well, 0);
    for (int c = 0; c < BOARD_COLUMNS; c++) {
        for (int r = 0; r < BOARD_ROWS; r++) {
            const std::int32_t code = board[c * BOARD_ROWS + r];
            if (is_block_code(code))
                draw_sprite(well, static_cast<BITMAP *>(resources[code].dat), c * CELL_SIZE, r * CELL_SIZE);
        }
    }
    vsync();
    blit(well, screen, 0, 0, 0, 0, WELL_W, WELL_H);
    destroy_bitmap(well);
}

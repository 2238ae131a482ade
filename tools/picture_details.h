// picture_details.h -- where the asset generator paints the details of zumbla.dat's pictures
// that the tests read back, in pixels: one place for both, so a picture redrawn elsewhere fails
// a test instead of passing one that looks in the old place. The game never reads it.
#pragma once

// The preview pictures draw their piece's shape centred in the 80 by 80 box, one square of this
// many pixels a block, each block a pixel inside its square.
constexpr int PREVIEW_BLOCK_PITCH = 16;

// A rectangle of a picture's pixels, all four bounds inclusive.
struct PictureBox { int x1, y1, x2, y2; };

// The title picture: the plate with the game's name, its frame included, and the How to play card.
constexpr PictureBox TITLE_PLATE      = {36, 18, 604, 160};
constexpr PictureBox HOW_TO_PLAY_CARD = {41, 328, 310, 452};

// The small wells of the title and game-over pictures: the top left corner of their cells, at
// the game's 20-pixel pitch, 10 cells wide, and the rows shown. Each has a frame, a bevel
// WELL_FRAME_BEVEL pixels wide reaching WELL_FRAME_SIDE pixels left and right of the cells and
// below them and WELL_FRAME_TOP above, with a shadow around it.
constexpr int TITLE_WELL_X = 392, TITLE_WELL_Y = 182, TITLE_WELL_ROWS = 14;
constexpr int GAME_OVER_WELL_X = 220, GAME_OVER_WELL_Y = 172, GAME_OVER_WELL_ROWS = 8;
constexpr int WELL_FRAME_SIDE = 8, WELL_FRAME_TOP = 4, WELL_FRAME_BEVEL = 3;

constexpr PictureBox well_frame(int x, int y, int rows)
{
    return {x - WELL_FRAME_SIDE, y - WELL_FRAME_TOP, x + 10 * 20 - 1 + WELL_FRAME_SIDE, y + rows * 20 - 1 + WELL_FRAME_SIDE};
}

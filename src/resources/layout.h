// layout.h -- the window, its title, and where things lie in it, in pixels: the well, the side
// panel and its preview box, and the click zones of the title and game-over pictures.
// The game draws and reads the mouse by these numbers, the asset generator paints its pictures
// around them, and the tests check the pictures against them. Nothing here needs the library.
#pragma once

constexpr int WINDOW_W = 640, WINDOW_H = 480;   // the title and game-over pictures cover it
constexpr char WINDOW_TITLE[] = "Brikovane 1.0 dedicated to Ninquara";

// The well shows the board's 10 columns by 24 rows of cells at the screen's left edge.
constexpr int BOARD_COLUMNS = 10;
constexpr int BOARD_ROWS    = 24;
constexpr int CELL_SIZE     = 20;                          // pixels between cells of the well
constexpr int WELL_W        = BOARD_COLUMNS * CELL_SIZE;   // 200 pixels, at the screen's left edge
constexpr int WELL_H        = BOARD_ROWS * CELL_SIZE;      // 480 pixels
static_assert(WELL_H == WINDOW_H, "the well runs the screen's whole height");

// The side panel fills the screen right of the well. zumbla.dat holds it in three pictures:
// PANEL_LEFT and PANEL_RIGHT side by side along the top, PANEL_BOTTOM across the foot.
constexpr int PANEL_X        = WELL_W;
constexpr int PANEL_W        = WINDOW_W - PANEL_X;        // 440 pixels
constexpr int PANEL_TOP_W    = PANEL_W / 2;               // 220 pixels, PANEL_LEFT and PANEL_RIGHT
constexpr int PANEL_TOP_H    = 317;
constexpr int PANEL_BOTTOM_H = WINDOW_H - PANEL_TOP_H;    // 163 pixels, PANEL_BOTTOM

// The side panel's preview box, PREVIEW_SIZE pixels square, shows the piece that comes next.
constexpr int PREVIEW_X = 510, PREVIEW_Y = 140, PREVIEW_SIZE = 80;

// A rectangle of screen pixels, all four bounds inclusive.
struct Zone { int x1, x2, y1, y2; };
constexpr Zone PLAY_ZONE     = { 41, 245, 193, 239};    // title picture
constexpr Zone EXIT_ZONE     = { 41, 254, 256, 304};    // title picture
constexpr Zone CONTINUE_ZONE = {161, 459, 376, 411};    // game-over picture

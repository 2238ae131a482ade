// pictures.h -- the game's window read back: screenshots against the pictures of the built
// zumbla.dat, the texts of the HUD, the well cell by cell, and the X pointer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_process.h"   // first: it brings gtest before Xlib's macros
#include "screen_pixels.h"

// A rectangle of window pixels, x and y inclusive of the first and exclusive of the end.
struct Rect { int x, y, w, h; };

// The window's 640x480 pixels as 0xRRGGBB; empty if the window is gone.
struct Shot { std::vector<std::uint32_t> pixels; };
Shot grab(const Game &game);

// Writes the window as it is now to a PPM file beside the test logs; returns the file's name,
// for a failure message to point at.
std::string keep_shot(const Game &game, const std::string &name);

// Pixels of `area` that differ from `picture` (an object of zumbla.dat) placed at (px, py),
// leaving out the rectangles in `skip`.
int mismatches(const Shot &shot, int picture, int px, int py, Rect area, const std::vector<Rect> &skip);
// Every pixel of the window shows a 640x480 picture. The pointer is drawn by the window system
// and is in no screenshot.
bool shows_picture(const Shot &shot, int picture);
bool shows_picture(const Game &game, int picture);
// The title screen ready for a click: its picture, and the pointer that it puts in the middle
// of the window once the picture is drawn. Until then a click may be lost to that move.
bool shows_title(const Game &game);
// The side panel (x 200 to 639) shows its three pictures outside the preview box and the HUD.
bool shows_side_panel(const Game &game);
// `text` in the library's 8x8 font, red on black, with its top left corner at (x, y).
bool shows_text(const Shot &shot, int x, int y, const std::string &text);

// The well read cell by cell from the centre pixel of each 20x20 cell: 24 rows of 10 letters,
// '.' for black, O I S Z T L J for a block picture, '?' for anything else.
std::vector<std::string> well_rows(const Shot &shot);
// The cells of one piece, as (column, row).
struct CellAt { int c, r; };
bool operator==(const CellAt &a, const CellAt &b);
std::vector<CellAt> cells_of(const std::vector<std::string> &rows, char letter, int from_row, int to_row);

// The X pointer, in window pixels; -1, -1 without a window.
void x_pointer(const Game &game, int &x, int &y);

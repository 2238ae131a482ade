// assets.h -- what the parts of the asset generator hand each other: finished pictures, tunes
// and the landing sound, each already in the form that zumbla.dat stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture in 8-bit red, green, blue. Every colour is one that 15-bit colour shows exactly,
// so the game's conversion at load time changes nothing; MASK_RED/GREEN/BLUE marks pixels
// that a sprite leaves undrawn.
struct Picture {
    int width, height;
    std::vector<std::uint8_t> rgb;   // 3 bytes a pixel, rows top to bottom
};
constexpr int MASK_RED = 255, MASK_GREEN = 0, MASK_BLUE = 255;

Picture make_block_picture(int piece);     // 20x20 block of a piece (0..6, order O T Z J S I L)
Picture make_preview_picture(int piece);   // 80x80 preview of a piece
Picture make_title_picture();              // 640x480
Picture make_game_over_picture();          // 640x480
Picture make_panel_picture(int which);     // 0 top left, 1 top right, 2 bottom
Picture make_pointer_picture();            // the mouse pointer, tip at (1, 1)

// Piece order shared by the pictures and the generator's table: O T Z J S I L.
constexpr int PIECE_COUNT = 7;

// A Standard MIDI File's contents: the beat divisions and the tracks' event bytes.
struct Tune {
    int divisions;                                  // ticks per quarter note
    std::vector<std::vector<std::uint8_t>> tracks;  // without the "MTrk" headers
    double seconds;                                 // length of one pass before it loops
    std::vector<int> programs;                      // General MIDI programs it uses (1-based numbers - 1)
};
Tune make_title_tune();
Tune make_game_tune();
Tune make_game_over_tune();
std::vector<std::uint8_t> midi_file_bytes(const Tune &tune);

// The landing thud: signed 16-bit mono.
constexpr int LANDING_RATE = 22050;   // samples per second
std::vector<std::int16_t> make_landing_sound();

// assets.h -- what the parts of the asset generator hand each other: pictures, the palette and
// the tunes, each already in the form that zumbla.dat stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pieces/piece_tables.h"   // the game's piece table: shapes, block codes, letters
#include "resources/layout.h"

// A picture in 8-bit red, green, blue. Every colour is one that 15-bit colour shows exactly,
// so packing it at the screen's 15-bit depth loses nothing; MASK_RED/GREEN/BLUE marks pixels
// that a sprite leaves undrawn.
struct Picture {
    int width, height;
    std::vector<std::uint8_t> rgb;   // 3 bytes a pixel, rows top to bottom
};
constexpr int MASK_RED = 255, MASK_GREEN = 0, MASK_BLUE = 255;

// A block of a piece in a cell `size` pixels square (CELL_SIZE in the well), the one-pixel seam
// around it masked; the desktop icons draw blocks at other sizes.
Picture make_block_picture(PieceId piece, int size = CELL_SIZE);
Picture make_preview_picture(PieceId piece);   // PREVIEW_SIZE square
Picture make_title_picture();                  // the whole window
Picture make_game_over_picture();              // the whole window
Picture make_panel_picture(int which);         // 0 PANEL_LEFT, 1 PANEL_RIGHT, 2 PANEL_BOTTOM
Picture make_pointer_picture();                // the mouse pointer, tip at (1, 1)

// The piece whose letter this is ('O', 'I', ...); a letter that names none ends the build step.
PieceId piece_named(char letter);

// GAME_PAL: 256 colours as 6-bit red, green, blue, 3 bytes each.
std::vector<std::uint8_t> make_palette();

// A Standard MIDI File's contents: the beat divisions and the tracks' event bytes.
struct Tune {
    int divisions;                                  // ticks per quarter note
    std::vector<std::vector<std::uint8_t>> tracks;  // without the "MTrk" headers
    double seconds;                                 // length of one pass before it loops
    std::vector<int> programs;                      // General MIDI programs it plays, counted from 0
    std::vector<int> drum_keys;                     // keys it plays on the drum channel
};
Tune make_title_tune();
Tune make_game_tune();
Tune make_game_over_tune();
std::vector<std::uint8_t> midi_file_bytes(const Tune &tune);

// SND_LAND: the landing thud, mono signed 16-bit samples at LANDING_RATE.
constexpr int LANDING_RATE = 22050;   // samples per second
std::vector<std::int16_t> make_landing_sound();
// A WAV file's contents: mono signed 16-bit samples at `rate` samples per second.
std::vector<std::uint8_t> wav_file_bytes(const std::vector<std::int16_t> &samples, int rate);

// The instrument set: freepats' index FROM rewritten for pat2dat, to be saved in INDEX_DIR. The
// index names each patch by its path below PATCH_LINK, a link to freepats' folder made beside
// the index, or by a copy with its loop unrolled that it writes in INDEX_DIR.
constexpr const char *PATCH_LINK = "freepats";
struct PatchIndex {
    std::string text;       // the index
    std::string patch_dir;  // freepats' folder, which PATCH_LINK points to
    bool instrument[128];   // patches it has, by General MIDI program counted from 0
    bool drum[128];         // and by key on the drum channel
};
PatchIndex make_patch_index(const std::string &from, const std::string &index_dir);

// Reports a problem with what the generator was given or made, and ends the build step.
[[noreturn]] void fail(const std::string &what);

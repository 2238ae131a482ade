// resources.h -- the objects of zumbla.dat, by number in file order, and what each must be:
// kinds and sizes are in RESOURCE_TABLE below.
// The program addresses the datafile only by these numbers; names inside the file play no part.
// A block picture's number is also the cell code that the board stores for that piece's blocks.
// RESOURCE_TABLE is the one list of the objects: the start-up check, the asset generator that
// makes and packs them, and the tests all go through it.
#pragma once

#include <cstdint>

#include "resources/layout.h"

constexpr int BLOCK_O        = 0;    // block of the O piece, drawn as a sprite
constexpr int NEXT_O         = 1;    // preview of the O piece
constexpr int SND_LAND       = 2;    // played when a piece lands
constexpr int PANEL_LEFT     = 3;    // side panel, top left
constexpr int GAMEOVER_BMP   = 4;    // game-over picture
constexpr int BLOCK_T        = 5;
constexpr int NEXT_T         = 6;
constexpr int MUSIC_GAME     = 7;    // looped in a game
constexpr int MUSIC_TITLE    = 8;    // looped on the title screen
constexpr int BLOCK_Z        = 9;
constexpr int NEXT_Z         = 10;
constexpr int BLOCK_J        = 11;
constexpr int NEXT_J         = 12;
constexpr int MUSIC_GAMEOVER = 13;   // looped on the game-over screen
constexpr int GAME_PAL       = 14;   // 256 entries, selected at start
constexpr int MOUSE_BMP      = 15;   // the mouse pointer; hot spot at its pixel (1, 1)
constexpr int BLOCK_S        = 16;
constexpr int NEXT_S         = 17;
constexpr int BLOCK_I        = 18;
constexpr int NEXT_I         = 19;
constexpr int TITLE_BMP      = 20;   // title picture
constexpr int PANEL_BOTTOM   = 21;   // side panel, bottom
constexpr int PANEL_RIGHT    = 22;   // side panel, top right; frames the preview box
constexpr int BLOCK_L        = 23;
constexpr int NEXT_L         = 24;

constexpr int RESOURCE_COUNT = 25;

// Four characters of a datafile, an object's kind ("BMP ", "MIDI") or a magic number ("ALL."),
// as the file stores them: one big-endian 32-bit number.
constexpr std::uint32_t datafile_kind(const char (&kind)[5])
{
    return std::uint32_t(static_cast<unsigned char>(kind[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(kind[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(kind[2])) << 8 | std::uint32_t(static_cast<unsigned char>(kind[3]));
}

// What the game needs at an object number: its kind and, for a picture, the area the game draws
// it over: a block exactly, since it is the pitch of the well's cells, any other at least. The
// pointer's hot spot is its pixel (1, 1), so it is at least 2 by 2. No size (0 by 0) for the
// objects that are no picture.
struct Resource {
    int number;
    const char *name;   // its constant's name, which the packed file gives it too
    char kind[5];       // the datafile's kind
    int w, h;           // pixels
    bool exact;         // w by h exactly, or at least
};

inline constexpr Resource RESOURCE_TABLE[RESOURCE_COUNT] = {
    // number          name              kind    w             h               exact
    {BLOCK_O,        "BLOCK_O",        "BMP ", CELL_SIZE,    CELL_SIZE,      true },
    {NEXT_O,         "NEXT_O",         "BMP ", PREVIEW_SIZE, PREVIEW_SIZE,   false},
    {SND_LAND,       "SND_LAND",       "SAMP", 0,            0,              false},
    {PANEL_LEFT,     "PANEL_LEFT",     "BMP ", PANEL_TOP_W,  PANEL_TOP_H,    false},
    {GAMEOVER_BMP,   "GAMEOVER_BMP",   "BMP ", WINDOW_W,     WINDOW_H,       false},
    {BLOCK_T,        "BLOCK_T",        "BMP ", CELL_SIZE,    CELL_SIZE,      true },
    {NEXT_T,         "NEXT_T",         "BMP ", PREVIEW_SIZE, PREVIEW_SIZE,   false},
    {MUSIC_GAME,     "MUSIC_GAME",     "MIDI", 0,            0,              false},
    {MUSIC_TITLE,    "MUSIC_TITLE",    "MIDI", 0,            0,              false},
    {BLOCK_Z,        "BLOCK_Z",        "BMP ", CELL_SIZE,    CELL_SIZE,      true },
    {NEXT_Z,         "NEXT_Z",         "BMP ", PREVIEW_SIZE, PREVIEW_SIZE,   false},
    {BLOCK_J,        "BLOCK_J",        "BMP ", CELL_SIZE,    CELL_SIZE,      true },
    {NEXT_J,         "NEXT_J",         "BMP ", PREVIEW_SIZE, PREVIEW_SIZE,   false},
    {MUSIC_GAMEOVER, "MUSIC_GAMEOVER", "MIDI", 0,            0,              false},
    {GAME_PAL,       "GAME_PAL",       "PAL ", 0,            0,              false},
    {MOUSE_BMP,      "MOUSE_BMP",      "BMP ", 2,            2,              false},
    {BLOCK_S,        "BLOCK_S",        "BMP ", CELL_SIZE,    CELL_SIZE,      true },
    {NEXT_S,         "NEXT_S",         "BMP ", PREVIEW_SIZE, PREVIEW_SIZE,   false},
    {BLOCK_I,        "BLOCK_I",        "BMP ", CELL_SIZE,    CELL_SIZE,      true },
    {NEXT_I,         "NEXT_I",         "BMP ", PREVIEW_SIZE, PREVIEW_SIZE,   false},
    {TITLE_BMP,      "TITLE_BMP",      "BMP ", WINDOW_W,     WINDOW_H,       false},
    {PANEL_BOTTOM,   "PANEL_BOTTOM",   "BMP ", PANEL_W,      PANEL_BOTTOM_H, false},
    {PANEL_RIGHT,    "PANEL_RIGHT",    "BMP ", PANEL_TOP_W,  PANEL_TOP_H,    false},
    {BLOCK_L,        "BLOCK_L",        "BMP ", CELL_SIZE,    CELL_SIZE,      true },
    {NEXT_L,         "NEXT_L",         "BMP ", PREVIEW_SIZE, PREVIEW_SIZE,   false},
};

constexpr bool table_in_file_order()
{
    for (int n = 0; n < RESOURCE_COUNT; n++)
        if (RESOURCE_TABLE[n].number != n)
            return false;
    return true;
}
static_assert(table_in_file_order(), "RESOURCE_TABLE lists the objects by number, in file order");

// Whether a picture of w by h pixels meets its object's size.
constexpr bool size_fits(const Resource &object, int w, int h)
{
    return object.exact ? w == object.w && h == object.h : w >= object.w && h >= object.h;
}

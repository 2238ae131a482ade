// resources.h -- the objects of zumbla.dat, by number in file order.
// The program addresses the datafile only by these numbers; names inside the file play no part.
// A block picture's number is also the cell code that the board stores for that piece's blocks.
#pragma once

constexpr int BLOCK_O        = 0;    // bitmap 20x20, block of the O piece, drawn as a sprite
constexpr int NEXT_O         = 1;    // bitmap 80x80, preview of the O piece
constexpr int SND_LAND       = 2;    // sample, played when a piece lands
constexpr int PANEL_LEFT     = 3;    // bitmap 220x317, side panel, top left
constexpr int GAMEOVER_BMP   = 4;    // bitmap 640x480, game-over picture
constexpr int BLOCK_T        = 5;    // bitmap 20x20
constexpr int NEXT_T         = 6;    // bitmap 80x80
constexpr int MUSIC_GAME     = 7;    // MIDI, looped in a game
constexpr int MUSIC_TITLE    = 8;    // MIDI, looped on the title screen
constexpr int BLOCK_Z        = 9;    // bitmap 20x20
constexpr int NEXT_Z         = 10;   // bitmap 80x80
constexpr int BLOCK_J        = 11;   // bitmap 20x20
constexpr int NEXT_J         = 12;   // bitmap 80x80
constexpr int MUSIC_GAMEOVER = 13;   // MIDI, looped on the game-over screen
constexpr int GAME_PAL       = 14;   // palette, 256 entries, selected at start
constexpr int MOUSE_BMP      = 15;   // bitmap, the mouse pointer; hot spot at its pixel (1, 1)
constexpr int BLOCK_S        = 16;   // bitmap 20x20
constexpr int NEXT_S         = 17;   // bitmap 80x80
constexpr int BLOCK_I        = 18;   // bitmap 20x20
constexpr int NEXT_I         = 19;   // bitmap 80x80
constexpr int TITLE_BMP      = 20;   // bitmap 640x480, title picture
constexpr int PANEL_BOTTOM   = 21;   // bitmap 440x163, side panel, bottom
constexpr int PANEL_RIGHT    = 22;   // bitmap 220x317, side panel, top right; frames the preview box
constexpr int BLOCK_L        = 23;   // bitmap 20x20
constexpr int NEXT_L         = 24;   // bitmap 80x80

constexpr int RESOURCE_COUNT = 25;

// hud.cpp -- the four HUD texts printed from the game's counters.
#include <allegro.h>

#include "state/game_state.h"
#include "hud/hud.h"

// makecol packs for the colour depth in force, so the value is worked out at each print.
int hud_colour()
{
    return makecol(255, 0, 0);
}

void print_score()
{
    // The last argument is the background: -1 would let old digits show through.
    textout_ex(screen, font, hud_text(HUD_SCORE_TEXT, score).c_str(),
               HUD_SCORE_X, HUD_SCORE_Y, hud_colour(), 0);
}

void print_level()
{
    // A fall_speed of 4 prints "Level: 1".
    textout_ex(screen, font, hud_text(HUD_LEVEL_TEXT, fall_speed - 3).c_str(),
               HUD_LEVEL_X, HUD_LEVEL_Y, hud_colour(), 0);
}

void print_blocks()
{
    // Counts squares: land() adds 4 per piece.
    textout_ex(screen, font, hud_text(HUD_BLOCKS_TEXT, blocks_played).c_str(),
               HUD_BLOCKS_X, HUD_BLOCKS_Y, hud_colour(), 0);
}

void print_lines()
{
    textout_ex(screen, font, hud_text(HUD_LINES_TEXT, lines_completed).c_str(),
               HUD_LINES_X, HUD_LINES_Y, hud_colour(), 0);
}

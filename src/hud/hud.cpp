// hud.cpp -- the game's counters and the four HUD texts printed from them.
#include <allegro.h>

#include "hud/hud.h"

std::int32_t score = 0;
std::int32_t lines_completed = 0;
std::int32_t blocks_played = 0;
std::int32_t fall_speed = 4;

int hud_colour()
{
    return makecol(255, 0, 0);
}

void print_score()
{
    textprintf_ex(screen, font, HUD_SCORE_X, HUD_SCORE_Y, hud_colour(), 0, HUD_SCORE_TEXT, score);
}

void print_level()
{
    textprintf_ex(screen, font, HUD_LEVEL_X, HUD_LEVEL_Y, hud_colour(), 0, HUD_LEVEL_TEXT, fall_speed - 3);
}

void print_blocks()
{
    textprintf_ex(screen, font, HUD_BLOCKS_X, HUD_BLOCKS_Y, hud_colour(), 0, HUD_BLOCKS_TEXT, blocks_played);
}

void print_lines()
{
    textprintf_ex(screen, font, HUD_LINES_X, HUD_LINES_Y, hud_colour(), 0, HUD_LINES_TEXT, lines_completed);
}

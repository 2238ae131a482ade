// hud.h -- the HUD texts that show the game's counters (game_state.h) on the side panel.
// Each text's place, colour and wording are written here once, and each is printed by one function.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The HUD: red texts on the side panel, drawn opaque on black so a new value covers the old.
constexpr int HUD_SCORE_X  = 220, HUD_SCORE_Y  = 400;
constexpr int HUD_LEVEL_X  = 380, HUD_LEVEL_Y  = 400;
constexpr int HUD_BLOCKS_X = 220, HUD_BLOCKS_Y = 420;
constexpr int HUD_LINES_X  = 220, HUD_LINES_Y  = 440;
// The band that holds them: a black strip across the foot of the side panel, framed like the
// panel's cards; screen pixels inside its frame, all bounds inclusive.
constexpr int HUD_BAND_X1 = 217, HUD_BAND_X2 = 629, HUD_BAND_Y1 = 391, HUD_BAND_Y2 = 457;
// A text's left edge and its row of the library's 8-pixel font lie in the band.
constexpr bool hud_text_in_band(int x, int y)
{
    return x >= HUD_BAND_X1 && x <= HUD_BAND_X2 && y >= HUD_BAND_Y1 && y + 7 <= HUD_BAND_Y2;
}
static_assert(hud_text_in_band(HUD_SCORE_X, HUD_SCORE_Y) && hud_text_in_band(HUD_LEVEL_X, HUD_LEVEL_Y) &&
              hud_text_in_band(HUD_BLOCKS_X, HUD_BLOCKS_Y) && hud_text_in_band(HUD_LINES_X, HUD_LINES_Y),
              "every HUD text is printed on the black band");
constexpr char HUD_SCORE_TEXT[]  = "Score: %d";
constexpr char HUD_LEVEL_TEXT[]  = "Level: %d";             // 1 to 5
constexpr char HUD_BLOCKS_TEXT[] = "Blocks played: %d";
constexpr char HUD_LINES_TEXT[]  = "Lines completed: %d";
int hud_colour();                                           // makecol(255, 0, 0)

// A HUD text as the screen shows it: its format filled in with a counter's value.
inline std::string hud_text(const char *format, std::int32_t value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(value));
    return text;
}

// Each prints its counter's text at its place on the screen.
void print_score();
void print_level();    // the level is fall_speed - 3
void print_blocks();
void print_lines();

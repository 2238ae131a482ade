// shell.h -- what the shell offers: the click zones, the title and game-over screens, the game
// loop and its levels, and sound.
#pragma once

#include <cstdint>

#include "resources/layout.h"

struct DATAFILE;

constexpr bool in_zone(const Zone &zone, int x, int y)
{
    return x >= zone.x1 && x <= zone.x2 && y >= zone.y1 && y <= zone.y2;
}

// A zone is clicked while the left button (bit 0) is held with the pointer inside it.
constexpr bool zone_clicked(const Zone &zone, int x, int y, int buttons)
{
    return (buttons & 1) != 0 && in_zone(zone, x, y);
}

void title_screen(std::int32_t *board, DATAFILE *resources);
void game_over_screen(DATAFILE *resources);
void play_game(std::int32_t *board, DATAFILE *resources);

// The fall speed after the level steps that the completed rows have earned since `speed`.
std::int32_t next_fall_speed(std::int32_t speed, std::int32_t rows);

// The library's reason for its last failure; some of its failures leave none.
const char *library_reason();

// Installs sound and the music's synthesiser, or says in one line on stderr why the game plays
// without music or without any sound; never fails. The synthesiser loads the title tune's
// instruments as the title tune starts.
void start_sound();

// Loads every instrument the title tune did not, once, before the first game's tune: from then
// on no tune change opens the instrument set again. Does nothing without music.
void load_every_instrument();

// shell.h -- what the shell offers: the click zones, the title and game-over screens, the game
// loop and its levels, and sound.
#pragma once

#include <cstdint>
#include <string>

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

// The library's reason for its last failure; where it leaves none, the limit that kept it, if
// one did (see limit_reached).
const char *library_reason();

// Whether a thread can be made now: "" when it can; otherwise which limit keeps it (ulimit -v
// leaving no room for its stack, ulimit -u), or the system's reason.
std::string thread_limit_reached();
// Whether a file can be opened now: "" when it can (or for a reason other than the limit);
// otherwise the limit, ulimit -n.
std::string descriptor_limit_reached();
// The first of the two that holds, or "".
std::string limit_reached();

// Installs sound and the music's instruments, or says in one line on stderr why the game plays
// without music or without any sound; never fails.
void start_sound();

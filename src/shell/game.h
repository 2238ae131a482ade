// game.h -- the game loop, and the levels that raise the fall speed as rows are completed.
#pragma once

#include <cstdint>

struct DATAFILE;

void play_game(std::int32_t *board, DATAFILE *resources);

// The fall speed after the level steps that the completed rows have earned since `speed`.
std::int32_t next_fall_speed(std::int32_t speed, std::int32_t rows);

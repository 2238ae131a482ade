// screens.h -- the title and game-over screens, each shown until its zone is clicked.
#pragma once

#include <cstdint>

struct DATAFILE;

void title_screen(std::int32_t *board, DATAFILE *resources);
void game_over_screen(DATAFILE *resources);

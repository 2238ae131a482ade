// shell.h -- start-up, the title and game-over screens and the game loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The most a resource file may hold, packed or unpacked: zumbla.dat is about 2.6 MB.
constexpr std::size_t MAX_RESOURCE_BYTES = std::size_t(64) << 20;

// Walks a datafile's bytes without the library: "" when it holds the objects the game needs,
// of the right kinds and sizes; otherwise what is wrong, naming the first bad object.
std::string check_datafile(const std::vector<unsigned char> &bytes);

// Checks the software synth's patch set (patches.dat) before sound is installed, since the
// library loads it unchecked: "" when it is a regular file of at most MAX_RESOURCE_BYTES
// holding a whole datafile of patches; otherwise what is wrong, to follow the file's name.
std::string check_patches(const char *path);

// Reads a whole regular file of at most MAX_RESOURCE_BYTES; on failure gives the reason.
bool read_file(const char *path, std::vector<unsigned char> &bytes, std::string &reason);

// Installs sound and the music's instruments, or says in one line on stderr why the game plays
// without music or without any sound; never fails.
void start_sound();

// Why the music synthesiser's instruments at `path` cannot be used, or "" when they can:
// none found (an empty path), not a regular file, or what check_patches finds wrong with it.
std::string patches_problem(const std::string &path);

// game_window.h -- opens the game's window as the game does (640x480 at 15-bit colour), with
// the timer and silent sound, and loads the built zumbla.dat for tests and benchmarks.
#pragma once

struct DATAFILE;

// Returns the loaded datafile, with landing_sample set; on failure says why on stderr,
// naming `who`, and returns nullptr.
DATAFILE *open_game_window(const char *who);

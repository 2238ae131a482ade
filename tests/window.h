// window.h -- what the window tests share: the real library with a 640x480 window at 15-bit
// colour, the built zumbla.dat loaded, and the library's sound code running with no device,
// its calls counted (window_main.cpp).
#pragma once

#include <allegro.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "board_cells.h"
#include "playfield/playfield.h"

extern DATAFILE *test_resources;

// A board drawn as rows of text, the last string being row 23: '.' is EMPTY_CELL, a piece's
// letter is its block code ('O' an O block). In the tests' pictures of shapes, '#' is a block.
void board_from_rows(std::int32_t *board, const std::vector<const char *> &rows);
std::vector<std::string> rows_of(const std::int32_t *board);

// True when the screen at (x, y) shows exactly the text as the library's font draws it in
// red, opaque on black.
bool shows_text(int x, int y, const char *text);

// Clears the key array as the library would with no key held.
void release_keys();

// Calls of the real vsync (one per redraw) and play_sample, counted by the test binary.
extern int vsync_calls;
extern int play_sample_calls;
struct SampleCall { const SAMPLE *sample; int vol, pan, freq, loop; };
extern SampleCall last_sample;   // the arguments of the last play_sample
// Set by tests that run many passes and do not look at the pace: vsync returns at once.
extern bool skip_retrace;
// install_int_ex's calls; while hold_timer is set the timer is not started, so only the test
// puts ticks into tick_counter.
extern int timer_installs;
extern long last_timer_speed;
extern void (*last_timer_proc)();
extern bool hold_timer;
// Called at every vsync, on the game's thread, before the redraw it paces.
extern void (*vsync_hook)();

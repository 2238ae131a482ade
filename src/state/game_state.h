// game_state.h -- what every part of the game shares. The game thread writes all but the two
// marked, which other threads write too.
#pragma once

#include <atomic>
#include <cstdint>

struct SAMPLE;

// The counters, reset by play_game at the start of every game.
extern std::int32_t score;                       // points this game: 20 for every full row found
extern std::int32_t lines_completed;             // rows removed this game; drive the level
extern std::int32_t blocks_played;               // blocks brought into the well, 4 per landed piece
extern std::int32_t fall_speed;                  // fall ticks per second: 4 at level 1 to 8 at level 5

extern std::atomic<std::int32_t> tick_counter;   // fall ticks not yet taken: tick_callback adds one on
                                                 // the library's timer thread, a controller takes them
extern std::atomic<bool> close_requested;        // set by the close button (the library's window thread)
                                                 // or a closing signal; every waiting loop unwinds on it
extern SAMPLE *landing_sample;                   // SND_LAND, played as a piece lands; set once by main

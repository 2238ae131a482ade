// game_state.cpp -- the shared state's one definition; game_state.h says what each value means.
#include "state/game_state.h"

std::int32_t score = 0;
std::int32_t lines_completed = 0;
std::int32_t blocks_played = 0;
std::int32_t fall_speed = 4;

std::atomic<std::int32_t> tick_counter{0};
std::atomic<bool> close_requested{false};
SAMPLE *landing_sample = nullptr;

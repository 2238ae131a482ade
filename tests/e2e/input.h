// input.h -- input as a person gives it, through xdotool and the window system, and the flows a
// player goes through: Play, Exit, Escape, game over and Continue.
#pragma once

#include <functional>

#include "resources/layout.h"
#include "game_process.h"

// Flows a player goes through, asserting on the way (wrap them in ASSERT_NO_FATAL_FAILURE).
// Play: clicks the Play zone, parks the pointer at (PARK_X, PARK_Y), the side panel's bottom
// right corner, clear of the well, the preview box and the HUD, and waits for the panel.
constexpr int PARK_X = 630, PARK_Y = 470;
void start_playing(Game &game);
// Exit: on a title screen that is ready (shows_title), holds the button on the Exit zone and
// expects the program to end with status 0.
void exit_from_title(Game &game);
// Escape: held until the title is back, as it counts only when the next piece comes up.
void escape_to_title(const Game &game);
// Game over: a game left alone, where every piece stays at the left wall, until the pile
// there reaches the top and the game-over picture shows.
void reach_game_over(const Game &game);
// Continue: holds the button on the game-over screen's Continue zone until the title is back.
void continue_to_title(const Game &game);

// The middle of a click zone, where the tests click it.
constexpr int mid_x(const Zone &zone) { return (zone.x1 + zone.x2) / 2; }
constexpr int mid_y(const Zone &zone) { return (zone.y1 + zone.y2) / 2; }

// Input through xdotool, as a person gives it: the mouse moved until the pointer is on the
// spot; keys held until released.
bool move_pointer(const Game &game, int x, int y);
// A zone acts while the button is held inside it, whenever the game next looks at the mouse:
// a click holds the button on the spot until `done` shows its effect, then lets go. False if
// that has not shown within `seconds`, which only guards against a hang.
bool click_until(const Game &game, int x, int y, const std::function<bool()> &done, int button = 1,
                 double seconds = 20);
// A click that should have no effect: the button held on the spot until the game has seen it
// down, then let go.
void hold_click(const Game &game, int x, int y, int button);
// Keys go to the window with the input focus on the test display.
void key_down(const char *key);
void key_up(const char *key);
// What the window manager sends when the window's close button is pressed.
void press_close_button(const Game &game);

// e2e.h -- what the end-to-end tests share: a private X server, the built game as a separate
// process, screenshots of its window read against the pictures of zumbla.dat, input through
// xdotool, and the sound the game wrote to a file.
// Every wait polls what the screen or the process shows, up to a deadline that only guards
// against a hang.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "resources/layout.h"
#include "screen_pixels.h"

// The test's own connection to a private X server, so that no other test's window covers the
// game or takes its input; DISPLAY names it for the game and xdotool.
extern Display *x_display;
// Both return "" or what went wrong.
std::string start_x_server();
void stop_x_server();
// Reads the pictures of the built zumbla.dat, for the screen to be compared with.
std::string load_pictures();

// A rectangle of window pixels, x and y inclusive of the first and exclusive of the end.
struct Rect { int x, y, w, h; };

// ALSA's default device in a HOME of the game's own: sound written to HOME/out.wav; or into
// the FIFO HOME/out.raw as 44100 Hz stereo signed 16-bit frames, which the test reads at a
// sound card's pace (the file alone has no clock, so the game would mix ahead of its music);
// or no device at all.
enum class Sound { TO_FILE, TO_FIFO, NO_DEVICE };
constexpr int FIFO_RATE = 44100;

// One run of the game: its process, its HOME (stderr is kept there too) and its window.
struct Game {
    pid_t pid = -1;
    std::string home;
    Window window = 0;
};

// Starts the game in `dir` as play.sh does (working directory `dir`, ./brikovane) and waits
// for its window. The game is killed with the test process if that ends first. With
// `as_nobody`, a test running as root starts it as the user nobody, for whom file modes count.
Game start_game(const std::string &dir, Sound sound = Sound::TO_FILE, bool as_nobody = false);
// Kills a game that is still running and removes its HOME.
void finish_game(Game &game);
// Waits for the process to end; true with its exit status, false if it did not end in time
// or died of a signal (then `status` holds the signal number).
bool wait_for_exit(Game &game, int &status, double seconds = 20);
bool is_running(const Game &game);
std::string stderr_of(const Game &game);
std::string window_name(const Game &game);

// A fresh folder under /tmp, and its removal.
std::string make_temp_dir(const char *what);
void remove_temp_dir(const std::string &dir);
void copy_file(const std::string &from, const std::string &to, unsigned mode);

// Polls `holds` until it is true or `seconds` have passed.
bool wait_until(const std::function<bool()> &holds, double seconds);

// The window's 640x480 pixels as 0xRRGGBB; empty if the window is gone.
struct Shot { std::vector<std::uint32_t> pixels; };
Shot grab(const Game &game);

// Writes the window as it is now to a PPM file beside the test logs; returns the file's name,
// for a failure message to point at.
std::string keep_shot(const Game &game, const std::string &name);

// Pixels of `area` that differ from `picture` (an object of zumbla.dat) placed at (px, py),
// leaving out the rectangles in `skip`.
int mismatches(const Shot &shot, int picture, int px, int py, Rect area, const std::vector<Rect> &skip);
// Every pixel of the window shows a 640x480 picture. The pointer is drawn by the window system
// and is in no screenshot.
bool shows_picture(const Shot &shot, int picture);
bool shows_picture(const Game &game, int picture);
// The title screen ready for a click: its picture, and the pointer that it puts in the middle
// of the window once the picture is drawn. Until then a click may be lost to that move.
bool shows_title(const Game &game);
// The side panel (x 200 to 639) shows its three pictures outside the preview box and the HUD.
bool shows_side_panel(const Game &game);
// `text` in the library's 8x8 font, red on black, with its top left corner at (x, y).
bool shows_text(const Shot &shot, int x, int y, const std::string &text);

// The well read cell by cell from the centre pixel of each 20x20 cell: 24 rows of 10 letters,
// '.' for black, O I S Z T L J for a block picture, '?' for anything else.
std::vector<std::string> well_rows(const Shot &shot);
// The cells of one piece, as (column, row).
struct CellAt { int c, r; };
bool operator==(const CellAt &a, const CellAt &b);
std::vector<CellAt> cells_of(const std::vector<std::string> &rows, char letter, int from_row, int to_row);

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

// A test of one game, which ends with the test, however the test ends.
struct GameTest : testing::Test {
    Game game;
    // Starts the game in `dir` (see start_game) and asserts that its window came.
    void launch(const std::string &dir = BUILD_DIR, Sound sound = Sound::TO_FILE, bool as_nobody = false);
    void TearDown() override { finish_game(game); }
};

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
// A click that should have no effect: the button held half a second on the spot.
void hold_click(const Game &game, int x, int y, int button);
void key_down(const char *key);
void key_up(const char *key);
// What the window manager sends when the window's close button is pressed.
void press_close_button(const Game &game);

// The samples of a 16-bit PCM WAV file written while the game runs (its header may not yet
// count them): all channels interleaved.
struct Wav { int rate = 0, channels = 0; std::vector<std::int16_t> samples; };
Wav read_wav(const std::string &path);

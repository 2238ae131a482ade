// e2e.h -- what the tests of the built program share: private X servers, the game as a
// separate process, screenshots of its window read against the pictures of zumbla.dat, input
// through xdotool, and the sound the game wrote to a file.
// Every wait polls what the screen or the process shows, up to a deadline that only guards
// against a hang.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "resources/layout.h"
#include "screen_pixels.h"

// A plain X server of a test's own, as a desktop session starts one: it resets itself whenever
// its last client leaves, and it has no client until someone connects.
struct XServer {
    pid_t pid = -1;
    std::string display;   // ":N"
    int listening = 0;     // sockets it listens on, before any client comes
};
// "" or what went wrong.
std::string start_x_server(XServer &server);
// Ends the server; `crash` kills it at once, as a crash would.
void stop_x_server(XServer &server, bool crash = false);
// Connections the server holds now, read from its open descriptors without connecting.
int x_clients(const XServer &server);

// The test process's own private server, where games start unless a test names another, and
// the test's connection to it, held throughout: no other test's window covers the game or takes
// its input. DISPLAY names it for xdotool. Both return "" or what went wrong; the pictures are
// those of the built zumbla.dat, read against the screen.
extern Display *x_display;
std::string open_test_display();
void close_test_display();
std::string check_pictures();

// A rectangle of window pixels, x and y inclusive of the first and exclusive of the end.
struct Rect { int x, y, w, h; };

// ALSA's default device in a HOME of the game's own: sound written to HOME/out.wav; or into
// the FIFO HOME/out.raw as 44100 Hz stereo signed 16-bit frames, which the test reads at a
// sound card's pace (the file alone has no clock, so the game would mix ahead of its music);
// or no device at all.
enum class Sound { TO_FILE, TO_FIFO, NO_DEVICE };
constexpr int FIFO_RATE = 44100;

// How a game is started; by default as play.sh starts it, on the test display, its sound
// written to a file, and its window waited for.
struct Launch {
    std::string program = "./brikovane";   // from the game's folder, or a path of its own
    Sound sound = Sound::TO_FILE;
    std::string sound_device;              // another default device, as ALSA's text after pcm.!default
    const XServer *server = nullptr;       // a server of the test's own, not the test display
    bool display = true;                   // false: no DISPLAY at all
    bool as_nobody = false;                // a test run as root starts it as the user nobody
    bool wait_for_window = true;
    std::vector<std::string> env;          // more "NAME=value"
    // Files written into HOME before the start: name, then contents.
    std::vector<std::pair<std::string, std::string>> home_files;
    // Run in the game's own process just before the program starts, its stderr already in
    // HOME: limits, namespaces, closed descriptors.
    std::function<void()> before_start;
};

// One run of the game: its process, its HOME (stderr is kept there too), its window and the
// test's connection to the server it shows on.
struct Game {
    pid_t pid = -1;
    std::string home;
    Window window = 0;
    Display *display = nullptr;
    const XServer *server = nullptr;
};

// Starts the game in `dir` (its working directory) and, unless told not to, waits for its
// window. The game is killed with the test process if that ends first.
Game start_game(const std::string &dir, const Launch &how = Launch());
// Waits up to `seconds` for the game's window. On a server of the test's own the test connects
// only once the game holds a connection there, so that it never keeps the server from
// resetting while the game connects. False if there was none, or the game ended first.
bool find_window(Game &game, double seconds = 30);
// Closes the test's connection to a server of its own, before that server is killed.
void let_go_of_display(Game &game);
// Kills a game that is still running and removes its HOME.
void finish_game(Game &game);
// How a game ended: whether it did within the time, by exit() (else by a signal), its exit
// status or signal number, and what it wrote to stderr.
struct Ending {
    bool ended = false, exited = false;
    int status = -1;
    std::string err;
};
// Waits up to `seconds`, which only guard against a hang, for the game to end.
Ending wait_for_end(Game &game, double seconds = 20);
// The same, true with the exit status; false if it did not end in time or died of a signal
// (then `status` holds the signal number).
bool wait_for_exit(Game &game, int &status, double seconds = 20);
// The game started in `dir` with no display and run to its end, for files that it refuses
// before any window opens: one that took a file and hung is killed after a minute.
Ending run_without_display(const std::string &dir, Launch how = Launch());
bool is_running(const Game &game);
std::string stderr_of(const Game &game);
std::string window_name(const Game &game);
// Whether the process has a handler of its own for the signal now.
bool catches_signal(pid_t pid, int signal_number);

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
    void launch(const std::string &dir = BUILD_DIR, const Launch &how = Launch());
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
// Keys go to the window with the input focus on the test display.
void key_down(const char *key);
void key_up(const char *key);
// What the window manager sends when the window's close button is pressed.
void press_close_button(const Game &game);

// The samples of a 16-bit PCM WAV file written while the game runs (its header may not yet
// count them): all channels interleaved.
struct Wav { int rate = 0, channels = 0; std::vector<std::int16_t> samples; };
Wav read_wav(const std::string &path);

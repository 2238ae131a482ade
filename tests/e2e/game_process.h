// game_process.h -- the game started as a separate process in a HOME of its own, on the test
// display or a server of a test's own, its window, and how it ended. Every wait polls, up to a
// deadline that only guards against a hang.
#pragma once

#include <gtest/gtest.h>   // first: before Xlib's macros

#include <sys/types.h>
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "x_servers.h"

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

// Kills the games that tests left running; the test display's end calls it.
void end_games_left_running();

// A test of one game, which ends with the test, however the test ends.
struct GameTest : testing::Test {
    Game game;
    // Starts the game in `dir` (see start_game) and asserts that its window came.
    void launch(const std::string &dir = BUILD_DIR, const Launch &how = Launch());
    void TearDown() override { finish_game(game); }
};

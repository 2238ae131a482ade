// servers.h -- the servers and processes of the tests of the built program: private X servers,
// the game started as a separate process in a HOME of its own, how it ended, and the temporary
// folders it runs in. Every wait polls, up to a deadline that only guards against a hang.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A plain X server of a test's own, as a desktop session starts one: it resets itself whenever
// its last client leaves, and it has no client until someone connects.
struct XServer {
    pid_t pid = -1;
    std::string display;   // ":N"
    int listening = 0;     // sockets it listens on, before any client comes
    std::vector<std::string> options;   // more of Xvfb's options, such as -auth FILE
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

// The lines of a text, such as a game's stderr: its newlines.
int count_lines(const std::string &text);

// The test display's name (":N"), where xdotool acts unless a game has a server of its own.
const std::string &test_display();

// A test of one game, which ends with the test, however the test ends.
struct GameTest : testing::Test {
    Game game;
    // Starts the game in `dir` (see start_game) and asserts that its window came.
    void launch(const std::string &dir = BUILD_DIR, const Launch &how = Launch());
    void TearDown() override { finish_game(game); }
};

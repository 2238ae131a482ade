// run_program.h -- runs the built game as a separate process and collects how it ended; a
// plain X server of a test's own, and what the game's window shows on it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct ProgramResult {
    bool exited;        // ended by returning or exit(), not by a signal
    int status;         // exit status when exited, else the signal number
    std::string err;    // everything written to stderr
};

// Starts BUILD_DIR/brikovane in `dir` with the given environment ("NAME=value" strings)
// and waits for it to end.
ProgramResult run_program(const std::string &dir, const std::vector<std::string> &env);

// A game left running: started in `dir` from `program`, its stderr kept in dir/stderr.txt.
struct Running {
    pid_t pid = -1;
    std::string dir;
};
Running start_program(const std::string &program, const std::string &dir, const std::vector<std::string> &env);
// Waits up to `seconds` for the game to end; false if it is still running (then it is
// left running).
bool wait_program(Running &game, double seconds, ProgramResult &result);
// Ends a game that is still running, with SIGKILL.
void kill_program(Running &game);

// Whether the process has a handler of its own for the signal now.
bool catches_signal(pid_t pid, int signal_number);

// A fresh temporary folder, removed with remove_dir.
std::string make_temp_dir();
void remove_dir(const std::string &dir);
// Removes a folder and all in it, read-only folders too.
void remove_tree(const std::string &dir);
void copy_file(const std::string &from, const std::string &to);

// An environment for the game: the current DISPLAY and a HOME whose ALSA default device
// writes to dir/out.wav as signed 16-bit samples.
std::vector<std::string> game_environment(const std::string &dir);
// The same with another ALSA default device, written into dir/.asoundrc as it is.
std::vector<std::string> game_environment(const std::string &dir, const std::string &alsa_device);
// Sets or removes one variable of an environment.
void set_variable(std::vector<std::string> &env, const std::string &name, const char *value);

// A plain X server of a test's own, as a desktop session starts one: it resets itself
// whenever its last client leaves, and it has no client until someone connects.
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

// What a test sees of the game's window: a connection of its own, opened only once the game
// holds its own, so that the test never keeps the server from resetting at start-up.
struct Observer;
// Waits up to `seconds` for the game to connect to the server and for its window to show the
// title picture; nullptr if it did not (or the game ended first).
Observer *watch_for_title(const XServer &server, const Running &game, double seconds);
bool shows_title(Observer *observer);
// Presses the window's close button, as a window manager does.
void press_close_button(Observer *observer);
// Holds the left button on the title's Play zone until the title picture is gone.
bool click_play(Observer *observer, double seconds);
void close_observer(Observer *observer);

// run_program.h -- runs the built game as a separate process and collects how it ended.
#pragma once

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

// A fresh temporary folder, removed with remove_dir.
std::string make_temp_dir();
void remove_dir(const std::string &dir);

// An environment for the game: the current DISPLAY and a HOME whose ALSA default device
// writes to dir/out.wav as signed 16-bit samples.
std::vector<std::string> game_environment(const std::string &dir);

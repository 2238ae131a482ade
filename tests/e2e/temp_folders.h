// temp_folders.h -- the folders under /tmp that the tests of the built program run games in.
#pragma once

#include <string>

// A fresh folder under /tmp, and its removal.
std::string make_temp_dir(const char *what);
void remove_temp_dir(const std::string &dir);
void copy_file(const std::string &from, const std::string &to, unsigned mode);
// Removes every folder make_temp_dir made that is still there; the test display's end calls it.
void remove_temp_dirs_made();

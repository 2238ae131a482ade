// settings.h -- the library's configuration as the game lets it through: a player's allegro.cfg
// (beside the program or in $ALLEGRO), ~/allegro.cfg, ~/.allegrorc or /etc/allegrorc may set
// keys that crash the library or undo what the game checked, and those are overridden.
#pragma once

#include <string>

// Before allegro_init: the player's settings file, found where the library would look first,
// read once and handed to the library as a sealed copy of the game's; the keys the library reads
// while it starts, and the sections the game never lets through. "" when done; otherwise the
// line that says why the game cannot start with that file.
std::string settle_settings_before_start();

// Before allegro_init: the library's own list of driver modules is used instead of the one
// ALLEGRO_MODULES leads to when that list, or a module it names, is not a regular file (the
// library would wait or read for ever); then the reason for the line that says so, else "".
std::string let_through_module_list();

// The program's folder as the system names it, in bytes, with its closing '/', into `folder`: ""
// when known; otherwise why not (a path longer than the system's 4,096 bytes, no /proc).
std::string program_folder(std::string &folder);

// After allegro_init, before the window: the player's values of the other keys, read as the
// library reads them, with those it cannot take overridden.
void settle_settings();

// The game's overrides together with `more` (configuration text, "[section]\nkey = value\n"),
// until the next call; override_config_data alone would replace the game's.
void override_settings(const std::string &more);

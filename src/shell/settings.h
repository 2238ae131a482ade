// settings.h -- the library's configuration as the game lets it through: a player's allegro.cfg
// (beside the program or in $ALLEGRO), ~/allegro.cfg, ~/.allegrorc or /etc/allegrorc may set
// keys that crash the library or undo what the game checked, and those are overridden.
#pragma once

#include <string>

// Before allegro_init: the keys the library reads while it starts, and the sections the game
// never lets through.
void settle_settings_before_start();

// After allegro_init, before the window: the player's values of the other keys, read as the
// library reads them, with those it cannot take overridden.
void settle_settings();

// The game's overrides together with `more` (configuration text, "[section]\nkey = value\n"),
// until the next call; override_config_data alone would replace the game's.
void override_settings(const std::string &more);

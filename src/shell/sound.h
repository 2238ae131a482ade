// sound.h -- sound and the music's instruments, and the library's reason for a failure, which
// the sound's messages and the start-up errors both give.
#pragma once

#include <cstddef>
#include <string>

// The library's reason for its last failure; where it leaves none, the limit that kept it, if
// one did (see limit_reached in limits.h).
const char *library_reason();

// Installs sound and the music's synthesiser; never fails. Returns the one line (without the
// program's name) that says why the game plays without music or without any sound, or which
// instruments stay silent, or "" when all plays: the caller says it once the game is sure to
// start, so that a later refusal stays the only line. `reserved` bytes of the address space are
// left for what is loaded after the instruments (zumbla.dat's copy). The synthesiser loads the
// title tune's instruments as the title tune starts.
std::string start_sound(std::size_t reserved);

// Loads every instrument the title tune did not, once, before the first game's tune: from then
// on no tune change opens the instrument set again. Does nothing without music.
void load_every_instrument();

// sound_files.h -- the sound the game writes: the default ALSA device in its HOME, and the WAV
// file that device writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_process.h"

// Writes HOME/.asoundrc: the default device that `how` asks for (see Sound).
void write_asoundrc(const std::string &home, const Launch &how);

// The samples of a 16-bit PCM WAV file written while the game runs (its header may not yet
// count them): all channels interleaved.
struct Wav { int rate = 0, channels = 0; std::vector<std::int16_t> samples; };
Wav read_wav(const std::string &path);

// caught_lines.h -- what the libraries write on stderr: the sound driver's stream of failed
// writes turned into one line of the game's own, and what is written while the game waits on
// the sound device caught, to be folded into the game's line rather than printed beside it.
#pragma once

#include <string>

// Routes stderr through a filter that turns the sound driver's stream of "Write error" lines
// into one line of the game's own; everything else passes as it is, unless caught.
void filter_library_messages();

// From catch_lines on, whatever any thread writes through stderr is kept rather than passed
// on; lines_caught ends that and gives the text, its lines joined as joined_lines joins them.
// Not nested. Takes no descriptor: the sound libraries' messages (PulseAudio's client says why
// it cannot connect in lines of its own) come through stdio, and a game at its open-file limit
// has none to spare.
void catch_lines();
std::string lines_caught();

// `text`'s lines joined by "; ", each without trailing blanks, empty ones left out.
std::string joined_lines(const std::string &text);

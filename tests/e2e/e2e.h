// e2e.h -- what the tests of the built program share, one header a part: servers and processes,
// pictures read from the window, input, and the sound the game wrote to a file.
#pragma once

#include "input.h"
#include "pictures.h"
#include "servers.h"
#include "sound_files.h"

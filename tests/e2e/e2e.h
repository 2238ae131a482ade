// e2e.h -- what the tests of the built program share, one header a part: X servers, the game's
// process, temporary folders, waits, line counts, pictures read from the window, input, and the
// sound the game wrote to a file.
#pragma once

#include "game_process.h"
#include "input.h"
#include "line_count.h"
#include "pictures.h"
#include "polling.h"
#include "sound_files.h"
#include "temp_folders.h"
#include "x_servers.h"

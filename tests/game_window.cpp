// game_window.cpp -- the window that window tests, the soak and the benchmarks draw into.
#include "game_window.h"

#include <allegro.h>

#include <cstdio>

#include "state/game_state.h"
#include "resources/resources.h"

DATAFILE *open_game_window(const char *who)
{
    if (allegro_init() != 0) {
        std::fprintf(stderr, "%s: allegro_init failed: %s\n", who, allegro_error);
        return nullptr;
    }
    set_color_depth(15);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_W, WINDOW_H, 0, 0) != 0) {
        std::fprintf(stderr, "%s: no window (%s); is DISPLAY set?\n", who, allegro_error);
        return nullptr;
    }
    install_timer();
    // The library's sound code runs, silently.
    install_sound(DIGI_NONE, MIDI_NONE, nullptr);
    DATAFILE *resources = load_datafile(BUILD_DIR "/zumbla.dat");
    if (!resources) {
        std::fprintf(stderr, "%s: cannot load " BUILD_DIR "/zumbla.dat\n", who);
        return nullptr;
    }
    landing_sample = static_cast<SAMPLE *>(resources[SND_LAND].dat);
    return resources;
}

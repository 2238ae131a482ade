// bare_start.cpp -- the floor for the game's start-up: the library calls that bring the game to
// its title picture (library, window, input, sound, the datafile, the title tune and picture),
// in the same order, with no checks of its own. bench/program_figures.sh times both programs.
// Built twice: bare_start lets the synthesiser load the title tune's instruments as it starts
// the tune, as the game does; bare_start_instruments loads every instrument first.
// Run it where zumbla.dat is; it rests on the title until it is killed.
#include <allegro.h>

#include "resources/layout.h"
#include "resources/resources.h"

int main()
{
    allegro_init();
    set_color_depth(15);
    set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_W, WINDOW_H, 0, 0);
    set_window_title(WINDOW_TITLE);
    install_keyboard();
    install_timer();
    install_mouse();
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
#if defined(LOAD_ALL_INSTRUMENTS)
    load_midi_patches();
#endif
    DATAFILE *resources = load_datafile("zumbla.dat");
    if (!resources)
        return 1;
    set_palette(static_cast<RGB *>(resources[GAME_PAL].dat));
    set_mouse_sprite(static_cast<BITMAP *>(resources[MOUSE_BMP].dat));
    enable_hardware_cursor();
    play_midi(static_cast<MIDI *>(resources[MUSIC_TITLE].dat), TRUE);
    blit(static_cast<BITMAP *>(resources[TITLE_BMP].dat), screen, 0, 0, 0, 0, WINDOW_W, WINDOW_H);
    show_mouse(screen);
    for (;;)
        rest(100);
}
END_OF_MAIN()

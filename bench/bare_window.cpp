// bare_window.cpp -- the lowest floor for the game's start-up: the library, the 640x480 window
// at 15-bit colour and one picture, the title, read alone from zumbla.dat and shown. No input,
// no sound, no other object. bench/program_figures.sh times it beside the game and bare_start,
// so what the game's input, sound and whole datafile cost shows as the gap between them.
// Run it where zumbla.dat is; it rests on the title until it is killed.
#include <allegro.h>

#include "resources/layout.h"

int main()
{
    allegro_init();
    set_color_depth(15);
    set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_W, WINDOW_H, 0, 0);
    set_window_title(WINDOW_TITLE);
    // Found by its name: the library skips the objects before it without reading them.
    DATAFILE *title = load_datafile_object("zumbla.dat", "TITLE_BMP");
    if (!title)
        return 1;
    blit(static_cast<BITMAP *>(title->dat), screen, 0, 0, 0, 0, WINDOW_W, WINDOW_H);
    for (;;)
        rest(100);
}
END_OF_MAIN()

// start_steps.cpp -- what each library call of the start-up costs: the calls that bring the
// game to its title picture, in the game's order, each timed on the wall clock and in processor
// time (all threads), with the growth of resident memory it causes. Then the datafile again,
// object by object, to show what each kind of object costs to load. Under X, where zumbla.dat
// and patches.dat are ($ALLEGRO names patches.dat's folder, as for bench/bare_start).
#include <allegro.h>

#include <cstdio>
#include <ctime>

#include "resources/layout.h"
#include "resources/resources.h"

static double now_ms(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static long resident_kb()
{
    long kb = -1;
    if (std::FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmRSS: %ld", &kb) == 1)
                break;
        std::fclose(status);
    }
    return kb;
}

struct Step { double wall, cpu; long kb; };

static Step mark()
{
    return {now_ms(CLOCK_MONOTONIC), now_ms(CLOCK_PROCESS_CPUTIME_ID), resident_kb()};
}

static Step last;

static void report(const char *what)
{
    const Step here = mark();
    std::printf("%-34s %8.1f ms %8.1f ms cpu %+7ld kB\n", what, here.wall - last.wall, here.cpu - last.cpu,
                here.kb - last.kb);
    last = mark();
}

int main()
{
    std::printf("%-34s %11s %15s %10s\n", "step", "wall", "processor", "resident");
    last = mark();
    allegro_init();
    report("allegro_init");
    set_color_depth(15);
    set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_W, WINDOW_H, 0, 0);
    set_window_title(WINDOW_TITLE);
    report("set_gfx_mode, 640x480 at 15 bits");
    install_keyboard();
    report("install_keyboard");
    install_timer();
    report("install_timer");
    install_mouse();
    report("install_mouse");
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    std::printf("    (sound: %s, music: %s)\n", digi_driver->name, midi_driver->name);
    report("install_sound");
    load_midi_patches();
    report("load_midi_patches");
    DATAFILE *resources = load_datafile("zumbla.dat");
    if (!resources)
        return 1;
    report("load_datafile zumbla.dat");
    set_palette(static_cast<RGB *>(resources[GAME_PAL].dat));
    set_mouse_sprite(static_cast<BITMAP *>(resources[MOUSE_BMP].dat));
    enable_hardware_cursor();
    play_midi(static_cast<MIDI *>(resources[MUSIC_TITLE].dat), TRUE);
    report("palette, pointer, title tune");
    blit(static_cast<BITMAP *>(resources[TITLE_BMP].dat), screen, 0, 0, 0, 0, WINDOW_W, WINDOW_H);
    show_mouse(screen);
    report("title picture to the screen");

    std::printf("\nzumbla.dat's objects loaded one by one, by name (each search skips the ones before):\n");
    for (const Resource &t : RESOURCE_TABLE) {
        DATAFILE *one = load_datafile_object("zumbla.dat", t.name);
        report(t.name);
        if (one)
            unload_datafile_object(one);
    }
    return 0;
}
END_OF_MAIN()

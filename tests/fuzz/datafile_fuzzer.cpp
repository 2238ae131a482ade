// datafile_fuzzer.cpp -- coverage-guided fuzzing of the start-up path over zumbla.dat (libFuzzer).
// Every input goes through the datafile walk; whatever the walk accepts is then loaded by the
// library, each picture drawn as the game draws it, and each tune played a while by the
// library's MIDI player. Built with the sanitizers, so a crash, an overrun or a hang (libFuzzer's
// -timeout) anywhere on that path is a finding, as is a file the walk accepts and the library
// refuses, or a refusal that is not one line.
// No display and no sound card are needed: the library runs with its "none" system and sound
// drivers, and with a timer driver of ours that never fires by itself; instead the fuzzer calls
// the player's timer callback itself, tick after tick, so the same input always plays the same.
#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "shell/resources.h"
#include "shell/shell.h"

static int memory_file = -1;
static char memory_path[64];
static BITMAP *canvas;

// The timer driver: it keeps the callback the library installs (the MIDI player's) and leaves
// the ticking to play_a_while(). Nothing runs on another thread, so the library's locks are
// left empty too.
static void (*installed_callback)(void);
static int start_timer() { return 0; }
static void stop_timer() {}
static int keep_callback(void (*callback)(void), long)
{
    installed_callback = callback;
    return 0;
}
static void drop_callback(void (*callback)(void))
{
    if (callback == installed_callback)
        installed_callback = nullptr;
}
static int refuse_param_callback(void (*)(void *), void *, long) { return -1; }
static void drop_param_callback(void (*)(void *), void *) {}
static TIMER_DRIVER stepped_timer = {
    AL_ID('S', 'T', 'E', 'P'), "", "", "Stepped by the fuzzer", start_timer, stop_timer, keep_callback,
    drop_callback, refuse_param_callback, drop_param_callback, nullptr, nullptr, nullptr,
};
static _DRIVER_INFO timer_list[] = {{AL_ID('S', 'T', 'E', 'P'), &stepped_timer, TRUE}, {0, nullptr, FALSE}};
static _DRIVER_INFO *stepped_timers() { return timer_list; }
static int no_lock_handle;
static void *create_no_lock() { return &no_lock_handle; }
static void no_lock(void *) {}

// 2000 ticks of the player: at its rate of about 50 a second, some 40 seconds of the tune.
static void play_a_while(MIDI *tune)
{
    play_midi(tune, TRUE);
    for (int tick = 0; tick < 2000 && installed_callback; tick++)
        installed_callback();
    stop_midi();
}

static const int EXPECTED_KINDS[RESOURCE_COUNT] = {
    DAT_BITMAP, DAT_BITMAP, DAT_SAMPLE, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_MIDI, DAT_MIDI,
    DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_MIDI, DAT_PALETTE, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP,
    DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP,
};

[[noreturn]] static void finding(const char *what)
{
    std::fprintf(stderr, "datafile_fuzzer: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        finding("cannot start the library");
    set_color_depth(15);   // the game's depth: pictures are converted to it as they load
    system_driver->timer_drivers = stepped_timers;
    system_driver->create_mutex = create_no_lock;
    system_driver->destroy_mutex = no_lock;
    system_driver->lock_mutex = no_lock;
    system_driver->unlock_mutex = no_lock;
    if (install_timer() != 0 || install_sound(DIGI_NONE, MIDI_NONE, nullptr) != 0)
        finding("cannot start the library's timer or its silent sound drivers");
    canvas = create_bitmap(640, 480);
    // The library loads only from a path: each input is written to a file in memory.
    memory_file = memfd_create("zumbla.dat", 0);
    if (memory_file < 0 || !canvas)
        finding("cannot make the file in memory or the canvas");
    std::snprintf(memory_path, sizeof memory_path, "/proc/self/fd/%d", memory_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<unsigned char> bytes(data, data + size);
    const std::string problem = check_datafile(bytes);
    if (!problem.empty()) {
        if (problem.find('\n') != std::string::npos)
            finding("a refusal of more than one line");
        return 0;
    }
    if (ftruncate(memory_file, 0) != 0 || pwrite(memory_file, data, size, 0) != static_cast<ssize_t>(size))
        finding("cannot write the file in memory");
    DATAFILE *loaded = load_datafile(memory_path);
    if (!loaded)
        finding("accepted by the walk but refused by the library");
    for (int n = 0; n < RESOURCE_COUNT; n++)
        if (loaded[n].type != EXPECTED_KINDS[n] || !loaded[n].dat)
            finding("accepted by the walk but loaded as the wrong kind");

    for (int n = 0; n < RESOURCE_COUNT; n++) {
        if (loaded[n].type == DAT_BITMAP) {
            BITMAP *picture = static_cast<BITMAP *>(loaded[n].dat);
            draw_sprite(canvas, picture, 0, 0);
            blit(picture, canvas, 0, 0, 0, 0, picture->w, picture->h);
        }
    }
    // Each tune looped as the game loops it: the walk must have refused any tune that would
    // make the player divide by zero, run past a track or loop without end.
    for (const int tune : {MUSIC_TITLE, MUSIC_GAME, MUSIC_GAMEOVER})
        play_a_while(static_cast<MIDI *>(loaded[tune].dat));
    unload_datafile(loaded);
    return 0;
}

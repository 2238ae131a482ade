// main.cpp -- start-up and shutdown: the library, the window, the datafile, then title
// screens until the player clicks Exit.
// Everything that can fail at start-up is reported here in one line, and the program ends
// with status 1; nothing fails later.
#include <allegro.h>
#include <X11/Xlib.h>
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "pieces/pieces.h"
#include "playfield/playfield.h"
#include "shell/resources.h"
#include "shell/shell.h"

static const char DATAFILE_NAME[] = "zumbla.dat";

[[noreturn]] static void fatal_error(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("brikovane: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(1);
}

// The library's X11 driver crashes when it starts its timer without a display, so look first.
static void check_display()
{
    const char *name = std::getenv("DISPLAY");
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        fatal_error("cannot open the X display %s", name && *name ? name : "(DISPLAY is not set)");
    XCloseDisplay(display);
}

// The sound library reports every device it fails to open on stderr while the drivers are
// probed; the game says in one line of its own whether it has sound.
static void quiet_alsa(const char *, int, const char *, int, const char *, ...)
{
}

// Runs on the library's window thread: only raise the flag the waiting loops read.
static void on_close_button()
{
    close_requested = true;
}

// Sound is welcome but not needed: the game plays silently, after saying so, without a
// device, and without music when the synthesiser finds no digital voices to play on.
static void install_sound_or_warn()
{
    const bool music = install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) == 0;
    const std::string reason = allegro_error[0] ? std::string(" (") + allegro_error + ")" : "";
    if (!music && install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0)
        install_sound(DIGI_NONE, MIDI_NONE, nullptr);
    if (digi_card == DIGI_NONE)
        std::fprintf(stderr, "brikovane: no sound device%s; playing without sound\n", reason.c_str());
    else if (!music)
        std::fprintf(stderr, "brikovane: no music%s; playing without music\n", reason.c_str());
}

static DATAFILE *load_resources()
{
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!read_file(DATAFILE_NAME, bytes, reason))
        fatal_error("%s: cannot be read (%s)", DATAFILE_NAME, reason.c_str());
    const std::string problem = check_datafile(bytes);
    if (!problem.empty())
        fatal_error("%s: %s", DATAFILE_NAME, problem.c_str());
    DATAFILE *resources = load_datafile(DATAFILE_NAME);
    if (!resources)
        fatal_error("%s: the library could not load it", DATAFILE_NAME);
    return resources;
}

int main()
{
    std::int32_t board[BOARD_CELLS];

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    check_display();
    if (allegro_init() != 0)
        fatal_error("cannot start the Allegro library (%s)", allegro_error);
    set_color_depth(15);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) != 0)
        fatal_error("cannot open a 640x480 window at 15-bit colour (%s)", allegro_error);
    set_window_title("Brikovane 1.0 dedicated to Ninquara");
    set_close_button_callback(on_close_button);
    install_keyboard();
    install_timer();
    install_mouse();
    snd_lib_error_set_handler(quiet_alsa);
    install_sound_or_warn();
    DATAFILE *resources = load_resources();
    set_palette(static_cast<RGB *>(resources[GAME_PAL].dat));
    set_mouse_sprite(static_cast<BITMAP *>(resources[MOUSE_BMP].dat));
    // Let the window system draw the pointer: a pointer that the library draws into the screen
    // leaves a patch of the old picture behind whenever the screen is repainted under it.
    enable_hardware_cursor();
    landing_sample = static_cast<SAMPLE *>(resources[SND_LAND].dat);

    while (!close_requested && !zone_clicked(EXIT_ZONE, mouse_x, mouse_y, mouse_b))
        title_screen(board, resources);

    allegro_exit();
    return 0;
}
END_OF_MAIN()

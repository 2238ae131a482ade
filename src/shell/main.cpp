// main.cpp -- start-up and shutdown: the datafile check, the library, the window, sound and
// the datafile, then title screens until the player clicks Exit or the game is told to close.
// Everything that can fail at start-up is reported here in one line, and the program ends
// with status 1. Later, only the X server going away ends the game that way.
#include <allegro.h>
#include <malloc.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "datafile/datafile.h"
#include "state/game_state.h"
#include "playfield/playfield.h"
#include "resources/layout.h"
#include "resources/resources.h"
#include "shell/caught_lines.h"
#include "shell/limits.h"
#include "shell/platform.h"
#include "shell/settings.h"
#include "shell/screens.h"
#include "shell/sound.h"
#include "shell/sound_server.h"
#include "shell/zones.h"

static const char DATAFILE_NAME[] = "zumbla.dat";

[[noreturn]] static void fatal_error(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("brikovane: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    remove_sound_server_folder();
    std::exit(1);
}

// Runs on the library's window thread. The button closes the game as a closing signal does:
// while the game starts (a sound server that never answers can hold it for half a minute) at
// once, and from the title on in order, within a bounded time.
static void on_close_button()
{
    close_as_a_signal_would();
}

// The file is read once and walked before the library starts: a broken install is reported
// before a window opens. The library is handed the game's own copy of it, in sealed memory, and
// never reads the file itself: a file changed or renamed over zumbla.dat meanwhile changes nothing.
static SealedCopy copy_resources()
{
    const SealedCopy copy = seal_copy_of_file(DATAFILE_NAME, DATAFILE_NAME, copy_datafile);
    if (!copy.problem.empty())
        fatal_error("%s: %s", DATAFILE_NAME, copy.problem.c_str());
    return copy;
}

// The library's loader aborts when an allocation fails: it is handed the copy only when the
// address-space limit (ulimit -v) holds what the game reckons the copy takes.
static void need_room_to_load(const SealedCopy &datafile)
{
    const std::string no_room = address_space_holds(datafile.library_bytes);
    if (!no_room.empty())
        fatal_error("%s: %s", DATAFILE_NAME, no_room.c_str());
}

static int no_signal_thread = 0;

static int run_game()
{
    std::int32_t board[BOARD_CELLS];

    open_standard_streams();
    filter_library_messages();
    if (no_signal_thread != 0)
        fatal_error("cannot take the closing signals (%s)", thread_limit_reached().c_str());
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    raise_descriptor_limit();
    const SealedCopy datafile = copy_resources();

    // The library's X11 driver crashes when it starts its timer without a display, so look first.
    std::string display, no_display;
    if (!hold_display(display, no_display))
        fatal_error("%s", no_display.c_str());

    // Set while no other thread reads the environment: it is not safe to change beside one.
    skip_compose_table();
    keep_sound_server_folder_private();
    const std::string module_list = let_through_module_list();
    if (!module_list.empty())
        std::fprintf(stderr, "brikovane: %s; the installed drivers are used\n", module_list.c_str());
    const std::string unsettled = settle_settings_before_start();
    if (!unsettled.empty())
        fatal_error("%s", unsettled.c_str());
    if (init_library() != 0)
        fatal_error("cannot start the Allegro library (%s)", library_reason());
    settle_settings();

    set_color_depth(15);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_W, WINDOW_H, 0, 0) != 0)
        fatal_error("cannot open a %dx%d window at 15-bit colour (%s)", WINDOW_W, WINDOW_H,
                    library_reason());
    release_display();
    set_window_title(WINDOW_TITLE);
    set_close_button_callback(on_close_button);

    if (install_keyboard() != 0)
        fatal_error("cannot read the keyboard (%s)", library_reason());
    if (install_timer() != 0)
        fatal_error("cannot start the timer (%s)", library_reason());
    const int buttons = install_mouse();
    if (buttons < 0)
        fatal_error("cannot read the mouse (%s)", library_reason());
    if (buttons == 0)
        fatal_error("the mouse has no buttons; the title screen needs the left one");

    // Before sound, which would not be worth starting; the instruments leave room for it.
    need_room_to_load(datafile);
    quiet_sound_probing();
    std::string sound_line;
    const std::string no_sound = unreadable_sound_settings();
    if (no_sound.empty()) {
        sound_line = start_sound(datafile.library_bytes);
    } else {
        install_sound(DIGI_NONE, MIDI_NONE, nullptr);
        sound_line = "no sound device (" + no_sound + "); playing without sound";
    }
    remove_sound_server_folder();

    need_room_to_load(datafile);
    DATAFILE *resources = load_datafile(datafile.library_path.c_str());
    if (!resources)
        fatal_error("%s: the library could not load it", DATAFILE_NAME);
    close(datafile.fd);
    // The game starts: what it plays without can be said now, as the only line.
    if (!sound_line.empty())
        std::fprintf(stderr, "brikovane: %s\n", sound_line.c_str());
    set_palette(static_cast<RGB *>(resources[GAME_PAL].dat));
    set_mouse_sprite(static_cast<BITMAP *>(resources[MOUSE_BMP].dat));
    // Let the window system draw the pointer: a pointer that the library draws into the screen
    // leaves a patch of the old picture behind whenever the screen is repainted under it.
    enable_hardware_cursor();
    landing_sample = static_cast<SAMPLE *>(resources[SND_LAND].dat);

    // From the title on, a closing signal closes the game in order.
    close_in_order_from_now();
    while (!close_requested && !zone_clicked(EXIT_ZONE, mouse_x, mouse_y, mouse_b))
        title_screen(board, resources);

    allegro_exit();
    return 0;
}

int main()
{
    // Every thread allocates from the one heap. A thread's first allocation would otherwise
    // reserve an arena of 64 MiB of address space, at a moment of its own: under ulimit -v, one
    // taken while the library loads the copy leaves less room than the game reckoned, and the
    // library's loader cannot survive a failed allocation.
    mallopt(M_ARENA_MAX, 1);
    // From the first instruction on, a closing signal ends the game at once.
    no_signal_thread = catch_closing_signals();
    return run_with_a_full_stack(run_game);
}
END_OF_MAIN()

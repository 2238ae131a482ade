// main.cpp -- start-up and shutdown: the datafile check, the library, the window, sound and
// the datafile, then title screens until the player clicks Exit or the game is told to close.
// Everything that can fail at start-up is reported here in one line, and the program ends
// with status 1. Later, only the X server going away ends the game that way.
#include <allegro.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "datafile/datafile.h"
#include "hud/game_state.h"
#include "playfield/playfield.h"
#include "resources/layout.h"
#include "resources/resources.h"
#include "shell/platform.h"
#include "shell/settings.h"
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

// Between start-up steps: a signal that came in ends the game before the next step, as the
// close button would. The library, once started, is shut down by exit.
static void end_if_asked_to_close()
{
    if (close_requested)
        std::exit(0);
}

// Runs on the library's window thread: only raise the flag the waiting loops read.
static void on_close_button()
{
    close_requested = true;
}

// The file is read once and walked before the library starts: a broken install is reported
// before a window opens. The library is handed the game's own copy of it, in sealed memory, and
// never reads the file itself: a file changed or renamed over zumbla.dat meanwhile changes nothing.
static SealedCopy copy_resources()
{
    FileBytes bytes;
    std::string problem = read_resource_file(DATAFILE_NAME, bytes);
    SealedCopy copy{-1, "", ""};
    if (problem.empty()) {
        copy = start_sealed_copy(DATAFILE_NAME);
        problem = copy.problem;
    }
    if (problem.empty()) {
        CopyOut out{nullptr, copy.fd, false, ""};
        problem = copy_datafile(bytes.data(), bytes.size(), out);
        copy.library_bytes = out.library_bytes;
    }
    if (problem.empty())
        problem = seal_copy(copy);
    if (!problem.empty())
        fatal_error("%s: %s", DATAFILE_NAME, problem.c_str());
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

int main()
{
    std::int32_t board[BOARD_CELLS];

    // From the first instruction on, a closing signal only raises the flag.
    catch_closing_signals();
    open_standard_streams();
    filter_library_messages();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    unsigned long limit = 0, needed = 0;
    if (!enough_descriptors(limit, needed))
        fatal_error("only %lu open files allowed, the game needs %lu (raise the limit: ulimit -n %lu)", limit,
                    needed, needed);
    const SealedCopy datafile = copy_resources();
    end_if_asked_to_close();

    // The library's X11 driver crashes when it starts its timer without a display, so look first.
    std::string display;
    if (!hold_display(display))
        fatal_error("cannot open the X display %s", display.c_str());
    end_if_asked_to_close();

    // Set while the program has one thread: the environment is not safe to change beside others.
    skip_compose_table();
    settle_settings_before_start();
    if (init_library() != 0)
        fatal_error("cannot start the Allegro library (%s)", library_reason());
    settle_settings();
    end_if_asked_to_close();

    set_color_depth(15);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_W, WINDOW_H, 0, 0) != 0)
        fatal_error("cannot open a %dx%d window at 15-bit colour (%s)", WINDOW_W, WINDOW_H, library_reason());
    release_display();
    set_window_title(WINDOW_TITLE);
    set_close_button_callback(on_close_button);
    end_if_asked_to_close();

    if (install_keyboard() != 0)
        fatal_error("cannot read the keyboard (%s)", library_reason());
    if (install_timer() != 0)
        fatal_error("cannot start the timer (%s)", library_reason());
    const int buttons = install_mouse();
    if (buttons < 0)
        fatal_error("cannot read the mouse (%s)", library_reason());
    if (buttons == 0)
        fatal_error("the mouse has no buttons; the title screen needs the left one");
    end_if_asked_to_close();

    // Before sound, whose own line would come first; the instruments leave room for it.
    need_room_to_load(datafile);
    quiet_sound_probing();
    start_sound(datafile.library_bytes);
    end_if_asked_to_close();

    need_room_to_load(datafile);
    DATAFILE *resources = load_datafile(datafile.library_path.c_str());
    if (!resources)
        fatal_error("%s: the library could not load it", DATAFILE_NAME);
    close(datafile.fd);
    end_if_asked_to_close();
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

// main.cpp -- start-up and shutdown: the datafile check, the library, the window, sound and
// the datafile, then title screens until the player clicks Exit or the game is told to close.
// Everything that can fail at start-up is reported here in one line, and the program ends
// with status 1. Later, only the X server going away ends the game that way.
#include <allegro.h>
#include <X11/Xlib.h>
#include <alsa/asoundlib.h>

#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "pieces/pieces.h"
#include "playfield/playfield.h"
#include "resources/layout.h"
#include "resources/resources.h"
#include "shell/shell.h"

static const char DATAFILE_NAME[] = "zumbla.dat";

// Signals that ask the game to close, as the window's close button does: kill's default, the
// terminal's Ctrl+C and Ctrl+\, and the terminal going away.
static const int CLOSING_SIGNALS[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP};

// A signal handler may only touch a flag that needs no lock.
static_assert(std::atomic<bool>::is_always_lock_free, "close_requested must be lock-free");

// Our own connection to the X server, from the display check until the library holds its own.
// Were it closed earlier, the server could be left with no client and reset itself just as
// the library connects, and the library's connection would be refused.
static Display *display_check = nullptr;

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

// The library's reason for its last failure; some of its failures leave none.
static const char *library_reason()
{
    return allegro_error[0] ? allegro_error : "the library gave no reason";
}

// Runs on whichever thread the signal lands on, possibly inside malloc or a lock of the
// library's: only raise the flag that every waiting loop reads.
static void on_closing_signal(int)
{
    close_requested = true;
}

static void catch_closing_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_closing_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : CLOSING_SIGNALS)
        sigaction(signal_number, &action, nullptr);
}

static void block_closing_signals(int how)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : CLOSING_SIGNALS)
        sigaddset(&set, signal_number);
    pthread_sigmask(how, &set, nullptr);
}

// Between start-up steps: a signal that came in ends the game before the next step, as the
// close button would. The library, once started, is shut down by exit.
static void end_if_asked_to_close()
{
    if (close_requested)
        std::exit(0);
}

// The X server went away: nothing can be shown any more, and the library's own shutdown
// would wait for its input thread, which is stuck on the same dead connection.
static int on_display_lost(Display *)
{
    static const char line[] = "brikovane: the connection to the X display was lost\n";
    const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    (void)written;
    _exit(1);
}

// The library's X11 driver crashes when it starts its timer without a display, so look first.
static void check_display()
{
    const char *name = std::getenv("DISPLAY");
    display_check = XOpenDisplay(nullptr);
    if (!display_check)
        fatal_error("cannot open the X display %s", name && *name ? name : "(DISPLAY is not set)");
}

// The sound library reports every device it fails to open on stderr while the drivers are
// probed; the game says in one line of its own whether it has sound.
static void quiet_alsa(const char *, int, const char *, int, const char *, ...)
{
}

// The library's sound driver writes "Write error: <reason>" on stderr at every failed write
// to the sound device, dozens of times a second once a device fails. stderr is routed through
// this filter from the start: the first such line becomes one line of the game's own, the
// others are dropped; everything else passes as it is.
static void write_all(const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(STDERR_FILENO, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

static ssize_t filter_stderr(void *, const char *data, std::size_t size)
{
    static const char WRITE_ERROR[] = "Write error: ";
    static bool write_error_told = false;
    const std::size_t prefix = sizeof WRITE_ERROR - 1;
    if (size < prefix || std::memcmp(data, WRITE_ERROR, prefix) != 0) {
        write_all(data, size);
    } else if (!write_error_told) {
        write_error_told = true;
        const std::string reason(data + prefix, data + size - (data[size - 1] == '\n'));
        const std::string line = "brikovane: the sound device failed (" + reason + "); playing on\n";
        write_all(line.data(), line.size());
    }
    return static_cast<ssize_t>(size);
}

static void filter_library_messages()
{
    cookie_io_functions_t functions = {};
    functions.write = filter_stderr;
    std::FILE *filtered = fopencookie(nullptr, "w", functions);
    if (!filtered)
        return;
    // Line-buffered: each message reaches the filter whole.
    std::setvbuf(filtered, nullptr, _IOLBF, 0);
    std::fflush(stderr);
    stderr = filtered;
}

// Runs on the library's window thread: only raise the flag the waiting loops read.
static void on_close_button()
{
    close_requested = true;
}

// The whole file is read and walked before the library starts: a broken install is reported
// before a window opens, and the library, which trusts the file's sizes, never sees a bad one.
// The bytes are freed on return, before the library reads the file again.
static void check_resources()
{
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!read_file(DATAFILE_NAME, bytes, reason))
        fatal_error("%s: cannot be read (%s)", DATAFILE_NAME, reason.c_str());
    const std::string problem = check_datafile(bytes);
    if (!problem.empty())
        fatal_error("%s: %s", DATAFILE_NAME, problem.c_str());
}

int main()
{
    std::int32_t board[BOARD_CELLS];

    // From the first instruction on, a closing signal only raises the flag.
    catch_closing_signals();
    filter_library_messages();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    check_resources();
    end_if_asked_to_close();

    XInitThreads();
    XSetIOErrorHandler(on_display_lost);
    check_display();
    end_if_asked_to_close();

    // The library puts in handlers of its own that shut it down from inside the signal, which
    // can hang or abort; its threads start with the signals blocked and ours go back in before
    // they are let through.
    block_closing_signals(SIG_BLOCK);
    const int started = allegro_init();
    catch_closing_signals();
    block_closing_signals(SIG_UNBLOCK);
    if (started != 0)
        fatal_error("cannot start the Allegro library (%s)", library_reason());
    end_if_asked_to_close();

    set_color_depth(15);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_W, WINDOW_H, 0, 0) != 0)
        fatal_error("cannot open a %dx%d window at 15-bit colour (%s)", WINDOW_W, WINDOW_H, library_reason());
    XCloseDisplay(display_check);
    display_check = nullptr;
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

    snd_lib_error_set_handler(quiet_alsa);
    start_sound();
    end_if_asked_to_close();

    DATAFILE *resources = load_datafile(DATAFILE_NAME);
    if (!resources)
        fatal_error("%s: the library could not load it", DATAFILE_NAME);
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

// platform.cpp -- signals, the X server and its input method, and the sound libraries'
// messages: the only file of the game that includes X11 or ALSA headers.
#include <allegro.h>
#include <X11/Xlib.h>
#include <alsa/asoundlib.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hud/game_state.h"
#include "shell/platform.h"

// Signals that ask the game to close, as the window's close button does: kill's default, the
// terminal's Ctrl+C and Ctrl+\, and the terminal going away.
static const int CLOSING_SIGNALS[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP};

// A signal handler may only touch a flag that needs no lock.
static_assert(std::atomic<bool>::is_always_lock_free, "close_requested must be lock-free");

// Our own connection to the X server, from the display check until the library holds its own.
// Were it closed earlier, the server could be left with no client and reset itself just as
// the library connects, and the library's connection would be refused.
static Display *display_held = nullptr;

// Runs on whichever thread the signal lands on, possibly inside malloc or a lock of the
// library's: only raise the flag that every waiting loop reads.
static void on_closing_signal(int)
{
    close_requested = true;
}

void catch_closing_signals()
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

// The library's threads start with the signals blocked and ours go back in before they are let
// through.
int init_library()
{
    block_closing_signals(SIG_BLOCK);
    const int started = allegro_init();
    catch_closing_signals();
    block_closing_signals(SIG_UNBLOCK);
    return started;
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

bool hold_display(std::string &name)
{
    XInitThreads();
    XSetIOErrorHandler(on_display_lost);
    const char *display = std::getenv("DISPLAY");
    name = display && *display ? display : "(DISPLAY is not set)";
    display_held = XOpenDisplay(nullptr);
    return display_held != nullptr;
}

void release_display()
{
    if (display_held)
        XCloseDisplay(display_held);
    display_held = nullptr;
}

// The library's keyboard opens an X input method, which reads the locale's whole compose table
// (thousands of dead-key sequences) for text entry the game never asks for; the arrows, the
// space bar and Escape reach `key` the same with an empty one.
void skip_compose_table()
{
    setenv("XCOMPOSEFILE", "/dev/null", 1);
}

static void quiet_alsa(const char *, int, const char *, int, const char *, ...)
{
}

void quiet_sound_probing()
{
    snd_lib_error_set_handler(quiet_alsa);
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

void filter_library_messages()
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

// platform.cpp -- signals, the X server and its input method, and the sound libraries'
// messages: the only file of the game that includes X11 or ALSA headers.
#include <allegro.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <alsa/asoundlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "state/game_state.h"
#include "shell/caught_lines.h"
#include "shell/platform.h"
#include "shell/limits.h"
#include "shell/sound.h"
#include "shell/sound_server.h"

// Descriptors 0 to 2 that the game was started without are opened on /dev/null. Otherwise the
// next file opened takes the number, and whatever is written to stderr goes into it: with the X
// connection as descriptor 2 a message lands in the protocol stream and the game hangs for good.
void open_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is taken, and the ones below are open by now. Without a
        // /dev/null (a bare chroot) the root folder, read-only, takes the place: writes to it fail.
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            open("/", O_RDONLY | O_DIRECTORY);
    }
}

// A desktop's soft limit is 1024; one below 32 was set on purpose, and the game takes what the
// hard limit allows up to that, never past 1024, the most select() can watch.
constexpr rlim_t DESCRIPTORS_WANTED = 32;

void raise_descriptor_limit()
{
    struct rlimit limits;
    if (getrlimit(RLIMIT_NOFILE, &limits) != 0 || limits.rlim_cur == RLIM_INFINITY ||
        limits.rlim_cur >= DESCRIPTORS_WANTED)
        return;
    limits.rlim_cur = limits.rlim_max == RLIM_INFINITY ? DESCRIPTORS_WANTED
                                                       : std::min(limits.rlim_max, DESCRIPTORS_WANTED);
    setrlimit(RLIMIT_NOFILE, &limits);
}

// Signals that ask the game to close, as the window's close button does: kill's default, the
// terminal's Ctrl+C and Ctrl+\, and the terminal going away.
static const int CLOSING_SIGNALS[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP};

// A signal handler may only touch a flag that needs no lock.
static_assert(std::atomic<bool>::is_always_lock_free, "close_requested must be lock-free");

// Our own connection to the X server, from the display check until the library holds its own.
// Were it closed earlier, the server could be left with no client and reset itself just as
// the library connects, and the library's connection would be refused.
static Display *display_held = nullptr;

// The thread that takes every closing signal. The signals stay blocked in every other thread,
// the library's included (a thread starts with its maker's mask), so a library call that never
// returns, or that runs with its own handlers in place, cannot keep a signal from being seen.
static pthread_t signal_taker;
static bool signal_taker_started = false;

// From the title on, a signal closes the game in order, as the close button does; before it
// there is nothing the player would lose, and the game ends at once.
static std::atomic<bool> close_in_order{false};

// The orderly close (the loops unwinding, the library shutting down) gets this long before the
// process ends anyway: the library's shutdown waits for its timer thread, which a call that never
// returns would hold for ever. Under the two seconds promised, with room to spare.
constexpr long ORDERLY_CLOSE_NS = 1500L * 1000 * 1000;

static sigset_t closing_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : CLOSING_SIGNALS)
        sigaddset(&set, signal_number);
    return set;
}

static void *take_closing_signals(void *)
{
    const sigset_t set = closing_signals();
    int signal_number = 0;
    while (sigwait(&set, &signal_number) != 0) {
    }
    if (!close_in_order) {
        remove_sound_server_folder();
        _exit(0);
    }
    close_requested = true;
    struct timespec left = {0, ORDERLY_CLOSE_NS};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    _exit(0);
}

// Runs only in a thread that let a closing signal through, which none of ours and none of the
// library's does: it hands the signal on to the thread that takes them.
static void on_closing_signal(int signal_number)
{
    if (signal_taker_started)
        pthread_kill(signal_taker, signal_number);
    else
        close_requested = true;
}

static void install_closing_handlers()
{
    struct sigaction action = {};
    action.sa_handler = on_closing_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : CLOSING_SIGNALS)
        sigaction(signal_number, &action, nullptr);
}

// A write past the file size limit (ulimit -f), or into a pipe whose reader has gone, would end
// the game without a word; ignored, the write fails with EFBIG or EPIPE, which the game reports
// or, for its own stderr, cannot report and plays on.
static void fail_writes_rather_than_end()
{
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

int catch_closing_signals()
{
    fail_writes_rather_than_end();
    const sigset_t set = closing_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    install_closing_handlers();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // sigwait, nanosleep and _exit need next to no stack; the default would be the stack limit,
    // 8 MiB of address space out of what ulimit -v allows.
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    const int error = pthread_create(&signal_taker, &attributes, take_closing_signals, nullptr);
    pthread_attr_destroy(&attributes);
    signal_taker_started = error == 0;
    // With no thread to take them, the handler raises the flag as it comes.
    if (error != 0)
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return error;
}

void close_as_a_signal_would()
{
    if (signal_taker_started)
        pthread_kill(signal_taker, SIGTERM);
    else
        close_requested = true;
}

void close_in_order_from_now()
{
    close_in_order = true;
}

// The stack a desktop gives a program (Debian's default ulimit -s). The library's start alone
// takes more than 20 KiB of it (libXpm reads the window's icon in buffers on the stack), and the
// synthesiser loads its instruments with about 270 KiB of tables there.
constexpr std::size_t FULL_STACK = 8 * 1024 * 1024;

static int (*game_body)() = nullptr;
static int game_result = 0;

static void *run_game_body(void *)
{
    game_result = game_body();
    return nullptr;
}

int run_with_a_full_stack(int (*body)())
{
    struct rlimit stack;
    if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur >= FULL_STACK)
        return body();
    // A thread's stack is as large as it is made, whatever the limit says; the library's threads,
    // which would take the limit as their size, get a full one too.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, FULL_STACK);
    pthread_setattr_default_np(&attributes);
    game_body = body;
    pthread_t game;
    const bool started = pthread_create(&game, &attributes, run_game_body, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        return body();
    pthread_join(game, nullptr);
    return game_result;
}

// allegro_init puts in handlers of its own that shut the library down from inside the signal,
// which can hang or abort: ours go back in once it returns. The signals stay blocked meanwhile.
int init_library()
{
    const int started = allegro_init();
    install_closing_handlers();
    return started;
}

// The X server went away: nothing can be shown any more, and the library's own shutdown
// would wait for its input thread, which is stuck on the same dead connection.
static int on_display_lost(Display *)
{
    static const char line[] = "brikovane: the connection to the X display was lost\n";
    const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    (void)written;
    remove_sound_server_folder();
    _exit(1);
}

static bool shared_memory_refused = false;

static int on_attach_refused(Display *, XErrorEvent *)
{
    shared_memory_refused = true;
    return 0;
}

// Whether the server can attach a shared memory segment of ours. A server in another IPC
// namespace (the X socket shared into a container) cannot, and answers BadAccess, which Xlib's
// default handler turns into an exit. Where the segment cannot even be made here, the library
// finds that out itself and draws without it.
static bool server_reaches_shared_memory(Display *display)
{
    if (!XShmQueryExtension(display))
        return true;
    XShmSegmentInfo segment = {};
    segment.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (segment.shmid == -1)
        return true;
    segment.shmaddr = static_cast<char *>(shmat(segment.shmid, nullptr, 0));
    // Marked for removal at once: it goes when the last attachment does, whatever ends the game.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (segment.shmaddr == reinterpret_cast<char *>(-1))
        return true;
    segment.readOnly = True;
    shared_memory_refused = false;
    XSync(display, False);
    XErrorHandler before = XSetErrorHandler(on_attach_refused);
    const bool attached = XShmAttach(display, &segment) && (XSync(display, False), !shared_memory_refused);
    if (attached) {
        XShmDetach(display, &segment);
        XSync(display, False);
    }
    XSetErrorHandler(before);
    shmdt(segment.shmaddr);
    return attached;
}

// The library draws through shared memory whenever DISPLAY names a local server (":N" or
// "unix:N") that offers it, and attaches its segment unchecked. Written as "unix/:N", the
// name reaches the same socket and the library takes it for a remote one and draws without.
static void draw_without_shared_memory(const char *display)
{
    std::string local = display;
    if (local.compare(0, 5, "unix:") == 0)
        local.erase(0, 4);
    if (local.empty() || local[0] != ':')
        return;
    setenv("DISPLAY", ("unix/" + local).c_str(), 1);
}

// The display is opened on a thread of its own, so that a server that accepts the connection
// and never answers (a wedged server, a forward whose far end hangs) costs a few seconds rather
// than the game: XOpenDisplay itself waits without limit. What the X libraries write on
// descriptor 2 meanwhile (the server's reason for a refusal, written there by libxcb itself) is
// caught in a pipe and folded into the game's own line.
// A server under load, or at the far end of a slow forward, takes a second or two to answer.
constexpr int DISPLAY_ANSWER_SECONDS = 10;

// A server that resets itself, as a plain server does when its last client leaves, takes a
// connection while it resets and hangs up on it without a word: a connection refused without a
// reason is tried again, every tenth of a second for a second. A server that is not there at all
// is refused that much later.
constexpr int SILENT_REFUSAL_TRIES = 10;
constexpr long SILENT_REFUSAL_PAUSE_NS = 100L * 1000 * 1000;

struct DisplayOpening {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t done_changed;
    bool done = false;
    bool given_up = false;   // the wait is over: no more tries
    int said = -1;           // the catching pipe's end to read from, to see whether a reason came
    Display *display = nullptr;
    std::string limit;   // the open-file limit, when it kept the connection from being made
};

// Whether the X libraries have written a reason (the server's, for a refusal) into the pipe.
static bool reason_given(int said)
{
    int waiting = 0;
    return said >= 0 && ioctl(said, FIONREAD, &waiting) == 0 && waiting > 0;
}

static void *open_display(void *opening_pointer)
{
    DisplayOpening &opening = *static_cast<DisplayOpening *>(opening_pointer);
    Display *display = XOpenDisplay(nullptr);
    for (int tries = 1; !display && tries < SILENT_REFUSAL_TRIES; tries++) {
        pthread_mutex_lock(&opening.lock);
        const bool again = !opening.given_up && !reason_given(opening.said);
        pthread_mutex_unlock(&opening.lock);
        if (!again)
            break;
        struct timespec pause = {0, SILENT_REFUSAL_PAUSE_NS};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        display = XOpenDisplay(nullptr);
    }
    // Looked at now, while the catching pipe still takes its two descriptors.
    const std::string limit = display ? "" : descriptor_limit_reached();
    pthread_mutex_lock(&opening.lock);
    opening.display = display;
    opening.limit = limit;
    opening.done = true;
    pthread_cond_signal(&opening.done_changed);
    pthread_mutex_unlock(&opening.lock);
    return nullptr;
}

// XOpenDisplay, waited for at most DISPLAY_ANSWER_SECONDS; `answered` false when it was not
// done by then, `said` what the X libraries wrote meanwhile.
static Display *open_display_in_time(bool &answered, std::string &said)
{
    said.clear();
    answered = true;
    int caught[2];
    const int saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_stderr < 0 || pipe2(caught, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (saved_stderr >= 0)
            close(saved_stderr);
        return XOpenDisplay(nullptr);
    }
    dup2(caught[1], STDERR_FILENO);
    // Left for ever if the server never answers: it is only ever waited for here.
    static DisplayOpening opening;
    opening.said = caught[0];
    pthread_condattr_t clock;
    pthread_condattr_init(&clock);
    pthread_condattr_setclock(&clock, CLOCK_MONOTONIC);
    pthread_cond_init(&opening.done_changed, &clock);
    pthread_condattr_destroy(&clock);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t opener;
    Display *display = nullptr;
    if (pthread_create(&opener, &attributes, open_display, &opening) != 0) {
        display = XOpenDisplay(nullptr);
    } else {
        struct timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += DISPLAY_ANSWER_SECONDS;
        pthread_mutex_lock(&opening.lock);
        while (!opening.done && pthread_cond_timedwait(&opening.done_changed, &opening.lock, &deadline) != ETIMEDOUT) {
        }
        answered = opening.done;
        display = opening.display;
        said = opening.limit;
        opening.given_up = true;
        opening.said = -1;
        pthread_mutex_unlock(&opening.lock);
    }
    pthread_attr_destroy(&attributes);
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
    close(caught[1]);
    std::string text;
    char piece[512];
    for (ssize_t n; (n = read(caught[0], piece, sizeof piece)) > 0;)
        text.append(piece, static_cast<std::size_t>(n));
    text = joined_lines(text);
    said = text.empty() ? said : text;
    close(caught[0]);
    return display;
}

bool hold_display(std::string &name, std::string &problem)
{
    XInitThreads();
    XSetIOErrorHandler(on_display_lost);
    const char *display = std::getenv("DISPLAY");
    name = display && *display ? display : "(DISPLAY is not set)";
    // Xlib reads the authority file whole before it connects: a FIFO waits for ever, a device
    // never ends, and either would pass for a server that does not answer.
    const char *authority = std::getenv("XAUTHORITY");
    const char *home = std::getenv("HOME");
    const std::string authority_file = authority ? authority : home ? std::string(home) + "/.Xauthority" : "";
    struct stat about;
    if (!authority_file.empty() && stat(authority_file.c_str(), &about) == 0 && !S_ISREG(about.st_mode)) {
        problem = "cannot open the X display " + name + " (its authority file, " + authority_file +
                  ", is not a regular file)";
        return false;
    }
    bool answered = true;
    std::string said;
    display_held = open_display_in_time(answered, said);
    if (!answered) {
        problem = "the X display " + name + " does not answer (no reply in " +
                  std::to_string(DISPLAY_ANSWER_SECONDS) + " s)";
        return false;
    }
    if (!display_held) {
        problem = "cannot open the X display " + name + (said.empty() ? "" : " (" + said + ")");
        return false;
    }
    if (!server_reaches_shared_memory(display_held))
        draw_without_shared_memory(name.c_str());
    return true;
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

// The sound library reads its settings files whole, at its first device, without looking at
// what they are: a FIFO that nobody writes waits for ever, /dev/zero never ends, and a large
// file takes it a long time (about 0.6 MB of text a second, measured; 10 MB of zeros, 1.3 s).
// Settings files are a few KiB; past this, sound would hold the black window for seconds.
constexpr off_t SOUND_SETTINGS_BYTES = 1 << 20;

// Why the file or folder at `path` cannot be read as settings, or "". A folder is read as the
// files in it whose names end in ".conf".
static std::string unreadable_sound_setting(const std::string &path, bool folder_allowed)
{
    struct stat about;
    if (stat(path.c_str(), &about) != 0)
        return "";
    if (S_ISDIR(about.st_mode) && folder_allowed) {
        std::string problem;
        if (DIR *folder = opendir(path.c_str())) {
            while (const dirent *entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (problem.empty() && name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0)
                    problem = unreadable_sound_setting(path + "/" + name, false);
            }
            closedir(folder);
        }
        return problem;
    }
    if (S_ISDIR(about.st_mode))
        return "";
    if (!S_ISREG(about.st_mode))
        return path + " is not a regular file";
    if (about.st_size > SOUND_SETTINGS_BYTES)
        return path + " is larger than " + std::to_string(SOUND_SETTINGS_BYTES >> 20) + " MiB";
    return "";
}

// "~/..." as the sound library expands it: HOME, else the user's entry.
static std::string in_home(const std::string &rest)
{
    const char *home = std::getenv("HOME");
    if (!home) {
        const passwd *user = getpwuid(getuid());
        home = user ? user->pw_dir : "";
    }
    return home + rest;
}

std::string unreadable_sound_settings()
{
    // The top files: ALSA_CONFIG_PATH, a list split at ':' and ' ', or alsa.conf in its folder.
    std::vector<std::string> files;
    const char *listed = std::getenv("ALSA_CONFIG_PATH");
    if (listed && *listed) {
        const std::string list = listed;
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t end = std::min(list.find_first_of(": ", at), list.size());
            std::string name = list.substr(at, end - at);
            if (name.compare(0, 2, "~/") == 0)
                name = in_home(name.substr(1));
            if (!name.empty())
                files.push_back(name);
            at = end + 1;
        }
    } else {
        const char *top = std::getenv("ALSA_CONFIG_DIR");
        files.push_back(std::string(top && *top == '/' ? top : "/usr/share/alsa") + "/alsa.conf");
        // What the system's alsa.conf loads after it, a player's own files among them.
        const char *config_home = std::getenv("XDG_CONFIG_HOME");
        const std::string asound_conf = access("/etc/asound.conf", F_OK) == 0 ? "/etc/asound.conf"
                                                                                : "/usr/etc/asound.conf";
        for (const std::string &name : {std::string("/var/lib/alsa/conf.d"), std::string("/usr/etc/alsa/conf.d"),
                                        std::string("/etc/alsa/conf.d"), asound_conf, in_home("/.asoundrc"),
                                        (config_home ? std::string(config_home) : in_home("/.config")) +
                                            "/alsa/asoundrc"})
            files.push_back(name);
    }
    for (const std::string &file : files) {
        const std::string problem = unreadable_sound_setting(file, true);
        if (!problem.empty())
            return problem;
    }
    return "";
}

static void quiet_alsa(const char *, int, const char *, int, const char *, ...)
{
}

void quiet_sound_probing()
{
    snd_lib_error_set_handler(quiet_alsa);
}


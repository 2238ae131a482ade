// e2e.cpp -- private X servers, the game's process, screenshots, pictures, input and sound for
// the tests of the built program.
#include <gtest/gtest.h>

#include "e2e.h"

#include <allegro.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "hud/hud.h"
#include "pieces/pieces.h"
#include "resources/layout.h"
#include "resources/resources.h"

// Shared connection to the private display, null before open_test_display and after
// close_test_display. Games on that display borrow it, so let_go_of_display compares against it
// before closing anything.
Display *x_display = nullptr;
static XServer test_server;
// Every game started, so that one left running by a failed test is ended before the next, and
// every folder made, so that a failed test leaves none behind.
static std::vector<pid_t> games_started;
// Names stay here after remove_temp_dir has run, so close_test_display may walk a folder that is
// already gone; nftw then just fails, with no effect.
static std::vector<std::string> temp_dirs;
static void end_games_left_running();

constexpr const char *GAME_TITLE = "Brikovane 1.0 dedicated to Ninquara";

// The pictures of the built zumbla.dat, by object number, read once.
static const std::vector<Picture> &pictures()
{
    // Read on first use and kept for the whole run, even if the result is empty. The comparisons
    // index it unchecked, so check_pictures has to pass before they are used.
    static const std::vector<Picture> built = read_pictures(BUILD_DIR "/zumbla.dat");
    return built;
}

// Serves as both user id and group id when a test running as root asks for an unprivileged game.
constexpr uid_t NOBODY = 65534;

// A cell is read by its centre pixel.
constexpr int CELL_CENTRE = CELL_SIZE / 2;

// A window that went away between a lookup and a request is not an error for these tests.
static int ignore_x_error(Display *, XErrorEvent *)
{
    // Xlib's default handler would print the error and end the whole test program. Xlib ignores
    // the value returned here.
    return 0;
}

static void nap()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    // The steady clock keeps time limits right even if the system time is changed during a test.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Tests the condition before the clock, so even a limit of 0 gives it one chance. The wait can
// overrun by one nap plus the time the condition itself takes.
bool wait_until(const std::function<bool()> &holds, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (holds())
            return true;
        if (seconds_since(start) > seconds)
            return false;
        nap();
    }
}

static int count_sockets(pid_t pid);

// Xvfb picks a free display number itself and writes it to -displayfd once it accepts clients.
std::string start_x_server(XServer &server)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    server.pid = fork();
    if (server.pid == 0) {
        // Has the kernel kill the server if the test program dies without reaching stop_x_server.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // The pipe's write end stays open across the exec, so its number can be handed to Xvfb as
        // an argument.
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        // Reached if the exec failed. _exit skips the exit handlers and stdio buffers copied from
        // the test program.
        _exit(127);
    }
    // With the parent's copy of the write end closed, a server that dies gives end-of-file at
    // once; otherwise the loop below would sit out its full 30 seconds.
    close(fds[1]);
    std::string number;
    pollfd ready = {fds[0], POLLIN, 0};
    char ch = 0;
    // Ends on the newline, on end-of-file or after 30 seconds without a byte. Reading "99\n"
    // leaves number as "99" and makes the display ":99".
    while (poll(&ready, 1, 30000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n')
        number += ch;
    close(fds[0]);
    // server.pid stays set on this path, so close_test_display still reaps the child.
    if (number.empty())
        return "Xvfb did not start (is the package xvfb installed?)";
    server.display = ":" + number;
    // Taken before the test opens any connection, as the baseline that x_clients subtracts.
    server.listening = count_sockets(server.pid);
    return "";
}

// With crash set, the server gets SIGKILL and cannot tidy up or say goodbye to its clients. Either
// way the call returns once the process has been reaped.
void stop_x_server(XServer &server, bool crash)
{
    if (server.pid > 0) {
        kill(server.pid, crash ? SIGKILL : SIGTERM);
        waitpid(server.pid, nullptr, 0);
    }
    // The -1 makes a second call skip the kill above; kill with pid -1 would signal every process
    // the user may signal.
    server.pid = -1;
    // A killed server leaves its lock and socket behind.
    if (server.display.size() > 1) {
        // Drops the colon: ":99" leads to /tmp/.X99-lock and /tmp/.X11-unix/X99.
        const std::string number = server.display.substr(1);
        unlink(("/tmp/.X" + number + "-lock").c_str());
        unlink(("/tmp/.X11-unix/X" + number).c_str());
    }
}

// Sockets the server holds: its listening ones, and one for each client.
static int count_sockets(pid_t pid)
{
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(fd_dir.c_str());
    // The process is gone or its folder cannot be read. x_clients then comes out negative, which
    // fails the "at least one client" test in find_window.
    if (!dir)
        return -1;
    int count = 0;
    char target[64];
    while (const dirent *entry = readdir(dir)) {
        // A socket's link reads like "socket:[12345]". readlink adds no terminating zero, so the
        // length test makes sure the seven compared bytes were really written; a failed call gives
        // -1 and is not counted.
        const ssize_t length = readlink((fd_dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        count += length > 7 && std::strncmp(target, "socket:", 7) == 0;
    }
    closedir(dir);
    return count;
}

int x_clients(const XServer &server)
{
    return count_sockets(server.pid) - server.listening;
}

// A connection of the test's, which the games and xdotool do not inherit.
static Display *connect_to(const std::string &display)
{
    // Close-on-exec matters for the count in x_clients: a copy held by a child would keep the
    // connection alive after the test closed it. The error handler is process-wide, so setting it
    // again for another connection changes nothing.
    Display *connection = XOpenDisplay(display.c_str());
    if (connection)
        fcntl(ConnectionNumber(connection), F_SETFD, FD_CLOEXEC);
    XSetErrorHandler(ignore_x_error);
    return connection;
}

std::string open_test_display()
{
    const std::string problem = start_x_server(test_server);
    if (!problem.empty())
        return problem;
    // Overwrites any DISPLAY from the user's session, so whatever in this process reads it finds
    // the private server.
    setenv("DISPLAY", test_server.display.c_str(), 1);
    x_display = connect_to(test_server.display);
    if (!x_display)
        return "cannot open the private display " + test_server.display;
    return "";
}

void close_test_display()
{
    // Games go first, as they may still write into the folders removed next. The connection is
    // closed before its server is stopped, because Xlib ends the program when it finds a
    // connection broken.
    end_games_left_running();
    for (const std::string &dir : temp_dirs)
        remove_temp_dir(dir);
    if (x_display)
        XCloseDisplay(x_display);
    x_display = nullptr;
    if (test_server.pid > 0)
        stop_x_server(test_server);
}

std::string check_pictures()
{
    if (pictures().empty())
        return BUILD_DIR "/zumbla.dat could not be loaded";

    // The well is read by the centre pixel of each cell: the seven blocks must differ there
    // from each other and from the black of an empty cell.
    std::vector<std::uint32_t> centres = {0};
    for (const Piece &piece : PIECES) {
        const Picture &p = pictures()[piece.block_code];
        if (p.w != CELL_SIZE || p.h != CELL_SIZE)
            return std::string("block picture ") + piece.name + " is not a cell's size";
        // Row times width plus column. For a cell 20 pixels wide this is 10 * 20 + 10 = 210.
        const std::uint32_t centre = p.pixels[CELL_CENTRE * CELL_SIZE + CELL_CENTRE];
        for (const std::uint32_t other : centres) {
            if (same_colour(centre, other))
                return std::string("the centre of block ") + piece.name + " looks like another block or an empty cell";
        }
        // Each accepted centre joins the list, so later blocks are compared with black and with
        // all earlier blocks.
        centres.push_back(centre);
    }
    return "";
}

std::string make_temp_dir(const char *what)
{
    // mkdtemp overwrites the six X's in place, hence the writable buffer. On failure the caller
    // gets an empty name, which remove_temp_dir ignores.
    std::string name = std::string("/tmp/brikovane-e2e-") + what + "-XXXXXX";
    if (!mkdtemp(&name[0]))
        return "";
    temp_dirs.push_back(name);
    return name;
}

static int make_writable(const char *path, const struct stat *st, int type, FTW *)
{
    // Deleting an entry needs write permission on its folder, not on the entry, so files are left
    // as they are. The mask drops the file type bits: mode 0555 becomes 0755.
    if (type == FTW_D || type == FTW_DNR)
        chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}

static int remove_entry(const char *path, const struct stat *, int, FTW *)
{
    // Deletes a file or an empty folder. Returning 0 in any case keeps the walk going past an
    // entry that cannot be removed.
    std::remove(path);
    return 0;
}

void remove_temp_dir(const std::string &dir)
{
    // Guards the recursive delete: a path without the prefix that make_temp_dir gives, such as an
    // empty one, is left alone.
    if (dir.rfind("/tmp/brikovane-e2e-", 0) != 0)
        return;
    // A folder made read-only by a test is made writable again first.
    nftw(dir.c_str(), make_writable, 16, FTW_PHYS);
    // FTW_DEPTH visits contents before their folder, which has to be empty to be removed. FTW_PHYS
    // removes a symbolic link itself and does not follow it.
    nftw(dir.c_str(), remove_entry, 16, FTW_PHYS | FTW_DEPTH);
}

void copy_file(const std::string &from, const std::string &to, unsigned mode)
{
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
    }
    // Runs after the inner block has closed and flushed both streams. Setting the mode explicitly
    // gives exactly the bits asked for, whatever the umask.
    chmod(to.c_str(), mode);
}

// HOME's default sound device for the game.
static void write_asoundrc(const std::string &home, const Launch &how)
{
    const std::string path = home + "/.asoundrc";
    // A named sound_device takes precedence over how.sound; the other branches apply when it is
    // empty.
    if (how.sound_device.empty() && how.sound == Sound::TO_FILE) {
        copy_file(SOURCE_DIR "/tests/sound_to_file.asoundrc", path, 0644);
        return;
    }
    std::FILE *rc = std::fopen(path.c_str(), "w");
    if (!rc)
        return;
    // In these settings "!default" replaces ALSA's own definition of the default device instead of
    // merging with it.
    if (!how.sound_device.empty()) {
        std::fprintf(rc, "pcm.!default %s\n", how.sound_device.c_str());
    } else if (how.sound == Sound::TO_FIFO) {
        // As the file device does, but raw frames at a fixed rate and layout.
        mkfifo((home + "/out.raw").c_str(), 0600);
        std::fprintf(rc,
                     "pcm.!default { type plug; slave { pcm { type file; slave.pcm \"null\"; "
                     "file \"%s/out.raw\"; format \"raw\" } format S16_LE; rate %d; channels 2 } }\n",
                     home.c_str(), FIFO_RATE);
    } else {
        // Names a sound card that the machine is not expected to have, so that opening the default
        // device fails.
        std::fprintf(rc, "pcm.!default { type hw; card 99 }\n");
    }
    std::fclose(rc);
}

// The game's window: the top-level window with the game's title.
static Window find_game_window(Display *display)
{
    return display ? find_named_window(display, GAME_TITLE) : 0;
}

// The server destroys a window once its client is gone, but in its own time: wait, so that the
// next game's window is not mistaken for it (the game's, even if the test never looked for it).
static void forget_window(Game &game)
{
    // Needs the connection, so finish_game calls this before let_go_of_display. After 10 seconds
    // it carries on even if the window is still there.
    if (game.display)
        wait_until([&] { return find_game_window(game.display) == 0; }, 10);
    game.window = 0;
}

static void end_games_left_running()
{
    // Only children of ours not yet waited for: their pids cannot have gone to other processes.
    for (const pid_t pid : games_started) {
        // Zeroed because waitid with WNOHANG returns 0 and leaves si_pid at 0 while the child
        // runs. An ended child gives its pid, and one already reaped gives an error, so the kill
        // below reaches running games alone.
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    games_started.clear();
}

// Runs one game at a time: whatever earlier game is still running is killed first. The home folder
// and its settings are complete before the fork, since the game may read them as soon as it
// starts.
Game start_game(const std::string &dir, const Launch &how)
{
    end_games_left_running();
    Game game;
    game.server = how.server;
    // Stays null for a game with its own server until find_window connects, and for a game without
    // a display throughout.
    game.display = how.server || !how.display ? nullptr : x_display;
    game.home = make_temp_dir("home");
    write_asoundrc(game.home, how);
    for (const auto &file : how.home_files) {
        // Written after the sound settings, so an entry named ".asoundrc" replaces them.
        std::ofstream out(game.home + "/" + file.first, std::ios::binary);
        out << file.second;
    }
    const bool drop_root = how.as_nobody && geteuid() == 0;
    // mkdtemp makes the folder with mode 0700 for root, which would keep the unprivileged game out
    // of its own home.
    if (drop_root)
        chmod(game.home.c_str(), 0777);

    // The game gets a list built from nothing, so the tester's own settings cannot leak in beyond
    // the variables named here and below.
    std::vector<std::string> env = {"HOME=" + game.home, "PATH=/usr/bin:/bin"};
    if (how.display)
        env.push_back("DISPLAY=" + (how.server ? how.server->display : test_server.display));
    // The sanitizer build's settings reach the game too.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char *value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    env.insert(env.end(), how.env.begin(), how.env.end());
    // Holds pointers into the strings of env, so env must not change from here until the exec.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string program = how.program;
    char *const argv[] = {&program[0], nullptr};
    const std::string err_path = game.home + "/stderr.txt";

    if (game.display) {
        // Into the window's corner, away from its middle, so that the title screen's move of the
        // pointer to the middle shows.
        XWarpPointer(x_display, None, DefaultRootWindow(x_display), 0, 0, 0, 0, WINDOW_W - 1, WINDOW_H - 1);
        // Waits until the server has handled the move, so it cannot arrive after the game's own.
        XSync(x_display, False);
    }
    game.pid = fork();
    if (game.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Opened before the change of user, while this process can still create the file in the
        // home folder.
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        dup2(err, 2);
        dup2(null, 1);
        // Runs in the child, with the output already redirected but before the change of user and
        // folder.
        if (how.before_start)
            how.before_start();
        // The order is fixed: after setuid the process may no longer change its groups. The codes
        // 125, 126 and 127 tell a failed change of user, a failed chdir and a failed exec apart.
        if (drop_root && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
            _exit(125);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // A relative program path is resolved from dir, because chdir came first.
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    games_started.push_back(game.pid);
    if (how.wait_for_window && how.display)
        find_window(game);
    return game;
}

// Fills in game.window, and game.display too for a game on its own server. It returns false if the
// time runs out or the game ends without showing a window.
bool find_window(Game &game, double seconds)
{
    wait_until([&] {
        // True here means "stop waiting", not "found": a dead game will not open a window, and the
        // result is taken from game.window below.
        if (!is_running(game))
            return true;
        // Connects once the game itself is a client. From then on the test's own connection is
        // part of what x_clients counts.
        if (!game.display && game.server && x_clients(*game.server) >= 1)
            game.display = connect_to(game.server->display);
        return (game.window = find_game_window(game.display)) != 0;
    }, seconds);
    if (game.window) {
        // Keys go to the window that has the input focus; with no window manager, give it.
        XSetInputFocus(game.display, game.window, RevertToPointerRoot, CurrentTime);
        XSync(game.display, False);
    }
    return game.window != 0;
}

void let_go_of_display(Game &game)
{
    // Closes a connection made by find_window but leaves the shared one open for later games.
    if (game.display && game.display != x_display)
        XCloseDisplay(game.display);
    game.display = nullptr;
    game.window = 0;
}

bool is_running(const Game &game)
{
    // Looks without reaping, so that wait_for_exit still finds the status.
    siginfo_t info{};
    return game.pid > 0 && waitid(P_PID, id_t(game.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Reaps the game, so its ending can be collected once. On a timeout game.pid is kept and
// finish_game can still kill it.
Ending wait_for_end(Game &game, double seconds)
{
    Ending ending;
    int raw = 0;
    if (game.pid <= 0 || !wait_until([&] { return waitpid(game.pid, &raw, WNOHANG) == game.pid; }, seconds)) {
        ending.err = stderr_of(game);
        return ending;
    }
    // The number may now go to another process, so later calls must not signal it or wait for it.
    game.pid = -1;
    forget_window(game);
    ending.ended = true;
    ending.exited = WIFEXITED(raw);
    // Holds either an exit code or a signal number: exit(3) gives exited and 3, a segmentation
    // fault gives not exited and 11.
    ending.status = ending.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
    ending.err = stderr_of(game);
    return ending;
}

bool wait_for_exit(Game &game, int &status, double seconds)
{
    const Ending ending = wait_for_end(game, seconds);
    // Set even when the result is false, so callers can name the signal in their message.
    status = ending.status;
    return ending.ended && ending.exited;
}

Ending run_without_display(const std::string &dir, Launch how)
{
    // Changes the caller's settings in a copy, as how is passed by value. Without a display
    // start_game does not wait for a window.
    how.display = false;
    Game game = start_game(dir, how);
    // Copies the error output into the result before finish_game deletes the folder that holds it.
    const Ending ending = wait_for_end(game, 60);
    finish_game(game);
    return ending;
}

void finish_game(Game &game)
{
    // The process ends first, then its window is waited for while the connection is still open,
    // and the folder goes last, when nothing writes to it any more. A second call finds little
    // left to do.
    if (is_running(game)) {
        kill(game.pid, SIGKILL);
        waitpid(game.pid, nullptr, 0);
    }
    game.pid = -1;
    forget_window(game);
    let_go_of_display(game);
    remove_temp_dir(game.home);
}

std::string stderr_of(const Game &game)
{
    std::ifstream in(game.home + "/stderr.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool catches_signal(pid_t pid, int signal_number)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line holds a hexadecimal mask in which signal n is bit n - 1. SIGTERM, 15, is bit
        // 14: a mask of 4000 shifted right by 14 leaves 1.
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0;
    }
    return false;
}

static std::string window_name_of(Display *display, Window window)
{
    char *name = nullptr;
    std::string result;
    if (display && window && XFetchName(display, window, &name) && name)
        result = name;
    // Xlib allocated the name, so it is freed here after the copy into result.
    if (name)
        XFree(name);
    return result;
}

std::string window_name(const Game &game)
{
    return window_name_of(game.display, game.window);
}

Shot grab(const Game &game)
{
    Shot shot;
    // Without a window the shot stays empty, and the functions that compare shots take that as
    // "does not match".
    if (game.display && game.window)
        shot.pixels = window_pixels(game.display, game.window);
    return shot;
}

// Returns the path of the picture, or a note if it could not be written, ready to be streamed into
// a failure message. A later shot of the same name overwrites it.
std::string keep_shot(const Game &game, const std::string &name)
{
    const Shot shot = grab(game);
    mkdir(BUILD_DIR "/Testing", 0755);
    const std::string path = BUILD_DIR "/Testing/e2e-" + name + ".ppm";
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return "(no picture: cannot write " + path + ")";
    std::fprintf(out, "P6\n%d %d\n255\n", WINDOW_W, WINDOW_H);
    for (std::size_t k = 0; k < WINDOW_W * WINDOW_H; k++) {
        // Missing pixels are written as black, so the file has the size its header promises. A
        // pixel 0x123456 becomes the bytes 12, 34, 56.
        const std::uint32_t p = k < shot.pixels.size() ? shot.pixels[k] : 0;
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
    return path;
}

static bool inside(const Rect &r, int x, int y)
{
    // Right and bottom edges are outside: x 10 with width 5 covers 10 to 14.
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Counts differing pixels in area, given in window pixels, with the picture's top left corner at
// (px, py). The area must lie within both the window and the picture.
int mismatches(const Shot &shot, int picture, int px, int py, Rect area, const std::vector<Rect> &skip)
{
    const Picture &p = pictures()[picture];
    // Counts the whole area as different, so a missing shot cannot pass for a match.
    if (shot.pixels.empty() || p.pixels.empty())
        return area.w * area.h;
    int count = 0;
    for (int y = area.y; y < area.y + area.h; y++) {
        for (int x = area.x; x < area.x + area.w; x++) {
            if (std::any_of(skip.begin(), skip.end(), [&](const Rect &r) { return inside(r, x, y); }))
                continue;
            // With a picture 440 wide at (200, 317), window pixel (210, 320) is picture pixel (10,
            // 3), index 3 * 440 + 10 = 1330.
            const std::uint32_t expected = p.pixels[(y - py) * p.w + (x - px)];
            count += !same_colour(shot.pixels[y * WINDOW_W + x], expected);
        }
    }
    return count;
}

bool shows_picture(const Shot &shot, int picture)
{
    return mismatches(shot, picture, 0, 0, {0, 0, WINDOW_W, WINDOW_H}, {}) == 0;
}

bool shows_picture(const Game &game, int picture)
{
    return shows_picture(grab(game), picture);
}

// The X pointer, in window pixels.
static void x_pointer(const Game &game, int &x, int &y)
{
    Window root, child;
    int root_x, root_y;
    unsigned mask;
    // Stays at -1, -1 without a window, which no caller takes for a wanted position.
    x = y = -1;
    if (game.display && game.window)
        XQueryPointer(game.display, game.window, &root, &child, &root_x, &root_y, &x, &y, &mask);
}

bool shows_title(const Game &game)
{
    if (!shows_picture(game, TITLE_BMP))
        return false;
    int x, y;
    x_pointer(game, x, y);
    // The picture alone is not enough: start_game leaves the pointer in a corner, so finding it in
    // the middle shows that the title screen has made its move.
    return x == WINDOW_W / 2 && y == WINDOW_H / 2;
}

bool shows_side_panel(const Game &game)
{
    // One shot serves the three comparisons, so they judge the same moment.
    const Shot shot = grab(game);
    // Left out: the preview box, and room for each HUD text up to 20 characters of 8 by 8 pixels.
    const std::vector<Rect> skip = {{510, 140, 80, 80},
                                    {220, 400, 160, 8}, {380, 400, 160, 8}, {220, 420, 160, 8}, {220, 440, 160, 8}};
    // PANEL_LEFT and PANEL_RIGHT, 220 by 317, side by side from (200, 0); PANEL_BOTTOM, 440 by
    // 163, below them from (200, 317).
    return mismatches(shot, PANEL_LEFT, 200, 0, {200, 0, 220, 317}, skip) == 0 &&
           mismatches(shot, PANEL_RIGHT, 420, 0, {420, 0, 220, 317}, skip) == 0 &&
           mismatches(shot, PANEL_BOTTOM, 200, 317, {200, 317, 440, 163},
                      skip) == 0;
}

bool shows_text(const Shot &shot, int x, int y, const std::string &text)
{
    if (shot.pixels.empty())
        return false;
    // Draws the expected text with Allegro's own font, red on black, and compares it pixel by
    // pixel. The text at (x, y) has to fit inside the window, as the index below is not checked.
    BITMAP *expected = create_bitmap_ex(32, text_length(font, text.c_str()), text_height(font));
    textout_ex(expected, font, text.c_str(), 0, 0, makecol32(255, 0, 0), makecol32(0, 0, 0));
    bool same = true;
    for (int j = 0; j < expected->h && same; j++) {
        for (int i = 0; i < expected->w && same; i++) {
            const int c = getpixel(expected, i, j);
            // Rebuilds the colour as 0xRRGGBB, the order used for shots, because Allegro's 32-bit
            // layout can differ.
            const std::uint32_t want = std::uint32_t(getr32(c)) << 16 | std::uint32_t(getg32(c)) << 8 | getb32(c);
            same = same_colour(shot.pixels[(y + j) * WINDOW_W + x + i], want);
        }
    }
    destroy_bitmap(expected);
    return same;
}

std::vector<std::string> well_rows(const Shot &shot)
{
    // A '?' marks a cell that matched nothing or was never read, '.' an empty one, and a letter
    // the piece lying there. A search for blocks has to rule out both marks.
    std::vector<std::string> rows(BOARD_ROWS, std::string(BOARD_COLUMNS, '?'));
    if (shot.pixels.empty())
        return rows;
    for (int r = 0; r < BOARD_ROWS; r++) {
        for (int c = 0; c < BOARD_COLUMNS; c++) {
            // For cells of 20 pixels, row 2 and column 3 are read at y 50 and x 70.
            const std::uint32_t p = shot.pixels[(r * CELL_SIZE + CELL_CENTRE) * WINDOW_W + c * CELL_SIZE + CELL_CENTRE];
            if (same_colour(p, 0))
                rows[r][c] = '.';
            for (const Piece &piece : PIECES) {
                // check_pictures has made sure that the centres differ, so the order of the pieces
                // does not matter.
                if (same_colour(p, pictures()[piece.block_code].pixels[CELL_CENTRE * CELL_SIZE + CELL_CENTRE]))
                    rows[r][c] = piece.name;
            }
        }
    }
    return rows;
}

bool operator==(const CellAt &a, const CellAt &b)
{
    return a.c == b.c && a.r == b.r;
}

std::vector<CellAt> cells_of(const std::vector<std::string> &rows, char letter, int from_row, int to_row)
{
    std::vector<CellAt> cells;
    // Both from_row and to_row are included. Cells come out top to bottom, and left to right
    // within a row.
    for (int r = from_row; r <= to_row; r++) {
        for (int c = 0; c < 10; c++) {
            if (rows[r][c] == letter)
                cells.push_back({c, r});
        }
    }
    return cells;
}

// Expects a game at its title screen. A failed ASSERT leaves just this function, so callers wrap
// the call in ASSERT_NO_FATAL_FAILURE.
void start_playing(Game &game)
{
    ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 20)) << keep_shot(game, "title");
    ASSERT_TRUE(click_until(game, mid_x(PLAY_ZONE), mid_y(PLAY_ZONE), [&] { return !shows_picture(game, TITLE_BMP); }))
        << "the title stays after a click on Play; " << keep_shot(game, "play");
    ASSERT_TRUE(move_pointer(game, PARK_X, PARK_Y)) << keep_shot(game, "pointer");
    ASSERT_TRUE(wait_until([&] { return shows_side_panel(game); }, 20)) << keep_shot(game, "side-panel");
}

void exit_from_title(Game &game)
{
    // Asks for the picture alone, so the pointer may be anywhere.
    ASSERT_TRUE(wait_until([&] { return shows_picture(game, TITLE_BMP); }, 20)) << keep_shot(game, "title");
    EXPECT_TRUE(click_until(game, mid_x(EXIT_ZONE), mid_y(EXIT_ZONE), [&] { return !is_running(game); })) << "Exit did not end the game";
    int status = -1;
    // is_running did not reap the game, so its status is still there to collect.
    EXPECT_TRUE(wait_for_exit(game, status)) << "still running or killed by signal " << status;
    EXPECT_EQ(status, 0);
}

void escape_to_title(const Game &game)
{
    key_down("Escape");
    const bool back = wait_until([&] { return shows_title(game); }, 30);
    // Released before the assertion, which returns at once on failure and would leave the key held
    // down for later tests.
    key_up("Escape");
    ASSERT_TRUE(back) << "Escape did not end the game; " << keep_shot(game, "escape");
}

void reach_game_over(const Game &game)
{
    // Sends no input: the pieces have to pile up by themselves, hence the long limit.
    ASSERT_TRUE(wait_until([&] { return shows_picture(game, GAMEOVER_BMP); }, 150)) << keep_shot(game, "game-over");
}

void continue_to_title(const Game &game)
{
    ASSERT_TRUE(click_until(game, mid_x(CONTINUE_ZONE), mid_y(CONTINUE_ZONE), [&] { return shows_title(game); }))
        << "Continue did not lead to the title; " << keep_shot(game, "continue");
}

void GameTest::launch(const std::string &dir, const Launch &how)
{
    // Ends the fixture's previous game, so a test may launch more than once.
    finish_game(game);
    game = start_game(dir, how);
    ASSERT_NE(game.window, 0u) << "no window titled \"Brikovane 1.0 dedicated to Ninquara\" (a window named \""
                               << window_name_of(game.display, find_named_window(game.display, nullptr))
                               << "\"); stderr: " << stderr_of(game);
}

// xdotool on the test display, or on the game's server when it has one of its own.
static void xdotool(const std::vector<std::string> &args, const Game *game = nullptr)
{
    const std::string display = game && game->server ? game->server->display : test_server.display;
    std::vector<char *> argv = {const_cast<char *>("xdotool")};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        execvp("xdotool", argv.data());
        _exit(127);
    }
    int status = 0;
    // Waiting for xdotool keeps successive inputs in order. Failures other than 127 are not
    // reported here; callers check the effect instead.
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        ADD_FAILURE() << "xdotool could not be started (is the package xdotool installed?)";
}

bool move_pointer(const Game &game, int x, int y)
{
    // Repeats the move until the pointer is seen in place, since the title screen may move it to
    // the middle in between. Nothing is sent if it is already there.
    return wait_until([&] {
        int at_x, at_y;
        x_pointer(game, at_x, at_y);
        if (at_x == x && at_y == y)
            return true;
        xdotool({"mousemove", "--window", std::to_string(game.window), std::to_string(x), std::to_string(y)}, &game);
        return false;
    }, 10);
}

bool click_until(const Game &game, int x, int y, const std::function<bool()> &done, int button, double seconds)
{
    if (!move_pointer(game, x, y)) {
        ADD_FAILURE() << "the pointer did not get to " << x << "," << y << "; " << keep_shot(game, "pointer");
        return false;
    }
    const std::string b = std::to_string(button);
    xdotool({"mousedown", b}, &game);
    // The button stays down until the effect shows or time runs out, and is released in both
    // cases.
    const bool shown = wait_until(done, seconds);
    xdotool({"mouseup", b}, &game);
    return shown;
}

void hold_click(const Game &game, int x, int y, int button)
{
    if (!move_pointer(game, x, y))
        ADD_FAILURE() << "the pointer did not get to " << x << "," << y << "; " << keep_shot(game, "pointer");
    const std::string b = std::to_string(button);
    // One xdotool call does the whole half-second press, so this returns after the release.
    xdotool({"mousedown", b, "sleep", "0.5", "mouseup", b}, &game);
}

void key_down(const char *key)
{
    // Passes no game, so keys go to the shared test display, to the window that find_window gave
    // the focus.
    xdotool({"keydown", key});
}

void key_up(const char *key)
{
    xdotool({"keyup", key});
}

// Sends the message a window manager would send for its close button, as the private server runs
// none. The game decides what to do with it.
void press_close_button(const Game &game)
{
    if (!game.display || !game.window)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = game.window;
    event.xclient.message_type = XInternAtom(game.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(game.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(game.display, game.window, False, NoEventMask, &event);
    // Without the flush the event could wait in Xlib's buffer while the test waits for the game to
    // end.
    XFlush(game.display);
}

// Little-endian number of size bytes: 10 27 gives 0x27, then 0x2710, that is 10000. The cast stops
// bytes above 127 from turning negative. The caller checks the range.
static std::uint32_t le(const std::string &bytes, std::size_t at, int size)
{
    std::uint32_t v = 0;
    for (int k = size - 1; k >= 0; k--)
        v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
    return v;
}

Wav read_wav(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wav wav;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return wav;
    int bits = 0;
    // Steps from chunk to chunk; each starts with a four-letter id and a four-byte size.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = le(bytes, at + 4, 4);
        // Offsets count from the chunk's start, including its 8-byte header, and the last field
        // read ends at 24.
        if (id == "fmt " && at + 24 <= bytes.size()) {
            wav.channels = int(le(bytes, at + 10, 2));
            wav.rate = int(le(bytes, at + 12, 4));
            bits = int(le(bytes, at + 22, 2));
        } else if (id == "data") {
            // The header counts the data only once the device is closed: take what is there.
            if (bits != 16)
                return wav;
            // Runs to the end of the file and drops an odd last byte. Samples of the channels stay
            // interleaved as stored.
            for (std::size_t k = at + 8; k + 2 <= bytes.size(); k += 2)
                wav.samples.push_back(static_cast<std::int16_t>(le(bytes, k, 2)));
            return wav;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return wav;
}

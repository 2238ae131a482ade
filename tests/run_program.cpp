// run_program.cpp -- fork and exec of the built game with stderr captured, a plain Xvfb of a
// test's own, and a look at the game's window on it.
#include "run_program.h"

#include <X11/Xlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "resources/resources.h"
#include "screen_pixels.h"

// Starts the game and its helpers as child processes and watches them from outside. start_program
// sends the child's stderr to a file in its folder, and wait_program reads that file back once the
// child has ended. start_x_server gives a test its own display; watch_for_title then waits for the
// game to connect and show its title picture, and returns an Observer for press_close_button and
// click_play. The caller releases it with close_observer. A pid of -1 marks a process already
// reaped.
ProgramResult run_program(const std::string &dir, const std::vector<std::string> &env)
{
    Running game = start_program(BUILD_DIR "/brikovane", dir, env);
    ProgramResult result{false, -1, ""};
    wait_program(game, 1e9, result);
    return result;
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static void nap()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Running start_program(const std::string &program, const std::string &dir, const std::vector<std::string> &env)
{
    Running game;
    game.dir = dir;
    const std::string err_path = dir + "/stderr.txt";
    // These pointers refer into env's own strings, which must outlive the exec. The child gets
    // exactly this environment and inherits nothing from the test's.
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    game.pid = fork();
    if (game.pid == 0) {
        // Has the kernel kill the game if the test dies first, so no game is left running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // The exit codes tell failures apart in the result: 126 for a folder that cannot be
        // entered, 127 for a program that cannot be run.
        char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    return game;
}

// Polls every 5 ms until the program ends. Returns false on timeout or a waitpid error, leaving
// the pid set so that kill_program can still end the game.
bool wait_program(Running &game, double seconds, ProgramResult &result)
{
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(game.pid, &status, WNOHANG);
        if (ended == game.pid)
            break;
        if (ended < 0 || seconds_since(start) > seconds)
            return false;
        nap();
    }
    // The process is reaped and its number may be reused, so kill_program must not signal it any
    // more.
    game.pid = -1;
    result.exited = WIFEXITED(status);
    // An exit code if the program exited by itself, otherwise the number of the signal that ended
    // it; result.exited tells which.
    result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    std::ifstream in(game.dir + "/stderr.txt");
    result.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void kill_program(Running &game)
{
    if (game.pid > 0) {
        kill(game.pid, SIGKILL);
        waitpid(game.pid, nullptr, 0);
    }
    game.pid = -1;
}

bool catches_signal(pid_t pid, int signal_number)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // SigCgt is a hexadecimal mask with signal n in bit n - 1: SIGTERM, 15, is bit 14, or
        // 0x4000.
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0;
    }
    return false;
}

std::string make_temp_dir()
{
    char name[] = "/tmp/brikovane-run-XXXXXX";
    // If no folder can be made the result is plain /tmp, which remove_dir refuses to delete
    // because it lacks the prefix.
    return mkdtemp(name) ? name : "/tmp";
}

static int make_writable(const char *path, const struct stat *st, int type, FTW *)
{
    // Deleting an entry needs write permission on its folder, not on the file. The mask drops the
    // file type bits and the owner gains full access: 0555 becomes 0755.
    if (type == FTW_D || type == FTW_DNR)
        chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}

static int remove_entry(const char *path, const struct stat *, int, FTW *)
{
    // Failures are ignored: returning 0 lets the walk go on to the remaining entries.
    std::remove(path);
    return 0;
}

void remove_tree(const std::string &dir)
{
    // A folder made read-only by a test is made writable again first.
    nftw(dir.c_str(), make_writable, 16, FTW_PHYS);
    // FTW_DEPTH visits a folder after its contents, when it is empty and can be removed; FTW_PHYS
    // removes a symbolic link itself, not what it points to.
    nftw(dir.c_str(), remove_entry, 16, FTW_PHYS | FTW_DEPTH);
}

void remove_dir(const std::string &dir)
{
    if (dir.rfind("/tmp/brikovane-run-", 0) == 0)
        remove_tree(dir);
}

void copy_file(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

// HOME points at the test's folder, so ALSA reads the .asoundrc written here; the "!" replaces the
// default device instead of merging with it.
std::vector<std::string> game_environment(const std::string &dir, const std::string &alsa_device)
{
    if (std::FILE *rc = std::fopen((dir + "/.asoundrc").c_str(), "w")) {
        std::fprintf(rc, "pcm.!default %s\n", alsa_device.c_str());
        std::fclose(rc);
    }
    std::vector<std::string> env = {"HOME=" + dir, "PATH=/usr/bin:/bin"};
    if (const char *sanitizer = std::getenv("ASAN_OPTIONS"))   // the sanitizer build's settings
        env.push_back(std::string("ASAN_OPTIONS=") + sanitizer);
    if (const char *display = std::getenv("DISPLAY"))
        env.push_back(std::string("DISPLAY=") + display);
    return env;
}

// Sends the sound to out.wav in the test's folder, with the null device behind it, so no sound
// card is needed.
std::vector<std::string> game_environment(const std::string &dir)
{
    // The library writes unsigned samples; the plug converts them to the signed 16-bit that a
    // WAV file holds.
    return game_environment(dir, "{ type plug; slave { format S16_LE; pcm { type file; slave.pcm \"null\"; file \"" +
                                     dir + "/out.wav\"; format \"wav\" } } }");
}

void set_variable(std::vector<std::string> &env, const std::string &name, const char *value)
{
    // The "=" keeps a longer name with the same beginning from matching. A null value only removes
    // the variable, while an empty string leaves it set but empty.
    const std::string prefix = name + "=";
    for (auto it = env.begin(); it != env.end();) {
        if (it->rfind(prefix, 0) == 0)
            it = env.erase(it);
        else
            ++it;
    }
    if (value)
        env.push_back(prefix + value);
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
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    // The parent must drop its copy of the write end, or read would never see end of file if Xvfb
    // died, and the loop would sit out the 30 seconds.
    close(fds[1]);
    std::string number;
    pollfd ready = {fds[0], POLLIN, 0};
    char ch = 0;
    while (poll(&ready, 1, 30000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n')
        number += ch;
    close(fds[0]);
    if (number.empty())
        return "Xvfb did not start (is the package xvfb installed?)";
    server.display = ":" + number;
    // Counted before any client connects, as the baseline that x_clients subtracts.
    server.listening = count_sockets(server.pid);
    return "";
}

void stop_x_server(XServer &server, bool crash)
{
    if (server.pid > 0) {
        // SIGTERM lets the server shut down by itself; SIGKILL gives it no chance to, as in a
        // crash.
        kill(server.pid, crash ? SIGKILL : SIGTERM);
        waitpid(server.pid, nullptr, 0);
    }
    server.pid = -1;
    // A killed server leaves its lock and socket behind.
    if (server.display.size() > 1) {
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
    if (!dir)
        return -1;
    int count = 0;
    char target[64];
    while (const dirent *entry = readdir(dir)) {
        const ssize_t length = readlink((fd_dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        // A socket's link reads like "socket:[1234]". readlink adds no terminating zero, so the
        // length is checked first and the comparison limited to 7 characters.
        count += length > 7 && std::strncmp(target, "socket:", 7) == 0;
    }
    closedir(dir);
    return count;
}

int x_clients(const XServer &server)
{
    return count_sockets(server.pid) - server.listening;
}

struct Observer {
    Display *display = nullptr;
    Window window = 0;
};

// The title picture of the built zumbla.dat.
static const Picture &title_picture()
{
    static const std::vector<Picture> pictures = read_pictures(BUILD_DIR "/zumbla.dat");
    static const Picture none;
    // Without pictures the empty one is returned, and shows_title never matches it.
    return pictures.empty() ? none : pictures[TITLE_BMP];
}

// Xlib's default handler ends the whole process on an error, and the game may close its window
// while it is being looked at.
static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

bool shows_title(Observer *observer)
{
    if (!observer->window &&
        !(observer->window = find_named_window(observer->display, "Brikovane 1.0 dedicated to Ninquara")))
        return false;
    const std::vector<std::uint32_t> seen = window_pixels(observer->display, observer->window);
    const std::vector<std::uint32_t> &want = title_picture().pixels;
    if (seen.empty() || want.size() != seen.size())
        return false;
    // The pointer is the window system's and is in no screenshot: every pixel is the title's.
    for (std::size_t k = 0; k < seen.size(); k++)
        if (!same_colour(seen[k], want[k]))
            return false;
    return true;
}

Observer *watch_for_title(const XServer &server, const Running &game, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    auto running = [&] {
        siginfo_t info{};
        // WNOWAIT leaves an ended game unreaped, so wait_program can still collect its status.
        // si_pid stays 0 while the game runs.
        return waitid(P_PID, id_t(game.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    // The observer connects only after the game has, since its own connection would count as a
    // client too.
    while (x_clients(server) < 1) {
        if (!running() || seconds_since(start) > seconds)
            return nullptr;
        nap();
    }
    Observer *observer = new Observer;
    XSetErrorHandler(ignore_x_error);
    while (seconds_since(start) <= seconds && running()) {
        if (!observer->display)
            observer->display = XOpenDisplay(server.display.c_str());
        if (observer->display && shows_title(observer))
            return observer;
        nap();
    }
    close_observer(observer);
    return nullptr;
}

void press_close_button(Observer *observer)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = observer->window;
    event.xclient.message_type = XInternAtom(observer->display, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as longs, the first being the protocol atom. This is the
    // message a window manager sends when its close button is pressed.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(observer->display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(observer->display, observer->window, False, NoEventMask, &event);
    // XSendEvent only queues the request; this pushes it out and waits until the server has
    // handled it.
    XSync(observer->display, False);
}

// Runs xdotool on the observer's display and waits for it.
static void xdotool_on(Observer *observer, std::vector<std::string> args)
{
    const std::string display = DisplayString(observer->display);
    args.insert(args.begin(), "xdotool");
    // Built after the insert, which may move the strings these pointers refer to.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0)
        waitpid(pid, nullptr, 0);
}

bool click_play(Observer *observer, double seconds)
{
    // The middle of the zone: bounds of 41 to 245 and 193 to 239 give (143, 216).
    const int x = (PLAY_ZONE.x1 + PLAY_ZONE.x2) / 2, y = (PLAY_ZONE.y1 + PLAY_ZONE.y2) / 2;
    xdotool_on(observer, {"mousemove", "--window", std::to_string(observer->window), std::to_string(x),
                          std::to_string(y), "mousedown", "1"});
    const auto start = std::chrono::steady_clock::now();
    bool left_title = false;
    // The button stays down until the title is gone or time runs out, and is released either way.
    // The picture is checked before the clock, so at least one look is taken.
    while (!(left_title = !shows_title(observer)) && seconds_since(start) <= seconds)
        nap();
    xdotool_on(observer, {"mouseup", "1"});
    return left_title;
}

void close_observer(Observer *observer)
{
    // Accepts null, and an observer that never got a connection, as watch_for_title may pass when
    // it gives up.
    if (observer && observer->display)
        XCloseDisplay(observer->display);
    delete observer;
}

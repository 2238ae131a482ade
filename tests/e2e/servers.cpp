// servers.cpp -- private X servers, the game's process and its HOME, and temporary folders, for the
// tests of the built program.
#include <gtest/gtest.h>

#include "servers.h"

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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "resources/layout.h"
#include "screen_pixels.h"
#include "sound_files.h"

Display *x_display = nullptr;
static XServer test_server;
// Every game started, so that one left running by a failed test is ended before the next, and
// every folder made, so that a failed test leaves none behind.
static std::vector<pid_t> games_started;
static std::vector<std::string> temp_dirs;
static void end_games_left_running();

constexpr const char *GAME_TITLE = "Brikovane 1.0 dedicated to Ninquara";

constexpr uid_t NOBODY = 65534;

// A window that went away between a lookup and a request is not an error for these tests.
static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

const std::string &test_display()
{
    return test_server.display;
}

int count_lines(const std::string &text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

static void nap()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char *> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                                          "-nolisten", "tcp"};
        for (const std::string &option : server.options)
            argv.push_back(option.c_str());
        argv.push_back(nullptr);
        execvp("Xvfb", const_cast<char *const *>(argv.data()));
        _exit(127);
    }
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
    server.listening = count_sockets(server.pid);
    return "";
}

void stop_x_server(XServer &server, bool crash)
{
    if (server.pid > 0) {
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
    setenv("DISPLAY", test_server.display.c_str(), 1);
    x_display = connect_to(test_server.display);
    if (!x_display)
        return "cannot open the private display " + test_server.display;
    return "";
}

void close_test_display()
{
    end_games_left_running();
    for (const std::string &dir : temp_dirs)
        remove_temp_dir(dir);
    if (x_display)
        XCloseDisplay(x_display);
    x_display = nullptr;
    if (test_server.pid > 0)
        stop_x_server(test_server);
}

std::string make_temp_dir(const char *what)
{
    std::string name = std::string("/tmp/brikovane-e2e-") + what + "-XXXXXX";
    if (!mkdtemp(&name[0]))
        return "";
    temp_dirs.push_back(name);
    return name;
}

static int make_writable(const char *path, const struct stat *st, int type, FTW *)
{
    if (type == FTW_D || type == FTW_DNR)
        chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}

static int remove_entry(const char *path, const struct stat *, int, FTW *)
{
    std::remove(path);
    return 0;
}

void remove_temp_dir(const std::string &dir)
{
    if (dir.rfind("/tmp/brikovane-e2e-", 0) != 0)
        return;
    // A folder made read-only by a test is made writable again first.
    nftw(dir.c_str(), make_writable, 16, FTW_PHYS);
    nftw(dir.c_str(), remove_entry, 16, FTW_PHYS | FTW_DEPTH);
}

void copy_file(const std::string &from, const std::string &to, unsigned mode)
{
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
    }
    chmod(to.c_str(), mode);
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
    if (game.display)
        wait_until([&] { return find_game_window(game.display) == 0; }, 10);
    game.window = 0;
}

static std::string first_line_of(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A game still running when a test gave up on it: where each of its threads waits, on stderr,
// before it is killed. The kernel's view (state, wait channel, system call and its arguments)
// needs no debugger, so it shows inside a package build too; gdb adds the stacks where it is
// installed. Each game is told once.
static void tell_where_it_waits(pid_t pid)
{
    static pid_t told = -1;
    if (pid <= 0 || pid == told)
        return;
    told = pid;
    const std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
    std::fprintf(stderr, "game %d is still running; its threads:\n", int(pid));
    if (DIR *dir = opendir(task_dir.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string task = task_dir + "/" + entry->d_name;
            // stat: "tid (comm) state ...", the name in brackets possibly holding spaces.
            const std::string stat = first_line_of(task + "/stat");
            const std::size_t close = stat.rfind(')');
            const std::string state = close == std::string::npos ? "?" : stat.substr(close + 2, 1);
            std::fprintf(stderr, "  %s %s state %s, wchan %s, syscall %s\n", entry->d_name,
                         first_line_of(task + "/comm").c_str(), state.c_str(), first_line_of(task + "/wchan").c_str(),
                         first_line_of(task + "/syscall").c_str());
        }
        closedir(dir);
    }
    std::fflush(stderr);
    if (std::system("command -v gdb >/dev/null 2>&1") != 0)
        return;
    const std::string id = std::to_string(pid);
    const pid_t gdb = fork();
    if (gdb == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(2, 1);
        // A debugger that cannot attach must not hold the test up in its turn.
        execlp("timeout", "timeout", "60", "gdb", "-nx", "-batch", "-p", id.c_str(), "-ex", "thread apply all bt",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    if (gdb > 0)
        waitpid(gdb, nullptr, 0);
}

static void end_games_left_running()
{
    // Only children of ours not yet waited for: their pids cannot have gone to other processes.
    for (const pid_t pid : games_started) {
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    games_started.clear();
}

Game start_game(const std::string &dir, const Launch &how)
{
    end_games_left_running();
    Game game;
    game.server = how.server;
    game.display = how.server || !how.display ? nullptr : x_display;
    game.home = make_temp_dir("home");
    write_asoundrc(game.home, how);
    for (const auto &file : how.home_files) {
        std::ofstream out(game.home + "/" + file.first, std::ios::binary);
        out << file.second;
    }
    const bool drop_root = how.as_nobody && geteuid() == 0;
    if (drop_root)
        chmod(game.home.c_str(), 0777);

    std::vector<std::string> env = {"HOME=" + game.home, "PATH=/usr/bin:/bin"};
    if (how.display)
        env.push_back("DISPLAY=" + (how.server ? how.server->display : test_server.display));
    // The sanitizer build's settings reach the game too.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char *value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    env.insert(env.end(), how.env.begin(), how.env.end());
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
        XSync(x_display, False);
    }
    game.pid = fork();
    if (game.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Where ptrace is kept to a process's ancestors (Yama), the test's own gdb, a sibling,
        // may still read the stacks of a game that hangs.
        prctl(PR_SET_PTRACER, getppid());
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        dup2(err, 2);
        dup2(null, 1);
        if (how.before_start)
            how.before_start();
        if (drop_root && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
            _exit(125);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    games_started.push_back(game.pid);
    if (how.wait_for_window && how.display)
        find_window(game);
    return game;
}

bool find_window(Game &game, double seconds)
{
    wait_until([&] {
        if (!is_running(game))
            return true;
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

Ending wait_for_end(Game &game, double seconds)
{
    Ending ending;
    int raw = 0;
    if (game.pid <= 0 || !wait_until([&] { return waitpid(game.pid, &raw, WNOHANG) == game.pid; }, seconds)) {
        tell_where_it_waits(game.pid);
        ending.err = stderr_of(game);
        return ending;
    }
    game.pid = -1;
    forget_window(game);
    ending.ended = true;
    ending.exited = WIFEXITED(raw);
    ending.status = ending.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
    ending.err = stderr_of(game);
    return ending;
}

bool wait_for_exit(Game &game, int &status, double seconds)
{
    const Ending ending = wait_for_end(game, seconds);
    status = ending.status;
    return ending.ended && ending.exited;
}

Ending run_without_display(const std::string &dir, Launch how)
{
    how.display = false;
    Game game = start_game(dir, how);
    const Ending ending = wait_for_end(game, 60);
    finish_game(game);
    return ending;
}

void finish_game(Game &game)
{
    if (is_running(game)) {
        if (testing::Test::HasFailure())
            tell_where_it_waits(game.pid);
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
    if (name)
        XFree(name);
    return result;
}

std::string window_name(const Game &game)
{
    return window_name_of(game.display, game.window);
}

void GameTest::launch(const std::string &dir, const Launch &how)
{
    finish_game(game);
    game = start_game(dir, how);
    ASSERT_NE(game.window, 0u) << "no window titled \"Brikovane 1.0 dedicated to Ninquara\" (a window named \""
                               << window_name_of(game.display, find_named_window(game.display, nullptr))
                               << "\"); stderr: " << stderr_of(game);
}

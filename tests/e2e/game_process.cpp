// game_process.cpp -- the game started as a separate process in a HOME of its own, its window
// found, and how it ended.
#include <gtest/gtest.h>

#include "game_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "hang_report.h"
#include "polling.h"
#include "resources/layout.h"
#include "screen_pixels.h"
#include "sound_files.h"
#include "temp_folders.h"

// Every game started, so that one left running by a failed test is ended before the next.
static std::vector<pid_t> games_started;

constexpr const char *GAME_TITLE = "Brikovane 1.0 dedicated to Ninquara";

constexpr uid_t NOBODY = 65534;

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

void end_games_left_running()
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

// Whether every folder down to `dir` lets other users through.
static bool others_reach(const std::string &dir)
{
    std::string path = dir;
    for (;;) {
        struct stat about;
        if (stat(path.c_str(), &about) != 0 || !(about.st_mode & S_IXOTH))
            return false;
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return true;
        path.erase(slash);
    }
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
    // The user nobody cannot reach a game in a checkout below a closed folder (root's home, a
    // folder made by mktemp): it then runs a copy in its HOME, with the files beside it.
    std::string run_dir = dir;
    std::string program = how.program;
    if (drop_root && !others_reach(dir)) {
        const std::string name = program.substr(program.rfind('/') + 1);
        copy_file(program[0] == '/' ? program : dir + "/" + program, game.home + "/" + name, 0755);
        for (const char *file : {"zumbla.dat", "patches.dat"})
            if (access((dir + "/" + file).c_str(), F_OK) == 0)
                copy_file(dir + "/" + file, game.home + "/" + file, 0644);
        run_dir = game.home;
        program = game.home + "/" + name;
    }

    std::vector<std::string> env = {"HOME=" + game.home, "PATH=/usr/bin:/bin"};
    if (how.display)
        env.push_back("DISPLAY=" + (how.server ? how.server->display : test_display()));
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
        if (chdir(run_dir.c_str()) != 0)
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

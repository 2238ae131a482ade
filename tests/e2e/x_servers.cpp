// x_servers.cpp -- private X servers for the tests of the built program: the test process's own,
// and any a test starts for one game.
#include <gtest/gtest.h>

#include "x_servers.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "game_process.h"
#include "temp_folders.h"

Display *x_display = nullptr;
static XServer test_server;

// A window that went away between a lookup and a request is not an error for these tests.
static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

const std::string &test_display()
{
    return test_server.display;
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

Display *connect_to(const std::string &display)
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
    remove_temp_dirs_made();
    if (x_display)
        XCloseDisplay(x_display);
    x_display = nullptr;
    if (test_server.pid > 0)
        stop_x_server(test_server);
}

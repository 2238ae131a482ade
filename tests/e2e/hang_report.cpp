// hang_report.cpp -- where the threads of a game that a test gave up on wait, told on stderr.
#include "hang_report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

static std::string first_line_of(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The kernel's view (state, wait channel, system call and its arguments) needs no debugger, so it
// shows inside a package build too; gdb adds the stacks where it is installed.
void tell_where_it_waits(pid_t pid)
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

// run_program.cpp -- fork and exec of the built game, with stderr captured.
#include "run_program.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

ProgramResult run_program(const std::string &dir, const std::vector<std::string> &env)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {false, -1, "pipe failed"};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        std::vector<char *> envp;
        for (const std::string &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        char *argv[] = {const_cast<char *>(BUILD_DIR "/brikovane"), nullptr};
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    ProgramResult result{false, -1, ""};
    char chunk[4096];
    ssize_t got;
    while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0)
        result.err.append(chunk, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return result;
}

std::string make_temp_dir()
{
    char name[] = "/tmp/brikovane-run-XXXXXX";
    return mkdtemp(name) ? name : "/tmp";
}

void remove_dir(const std::string &dir)
{
    if (dir.rfind("/tmp/brikovane-run-", 0) == 0)
        std::system(("rm -rf '" + dir + "'").c_str());
}

std::vector<std::string> game_environment(const std::string &dir)
{
    std::FILE *rc = std::fopen((dir + "/.asoundrc").c_str(), "w");
    if (rc) {
        // The library writes unsigned samples; the plug converts them to the signed 16-bit
        // that a WAV file holds.
        std::fprintf(rc,
                     "pcm.!default { type plug; slave { format S16_LE; pcm { type file; slave.pcm \"null\";"
                     " file \"%s/out.wav\"; format \"wav\" } } }\n",
                     dir.c_str());
        std::fclose(rc);
    }
    std::vector<std::string> env = {"HOME=" + dir, "PATH=/usr/bin:/bin"};
    if (const char *sanitizer = std::getenv("ASAN_OPTIONS"))   // the sanitizer build's settings
        env.push_back(std::string("ASAN_OPTIONS=") + sanitizer);
    if (const char *display = std::getenv("DISPLAY"))
        env.push_back(std::string("DISPLAY=") + display);
    return env;
}

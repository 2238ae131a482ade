// sound_server.cpp -- a private runtime folder for PulseAudio's client library.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/sound_server.h"

// The folder and the client's lock file in it, kept as plain characters for a removal that
// allocates nothing; the flag says whether they are still there to remove.
static char folder[4096];
static char lock_file[4096 + 32];
static std::atomic<bool> folder_made{false};

// Whether `dir` is a folder of the user's own: there the client keeps its runtime files
// where the user's server is.
static bool own_folder(const char *dir)
{
    struct stat about;
    return stat(dir, &about) == 0 && S_ISDIR(about.st_mode) && about.st_uid == getuid();
}

// Whether the folder the client keeps its settings in, when XDG_RUNTIME_DIR is not set, holds
// a runtime link (named <machine id>-runtime) that an earlier client or server made: a server
// of that time may still listen there.
static bool runtime_link_left(const char *home)
{
    if (!home || !*home)
        return false;
    std::string settings = std::string(home) + "/.pulse";
    if (access(settings.c_str(), F_OK) != 0) {
        const char *config = std::getenv("XDG_CONFIG_HOME");
        settings = (config && *config ? std::string(config) : std::string(home) + "/.config") + "/pulse";
    }
    DIR *dir = opendir(settings.c_str());
    if (!dir)
        return false;
    static const char SUFFIX[] = "-runtime";
    const std::size_t suffix = sizeof SUFFIX - 1;
    bool found = false;
    while (const dirent *entry = readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length > suffix && std::strcmp(entry->d_name + length - suffix, SUFFIX) == 0)
            found = true;
    }
    closedir(dir);
    return found;
}

void keep_sound_server_folder_private()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (std::getenv("PULSE_RUNTIME_PATH") || (runtime && *runtime && own_folder(runtime)))
        return;
    if (!(runtime && *runtime) && runtime_link_left(std::getenv("HOME")))
        return;
    const char *tmp = std::getenv("TMPDIR");
    // Named for the process too, so that a folder left by a game that was killed can be told
    // from one in use.
    const std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/brikovane-sound-" + std::to_string(getpid()) + "-XXXXXX";
    if (pattern.size() >= sizeof folder)
        return;
    std::memcpy(folder, pattern.c_str(), pattern.size() + 1);
    if (!mkdtemp(folder))
        return;
    std::snprintf(lock_file, sizeof lock_file, "%s/autospawn.lock", folder);
    folder_made = true;
    setenv("PULSE_RUNTIME_PATH", folder, 1);
}

void remove_sound_server_folder()
{
    if (!folder_made.exchange(false))
        return;
    unlink(lock_file);
    rmdir(folder);
}

// environment_test.cpp -- the set-ups a player may start the game in: closed standard streams,
// low limits, the library's configuration file, namespaces of a container. Each either plays,
// with exactly the lines it should print, or ends with status 1 and one line naming the cause;
// none leaves anything of the game's in /tmp.
// The namespace cases need root to set up and run only in the full test run.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

// Whether `name` is the sound server's folder of a game still running (brikovane-sound-<pid>-),
// which other tests' games make for a moment as they start.
bool sound_folder_in_use(const std::string &name)
{
    static const std::string PREFIX = "brikovane-sound-";
    if (name.rfind(PREFIX, 0) != 0)
        return false;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + PREFIX.size()));
    return pid > 0 && kill(pid, 0) == 0;
}

// Entries of /tmp that the game, not a test, may have made: the tests name theirs brikovane-e2e-
// or brikovane-test-, and run beside this one.
std::set<std::string> game_entries_in_tmp()
{
    std::set<std::string> names;
    if (DIR *tmp = opendir("/tmp")) {
        while (const dirent *entry = readdir(tmp)) {
            const std::string name = entry->d_name;
            if (name.rfind("brikovane", 0) == 0 && name.rfind("brikovane-e2e-", 0) != 0 &&
                name.rfind("brikovane-test-", 0) != 0 && !sound_folder_in_use(name))
                names.insert(name);
        }
        closedir(tmp);
    }
    return names;
}

// As a shell's ulimit -n: the game started with only its standard streams open, so that the
// loader still finds the descriptors it needs for the program's libraries.
void limit_files(rlim_t soft, rlim_t hard)
{
    for (int fd = 3; fd < 1024; fd++)
        close(fd);
    const struct rlimit limits = {soft, hard};
    setrlimit(RLIMIT_NOFILE, &limits);
}

// A namespace of the game's own, its mounts not shared back.
void own_mounts()
{
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        _exit(124);
}

struct Case {
    const char *name;
    std::function<void()> set_up;   // in the game's process
    std::string config;             // ~/allegro.cfg, if any
    bool plays;
    std::string err;                // all of stderr; for a refusal, its one line
    bool err_is_part = false;       // err need only appear in the line
    std::vector<std::string> env = {};   // more "NAME=value"
    bool as_nobody = false;         // started as the user nobody (a test run as root)
};

// Starts the game as each case sets it up. One that plays is closed with SIGTERM, as a
// desktop closes it, and must end with status 0.
void run_cases(const Case *begin, const Case *end)
{
    for (const Case *c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        const std::set<std::string> before = game_entries_in_tmp();
        Launch how;
        how.program = BUILD_DIR "/brikovane";
        how.before_start = c->set_up;
        how.wait_for_window = c->plays;
        how.env = c->env;
        how.as_nobody = c->as_nobody;
        if (!c->config.empty())
            how.home_files.push_back({"allegro.cfg", c->config});
        Game game = start_game(BUILD_DIR, how);
        if (c->plays) {
            EXPECT_NE(game.window, 0u) << stderr_of(game);
            EXPECT_TRUE(wait_until([&] { return shows_title(game); }, 30)) << stderr_of(game);
            kill(game.pid, SIGTERM);
        }
        const Ending ending = wait_for_end(game, 30);
        EXPECT_TRUE(ending.ended && ending.exited) << ending.err;
        EXPECT_EQ(ending.status, c->plays ? 0 : 1);
        if (c->err_is_part) {
            EXPECT_NE(ending.err.find(c->err), std::string::npos) << ending.err;
            EXPECT_EQ(std::count(ending.err.begin(), ending.err.end(), '\n'), 1) << ending.err;
        } else {
            EXPECT_EQ(ending.err, c->err);
        }
        finish_game(game);
        EXPECT_EQ(game_entries_in_tmp(), before);
    }
}

}

TEST(environment, plays_or_names_the_cause)
{
    // Measured: 9 descriptors at once for music through ALSA's file device, 8 for sound
    // effects, 6 for silence; below that the game cannot start, and says which limit.
    const Case cases[] = {
        {"closed standard streams", [] { close(0); close(1); close(2); }, "", true, ""},
        {"ulimit -n 4", [] { limit_files(4, 4); }, "", false,
         "brikovane: zumbla.dat: cannot be read into sealed memory (memfd_create: Too many open files; "
         "ulimit -n allows 4)\n"},
        {"ulimit -n 5", [] { limit_files(5, 5); }, "", false,
         "brikovane: cannot start the Allegro library (no file can be opened: ulimit -n allows 5 open files)\n"},
        {"ulimit -n 6", [] { limit_files(6, 6); }, "", true, "brikovane: no sound device (", true},
        {"ulimit -n 7", [] { limit_files(7, 7); }, "", false,
         "(no file can be opened: ulimit -n allows 7 open files)\n", true},
        {"ulimit -n 8", [] { limit_files(8, 8); }, "", true,
         "(memfd_create: Too many open files; ulimit -n allows 8)); playing without music\n", true},
        {"ulimit -n 9", [] { limit_files(9, 9); }, "", true, ""},
        {"soft limit 5 under a hard 4096", [] { limit_files(5, 4096); }, "", true, ""},
        {"sound_stereo = 0", nullptr, "[sound]\nsound_stereo = 0\n", true, ""},
        {"alsa_numfrags = 0", nullptr, "[sound]\nalsa_numfrags = 0\n", true, ""},
        {"sound_freq = 1", nullptr, "[sound]\nsound_freq = 1\n", true, ""},
        {"sound_bits = 8, fragsize 1", nullptr, "[sound]\nsound_bits = 8\nalsa_fragsize = 1\n", true, ""},
        {"midi_voices = 1000", nullptr, "[sound]\nmidi_voices = 1000\n", true, ""},
        {"digi_voices = 0", nullptr, "[sound]\ndigi_voices = 0\n", true, ""},
        {"digi_card unknown", nullptr, "[sound]\ndigi_card = ZZZZ\nmidi_card = ZZZZ\n", true, ""},
        {"unknown system driver", nullptr, "[system]\nsystem = ZZZZ\n", true, ""},
        {"no Xlib threads", nullptr, "[system]\nXInitThreads = 0\n", true, ""},
        {"no mouse driver", nullptr, "[mouse]\nmouse = 0\n", true, ""},
        {"fullscreen driver", nullptr, "[graphics]\ngfx_cardw = DGA2\ngfx_card = DGA2\n", true, ""},
        {"key code past key[]", nullptr, "[xkeymap]\nkeycode9 = 100000\nkeycode65 = -7\n", true, ""},
        {"translated format", nullptr,
         "[language]\nAlsa_0.9,_Device_'%s':_%d_bits,_%s,_%d_bps,_%s = %s%s%s%s%s%s%s%s\n", true, ""},
        {"a sound device that is not there", nullptr, "[sound]\nalsa_device = nowhere\n", true,
         "brikovane: no sound device (Can not open card/pcm device, with [sound] alsa_device = nowhere in the "
         "library's settings); playing without sound\n"},
        {"upper-case keys", nullptr, "[SOUND]\nSOUND_STEREO = 0\nALSA_NUMFRAGS = 0\n", true, ""},
    };
    run_cases(std::begin(cases), std::end(cases));
}

// Run only in the full test run, as root: namespaces need it to be set up.
TEST(environment_root, plays_in_a_container_or_names_the_cause)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "namespaces need root to set up";
    const Case cases[] = {
        {"own IPC namespace (no shared memory with the server)",
         [] { if (unshare(CLONE_NEWIPC) != 0) _exit(124); }, "", true, ""},
        {"own mount namespace", own_mounts, "", true, ""},
        {"no /proc", [] { own_mounts(); if (mount("none", "/proc", "tmpfs", 0, nullptr) != 0) _exit(124); },
         "", false, "/proc", true},
    };
    run_cases(std::begin(cases), std::end(cases));
}

namespace {

// As a shell's ulimit: soft and hard alike.
void limit(int resource, rlim_t value)
{
    const struct rlimit limits = {value, value};
    setrlimit(resource, &limits);
}

// A folder the user nobody may read, with a FIFO that nobody writes, a link to the endless
// /dev/zero and a 2 GiB file that takes no room on the disk.
struct Traps {
    std::string dir, fifo, zero, huge;
};

Traps make_traps()
{
    Traps traps;
    traps.dir = make_temp_dir("traps");
    chmod(traps.dir.c_str(), 0755);
    traps.fifo = traps.dir + "/fifo";
    traps.zero = traps.dir + "/zero";
    traps.huge = traps.dir + "/huge";
    mkfifo(traps.fifo.c_str(), 0644);
    EXPECT_EQ(symlink("/dev/zero", traps.zero.c_str()), 0);
    const int huge = open(traps.huge.c_str(), O_WRONLY | O_CREAT, 0644);
    if (huge >= 0 && ftruncate(huge, off_t(2) << 30) == 0)
        close(huge);
    mkdir((traps.dir + "/config").c_str(), 0755);
    mkdir((traps.dir + "/config/alsa").c_str(), 0755);
    mkdir((traps.dir + "/modules").c_str(), 0755);
    mkfifo((traps.dir + "/config/alsa/asoundrc").c_str(), 0644);
    mkfifo((traps.dir + "/modules/modules.lst").c_str(), 0644);
    return traps;
}

}

// Limits, a stderr nobody reads, and files of the libraries' that would stall them: the game
// plays, silently where sound cannot start, or says why not in one line; none is left hanging.
TEST(environment, stalls_and_limits_are_met_or_named)
{
    const Traps traps = make_traps();
    const std::string silent = "brikovane: no sound device (";
    const std::string endless = ": holds a character the library cannot handle (bytes ";
    const Case cases[] = {
        {"ulimit -f below the copies", [] { limit(RLIMIT_FSIZE, 1000 * 1024); }, "", false,
         "brikovane: zumbla.dat: cannot be read into memory (File too large; ulimit -f allows 1000 KiB)\n"},
        // The library's first thread needs room for its 8 MiB stack.
        {"ulimit -v too low for a thread", [] { limit(RLIMIT_AS, 20000 * 1024); }, "", false,
         "no room for a thread's stack of 8192 KiB: ulimit -v allows 20000 KiB of address space)", true},
        {"ulimit -u with no thread to spare", [] { limit(RLIMIT_NPROC, 1); }, "", false,
         "ulimit -u allows 1 processes and threads for this user)", true, {}, true},
        {"stderr a pipe with no reader", [] {
             int ends[2];
             if (pipe(ends) != 0 || dup2(ends[1], 2) != 2)
                 _exit(124);
             close(ends[0]);
             close(ends[1]);
         }, "[sound]\nalsa_device = nowhere\n", true, ""},
        {"a settings file with an endless character", nullptr, "[sound]\nx = \xfd\x80\x80\x80\x80\x80\n", false,
         endless + "fd 80 80 80 80 80 at offset 12): its text functions would loop for ever on it\n", true},
        {"eight bytes led by ff", nullptr, "\xff\x80\x81\x80\x80\x80\x80\x80", false,
         endless + "ff 80 81 80 80 80 80 80 at offset 0)", true},
        {"the largest character short of it, and a cut sequence", nullptr,
         "\xfc\xbf\xbf\xbf\xbf\xbf\n\xfd\x80\x80\x80\x80\n[sound]\n", true, ""},
        {"ALSA_CONFIG_PATH a FIFO", nullptr, "", true, silent + traps.fifo + " is not a regular file); playing without sound\n",
         false, {"ALSA_CONFIG_PATH=" + traps.fifo}},
        {"ALSA_CONFIG_PATH to /dev/zero after alsa.conf", nullptr, "", true,
         silent + traps.zero + " is not a regular file); playing without sound\n", false,
         {"ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + traps.zero}},
        {"a 2 GiB sound setting", nullptr, "", true, silent + traps.huge + " is larger than 1 MiB); playing without sound\n",
         false, {"ALSA_CONFIG_PATH=" + traps.huge}},
        {"the player's asoundrc a FIFO", nullptr, "", true,
         silent + traps.dir + "/config/alsa/asoundrc is not a regular file); playing without sound\n", false,
         {"XDG_CONFIG_HOME=" + traps.dir + "/config"}},
        {"ALLEGRO_MODULES leading to a FIFO", nullptr, "", true,
         "brikovane: " + traps.dir + "/modules/modules.lst is not a regular file; the installed drivers are used\n",
         false, {"ALLEGRO_MODULES=" + traps.dir + "/modules"}, true},
    };
    run_cases(std::begin(cases), std::end(cases));
    remove_temp_dir(traps.dir);
}

namespace {

// Every path below `dir`, relative to it.
std::set<std::string> paths_below(const std::string &dir, const std::string &prefix = "")
{
    std::set<std::string> paths;
    DIR *folder = opendir((dir + prefix).c_str());
    if (!folder)
        return paths;
    while (const dirent *entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = prefix + "/" + name;
        paths.insert(path);
        struct stat about;
        if (lstat((dir + path).c_str(), &about) == 0 && S_ISDIR(about.st_mode)) {
            const std::set<std::string> below = paths_below(dir, path);
            paths.insert(below.begin(), below.end());
        }
    }
    closedir(folder);
    return paths;
}

// ALSA's pulse plugin, in the machine's own architecture folder.
bool pulse_plugin_installed()
{
    glob_t found{};
    const bool there = glob("/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so", 0, nullptr, &found) == 0;
    globfree(&found);
    return there;
}

}

// ALSA's default device through PulseAudio's plugin, as a desktop sets it, with no server to
// reach, in the runtime folders that su, a bare session and a stale variable leave: the game
// plays silently with its one line, and leaves nothing in HOME or the temporary folder.
TEST(environment, a_sound_server_out_of_reach_leaves_nothing_behind)
{
    if (!pulse_plugin_installed())
        GTEST_SKIP() << "ALSA's pulse plugin (libasound2-plugins) is not installed";
    const std::string others = make_temp_dir("runtime-of-another");
    chmod(others.c_str(), 0700);
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), geteuid() == 0 ? 0 : -1);
    const std::string no_sound = "brikovane: no sound device (Can not open card/pcm device); playing without sound\n";
    struct ServerCase {
        const char *name;
        std::vector<std::string> env;
        std::string err;
        bool err_is_part;
        bool needs_root = false;   // only root can give a folder to another user
    };
    const ServerCase cases[] = {
        {"XDG_RUNTIME_DIR not set", {}, no_sound, false},
        {"XDG_RUNTIME_DIR missing", {"XDG_RUNTIME_DIR=" + others + "-gone/1000"}, no_sound, false},
        {"XDG_RUNTIME_DIR another user's", {"XDG_RUNTIME_DIR=" + others}, no_sound, false, true},
        // The client's own complaint, folded into the game's line.
        {"PULSE_RUNTIME_PATH that cannot be made", {"PULSE_RUNTIME_PATH=/proc/no-such-folder"},
         "(Failed to create secure directory (/proc/no-such-folder): No such file or directory; "
         "Can not open card/pcm device); playing without sound\n", true},
    };
    for (const ServerCase &c : cases) {
        if (c.needs_root && geteuid() != 0)
            continue;
        SCOPED_TRACE(c.name);
        const std::string tmp = make_temp_dir("tmpdir");
        Launch how;
        how.program = BUILD_DIR "/brikovane";
        how.sound_device = "{ type pulse }";
        how.env = c.env;
        how.env.push_back("TMPDIR=" + tmp);
        Game game = start_game(BUILD_DIR, how);
        EXPECT_NE(game.window, 0u) << stderr_of(game);
        EXPECT_TRUE(wait_until([&] { return shows_title(game); }, 30)) << stderr_of(game);
        kill(game.pid, SIGTERM);
        const Ending ending = wait_for_end(game, 30);
        EXPECT_TRUE(ending.ended && ending.exited && ending.status == 0) << ending.err;
        if (c.err_is_part) {
            EXPECT_NE(ending.err.find(c.err), std::string::npos) << ending.err;
            EXPECT_EQ(std::count(ending.err.begin(), ending.err.end(), '\n'), 1) << ending.err;
        } else {
            EXPECT_EQ(ending.err, c.err);
        }
        EXPECT_EQ(paths_below(game.home), (std::set<std::string>{"/.asoundrc", "/stderr.txt"}));
        EXPECT_EQ(paths_below(tmp), std::set<std::string>{});
        EXPECT_NE(access((others + "-gone").c_str(), F_OK), 0);
        finish_game(game);
        remove_temp_dir(tmp);
    }
    remove_temp_dir(others);
    std::filesystem::remove_all(others + "-gone");
}

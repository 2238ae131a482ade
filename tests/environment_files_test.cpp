// environment_files_test.cpp -- where the game finds its files, in the set-ups players bring: a
// program folder named in UTF-8 or deeper than 1023 bytes, a [sound] patches setting naming a
// missing file, a bare name, an object of a datafile or timidity's index, a small stack limit
// (hard, as ulimit -s sets it), no sound device, no /proc. Each plays with its music, or says in
// one line why not or which patches it leaves out; the instrument set is not even opened without
// a sound device.
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "datafile_bytes.h"
#include "e2e.h"

namespace {

// Whether a child can hide /proc in a mount namespace of its own, as the no-/proc test's starter
// does: root is needed, and a root that is a mount point (a chroot's, such as a package build's,
// cannot be made private).
bool can_hide_proc()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                      umount2("/proc", MNT_DETACH) == 0
                  ? 0
                  : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits for the title, presses the close button and expects the game to end with status 0.
Ending close_at_title(Game &game)
{
    const bool title = wait_until([&] { return shows_title(game); }, 30);
    EXPECT_TRUE(title) << "no title";
    if (title)
        press_close_button(game);
    const Ending result = wait_for_end(game, 20);
    finish_game(game);
    EXPECT_TRUE(result.ended && result.exited && result.status == 0) << result.status;
    return result;
}

// The game, its zumbla.dat and patches.dat in `folder`, made below `dir`.
std::string install_in(const std::string &dir, const std::string &folder)
{
    std::string path = dir;
    for (std::size_t at = 1; at <= folder.size(); at = folder.find('/', at) + 1) {
        const std::size_t end = folder.find('/', at);
        path = dir + "/" + folder.substr(0, end == std::string::npos ? folder.size() : end);
        mkdir(path.c_str(), 0755);
        if (end == std::string::npos)
            break;
    }
    copy_file(BUILD_DIR "/brikovane", path + "/brikovane", 0755);
    copy_file(BUILD_DIR "/zumbla.dat", path + "/zumbla.dat", 0644);
    copy_file(BUILD_DIR "/patches.dat", path + "/patches.dat", 0644);
    return path;
}

// A script beside the game that starts it after `setup`, keeping its process.
void write_starter(const std::string &path, const std::string &setup)
{
    const std::string text = "#!/bin/sh\n" + setup + "\n";
    FILE *out = std::fopen((path + "/start.sh").c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(text.c_str(), out);
    std::fclose(out);
    chmod((path + "/start.sh").c_str(), 0755);
}

}

TEST(environment_files, the_game_finds_its_files_or_says_why_not)
{
    const std::string deep = [] {
        std::string folder;
        while (folder.size() < 1100)
            folder += std::string(60, 'd') + "/";
        return folder + "game";
    }();
    // A text index in the home folder naming one of freepats' patches and one that is missing, and
    // a set of two patches in the game's folder with its index as the object "mine", the second
    // patch damaged.
    const std::string index = "1 /usr/share/midi/freepats/Tone_000/000_Acoustic_Grand_Piano.pat\n2 missing\n";
    const std::string left_out = " left out, its instrument stays silent\n";
    const std::string set = [] {
        const Bytes patch = read_bytes("/usr/share/midi/freepats/Tone_000/000_Acoustic_Grand_Piano.pat");
        const std::string text = "1 p\n2 q\n";
        const Bytes bytes = datafile_bytes({{kind("DATA"), Bytes(text.begin(), text.end()), "mine"},
                                            {kind("PAT "), patch, "p"},
                                            {kind("PAT "), Bytes(patch.begin(), patch.end() - 1), "q"}});
        return std::string(bytes.begin(), bytes.end());
    }();
    const struct {
        const char *what;
        std::string folder, setup, config;
        std::string line;   // what stderr says, "" for nothing; $HOME stands for the game's HOME
        bool patches_beside = true;
        std::vector<std::pair<std::string, std::string>> files = {};   // more files in HOME
    } CASES[] = {
        {"a program folder named in UTF-8", "jos\xc3\xa9/m\xc3\xbcnchen", "exec ./brikovane", "", ""},
        {"a program path of over 1100 bytes", deep, "exec ./brikovane", "", ""},
        {"[sound] patches naming a missing file", "game", "exec ./brikovane",
         "[sound]\npatches = /nowhere/patches.dat\n",
         "brikovane: no music (/nowhere/patches.dat, which allegro.cfg's [sound] patches names, cannot be read "
         "(No such file or directory)); playing without music\n"},
        {"[sound] patches naming a folder without instruments", "game", "exec ./brikovane",
         "[sound]\npatches = /\n",
         "brikovane: no music (no instrument set where allegro.cfg's [sound] patches names, /); playing without music\n"},
        // The library's start takes more than 20 KiB of stack, the synthesiser's about 270 KiB;
        // below 12 KiB no program here starts at all, the system's loader included.
        {"a stack limit of 256 KiB", "game", "ulimit -s 256 && exec ./brikovane", "", ""},
        {"a stack limit of 16 KiB", "game", "ulimit -s 16 && exec ./brikovane", "", ""},
        // A bare name is looked for where the library looks: beside the program first, where a
        // patches.dat with its index is taken before the home folder is looked at.
        {"[sound] patches naming a bare name, a patches.dat beside the program", "game", "exec ./brikovane",
         "[sound]\npatches = mine.cfg\n", "", true, {{"mine.cfg", index}}},
        {"[sound] patches naming a bare name found in the home folder", "game", "exec ./brikovane",
         "[sound]\npatches = mine.cfg\n",
         "brikovane: $HOME/mine.cfg: patch $HOME/missing.pat cannot be read (No such file or directory);" + left_out,
         false, {{"mine.cfg", index}}},
        {"[sound] patches naming ~/.minerc by mine.cfg", "game", "exec ./brikovane",
         "[sound]\npatches = mine.cfg\n",
         "brikovane: $HOME/.minerc: patch $HOME/missing.pat cannot be read (No such file or directory);" + left_out,
         false, {{".minerc", index}}},
        {"[sound] patches naming an object of a datafile", "game", "cp $HOME/set.dat . && exec ./brikovane",
         "[sound]\npatches = set.dat#mine\n", "brikovane: set.dat: object 2 (q) is a damaged patch;" + left_out, true,
         {{"set.dat", set}}},
        {"[sound] patches naming an object of a nested datafile", "game", "exec ./brikovane",
         "[sound]\npatches = set.dat#sub#mine\n",
         "brikovane: no music (allegro.cfg's [sound] patches names set.dat#sub#mine, inside a nested datafile, which "
         "the game does not read); playing without music\n"},
        {"[sound] patches naming timidity's index of freepats", "game", "exec ./brikovane",
         "[sound]\npatches = /etc/timidity/freepats.cfg\n", ""},
        // The system gives no path over 4,096 bytes: the game cannot know its folder, and says so
        // rather than look elsewhere for the patches.dat beside it. Made folder by folder.
        {"a program path of over 4,096 bytes", "game",
         "d=$(printf '%0250d' 0) && for i in $(seq 20); do mkdir $d && cd -P $d; done && "
         "cp \"$GAME\"/brikovane \"$GAME\"/zumbla.dat \"$GAME\"/patches.dat . && exec ./brikovane", "",
         "brikovane: no music (the program's folder is not known (/proc/self/exe: File name too long)); playing "
         "without music\n"},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's runtime says a line of its own when the system cannot give the
        // program's path: the game's one line is the normal build's to check.
        if (std::string(t.what) == "a program path of over 4,096 bytes")
            continue;
#endif
#if defined(TESTS_UNDER_EMULATOR)
        // qemu-user sizes the program's first stack from the limit itself: on s390x the
        // emulated game ended by SIGSEGV there, where it plays on amd64. The limit is the
        // native builds' to check.
        if (std::string(t.what) == "a stack limit of 16 KiB")
            continue;
#endif
        const std::string dir = make_temp_dir("environment");
        const std::string path = install_in(dir, t.folder);
        if (!t.patches_beside)
            unlink((path + "/patches.dat").c_str());
        std::string setup = t.setup;
        for (std::size_t at; (at = setup.find("$GAME")) != std::string::npos;)
            setup.replace(at, 5, path);
        write_starter(path, setup);
        Launch how;
        how.program = path + "/start.sh";
        if (!t.config.empty())
            how.home_files.push_back({"allegro.cfg", t.config});
        how.home_files.insert(how.home_files.end(), t.files.begin(), t.files.end());
        Game game = start_game(path, how);
        const Ending result = close_at_title(game);
        std::string line = t.line;
        for (std::size_t at; (at = line.find("$HOME")) != std::string::npos;)
            line.replace(at, 5, game.home);
        EXPECT_EQ(result.err, line);
        // A tree deeper than the system's paths: rm walks it folder by folder.
        EXPECT_EQ(std::system(("rm -rf '" + path + "'/0*").c_str()), 0);
        remove_temp_dir(dir);
    }
}

// Without a sound device the instrument set (5 MB) is never opened: the game learns first that
// there is nothing to play it on.
TEST(environment_files, no_sound_device_leaves_the_instruments_unread)
{
    const std::string dir = make_temp_dir("no-device");
    const std::string path = install_in(dir, "game");
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (path + "/patches.dat").c_str(), IN_OPEN), 0);
    Launch how;
    how.program = path + "/brikovane";
    how.sound = Sound::NO_DEVICE;
    Game game = start_game(path, how);
    const Ending result = close_at_title(game);
    EXPECT_EQ(result.err.rfind("brikovane: no sound device (", 0), 0u) << result.err;
    EXPECT_EQ(count_lines(result.err), 1) << result.err;
    char event[4096];
    EXPECT_LE(read(watch, event, sizeof event), 0) << "patches.dat was opened";
    close(watch);
    remove_temp_dir(dir);
}

// Without /proc the library could not be handed the game's copy of zumbla.dat: one line naming
// /proc, before any window, status 1. Needs a mount namespace of its own, so root.
TEST(environment_files, no_proc_is_said_in_one_line_before_the_window)
{
    if (!can_hide_proc())
        GTEST_SKIP() << "no mount namespace of a test's own here (needs root, and a root that is a mount point)";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own runtime needs /proc, and says so on stderr";
#endif
    const std::string dir = make_temp_dir("no-proc");
    const std::string path = install_in(dir, "game");
    write_starter(path, "exec unshare -m sh -c 'umount -l /proc && exec ./brikovane'");
    Launch how;
    how.program = path + "/start.sh";
    const Ending result = run_without_display(path, how);
    EXPECT_TRUE(result.ended && result.exited) << "still running or killed by signal " << result.status;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(count_lines(result.err), 1) << result.err;
    EXPECT_EQ(result.err.rfind("brikovane: zumbla.dat: cannot hand the library its copy: /proc is not mounted (", 0), 0u)
        << result.err;
    remove_temp_dir(dir);
}

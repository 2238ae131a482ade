// startup_test.cpp -- the built program as a desktop treats it: refused files and a missing
// display give one clear line and status 1; it starts every time on a server it has to
// itself; signals end it as the close button does, at any moment; a dying X server ends it
// with one line and status 1; broken instruments or a failing sound device cost one line.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "datafile_bytes.h"
#include "e2e.h"
#include "test_seed.h"

namespace {

constexpr int CLOSING_SIGNALS[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP};

// A fresh folder with a copy of the built zumbla.dat, for the game to start in.
std::string folder_with_datafile()
{
    const std::string dir = make_temp_dir("startup");
    copy_file(BUILD_DIR "/zumbla.dat", dir + "/zumbla.dat", 0644);
    return dir;
}

// The built game, which finds its instruments beside itself, started in `dir`: sound to a
// file, on the test display unless `server` is given. `window`: whether to wait for its window.
Launch built_game(const XServer *server = nullptr, bool window = true)
{
    Launch how;
    how.program = BUILD_DIR "/brikovane";
    how.server = server;
    how.wait_for_window = window;
    return how;
}

// The built game started from a fresh folder on `server`, brought to its title and closed by its
// close button: whether the title showed, and in `ending` how the game ended.
bool closed_at_the_title(const XServer &server, Ending &ending)
{
    const std::string dir = folder_with_datafile();
    Game game = start_game(dir, built_game(&server));
    const bool title = wait_until([&] { return shows_title(game); }, 30);
    if (title)
        press_close_button(game);
    ending = wait_for_end(game, title ? 20 : 1);
    finish_game(game);
    remove_temp_dir(dir);
    return title;
}

}

TEST(startup, refuses_what_it_cannot_run_with)
{
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    ASSERT_FALSE(built.empty());
    Bytes truncated(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(built.size() / 2));
    Bytes short_count = built;
    short_count[11] = 24;   // the object count, big-endian, in bytes 8 to 11
    auto objects = valid_objects();
    objects[MUSIC_GAMEOVER] = bitmap_object(20, 20);
    const Bytes wrong_kind = datafile_bytes(objects);

    // The file is checked before anything else: its cases need no display. In place of the
    // file: a folder, a FIFO that no one writes to (reading it would wait for ever), a link to
    // the endless /dev/zero, a file larger than the game takes.
    enum Other { NONE, FOLDER, FIFO, ZERO_LINK, HUGE_FILE };
    const std::string not_regular = "brikovane: zumbla.dat: cannot be read (not a regular file)\n";
    struct Case { const char *what; const Bytes *file; Other other; std::string message; };
    const Case cases[] = {
        {"missing", nullptr, NONE, "brikovane: zumbla.dat: cannot be read (No such file or directory)\n"},
        {"a folder", nullptr, FOLDER, not_regular},
        {"a FIFO", nullptr, FIFO, not_regular},
        {"a link to /dev/zero", nullptr, ZERO_LINK, not_regular},
        {"over 64 MiB", nullptr, HUGE_FILE, "brikovane: zumbla.dat: cannot be read (larger than 64 MiB)\n"},
        {"truncated", &truncated, NONE, "is cut short: the file is truncated\n"},
        {"24 objects", &short_count, NONE,
         "brikovane: zumbla.dat: object 24 (NEXT_L) is missing: the file holds 24 objects\n"},
        {"a wrong kind", &wrong_kind, NONE,
         "brikovane: zumbla.dat: object 13 (MUSIC_GAMEOVER) should be MIDI music, found a bitmap\n"},
        {"no display", &built, NONE, "brikovane: cannot open the X display (DISPLAY is not set)\n"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        const std::string dir = make_temp_dir("refused");
        const std::string path = dir + "/zumbla.dat";
        if (t.file)
            write_bytes(path, *t.file);
        int made = 0;
        if (t.other == FOLDER)
            made = mkdir(path.c_str(), 0755);
        if (t.other == FIFO)
            made = mkfifo(path.c_str(), 0644);
        if (t.other == ZERO_LINK)
            made = symlink("/dev/zero", path.c_str());
        if (t.other == HUGE_FILE) {   // sparse: takes no room on the disk
            write_bytes(path, built);
            made = truncate(path.c_str(), 65 << 20);
        }
        ASSERT_EQ(made, 0);
        const Ending result = run_without_display(dir, built_game());
        EXPECT_TRUE(result.ended && result.exited) << "still running or killed by signal " << result.status;
        EXPECT_EQ(result.status, 1);
        // One line, and it is the message.
        EXPECT_EQ(count_lines(result.err), 1) << result.err;
        EXPECT_NE(result.err.find(t.message), std::string::npos) << result.err;
        remove_temp_dir(dir);
    }
}

// Each start on a fresh server, where the game is the first and only client, as in a session
// that starts the game alone: the server resets when its last client leaves, and the game's
// own connections must not leave it alone while the library connects.
TEST(startup, starts_every_time_on_a_server_of_its_own)
{
    constexpr int STARTS = 100;
    int failed = 0;
    for (int start = 0; start < STARTS && failed < 3; start++) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        XServer server;
        ASSERT_EQ(start_x_server(server), "");
        Ending result;
        const bool title = closed_at_the_title(server, result);
        stop_x_server(server);
        EXPECT_TRUE(title) << "no title; stderr: " << result.err;
        EXPECT_TRUE(result.ended && result.exited && result.status == 0)
            << "ended " << result.ended << ", exited " << result.exited << ", status " << result.status << "; "
            << result.err;
        EXPECT_EQ(result.err, "");
        failed += !title || !result.ended || !result.exited || result.status != 0;
    }
}

// SIGTERM, SIGINT, SIGQUIT and SIGHUP in turn, at random moments from the game's first
// instruction to well into the title screen, and in play: the game ends at once with
// status 0, as by the close button, never hanging or aborting. (Before its first instruction,
// while the system still loads the program, the default action of the signal applies.)
TEST(startup, closing_signals_end_it_at_any_moment)
{
    // On the test display, which the test holds throughout, so the server never resets between
    // games.
    const std::string dir = folder_with_datafile();
    std::mt19937 chance(test_seed("closing signals", std::random_device{}()));
    double slowest = 0;
    for (int run = 0; run < 40; run++) {
        const bool in_play = run % 4 == 3;
        // Every signal comes both at start-up and in play.
        const int signal_number = CLOSING_SIGNALS[run % 5 % 4];
        const int delay_ms = std::uniform_int_distribution<int>(0, in_play ? 2000 : 800)(chance);
        SCOPED_TRACE(testing::Message() << "run " << run << ", signal " << signal_number
                                        << (in_play ? ", in play" : ", at start-up") << ", " << delay_ms << " ms");
        Game game = start_game(dir, built_game(nullptr, false));
        // The moments count from the handlers, the game's first instruction: looked for every
        // millisecond, asleep between looks, so the game starting beside the test on a machine of
        // two cores keeps the processor.
        const auto started = std::chrono::steady_clock::now();
        while (!catches_signal(game.pid, SIGTERM) && std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // An emulator (qemu-user, running another architecture's build) catches every fatal
        // signal itself from its own first instruction, so there the kernel's record tells
        // nothing of the game's handlers; SIGUSR2, which the game leaves alone, shows it. There
        // the moments count from the window, which the game opens after its handlers are set.
        if (!in_play && catches_signal(game.pid, SIGUSR2)) {
#if defined(__i386__)
            // Debian's qemu-i386 (7.2) lets pthread_join return while the thread still runs
            // once the main thread has taken a signal (a ten-line C program shows it; amd64 and
            // the same program natively do not), and the library's shutdown joins its timer
            // thread: there an ending says nothing of the game.
            finish_game(game);
            GTEST_SKIP() << "i386 under qemu-user, whose pthread_join fails after a signal";
#endif
            ASSERT_TRUE(find_window(game)) << stderr_of(game);
        }
        if (in_play) {
            ASSERT_TRUE(find_window(game)) << stderr_of(game);
            ASSERT_NO_FATAL_FAILURE(start_playing(game));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(game.pid, signal_number);
        const auto sent = std::chrono::steady_clock::now();
        // The game ends at once (BENCHMARKS.md has how fast); the limit only guards against a
        // hang, so it is generous enough for a machine busy with other work.
        const Ending result = wait_for_end(game, 10);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        slowest = std::max(slowest, took);
        finish_game(game);
        EXPECT_TRUE(result.ended) << "still running " << took << " s after the signal; " << result.err;
        if (result.ended) {
            EXPECT_TRUE(result.exited) << "killed by signal " << result.status << "; " << result.err;
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err, "");
        }
    }
    std::printf("closing signals: the slowest end took %.3f s\n", slowest);
    RecordProperty("slowest_close_ms", static_cast<int>(slowest * 1000));
    remove_temp_dir(dir);
}

// The X server killed under the game, on the title and in play: one line, status 1, at once.
TEST(startup, a_lost_x_server_ends_it_with_one_line)
{
    for (const bool in_play : {false, true}) {
        SCOPED_TRACE(in_play ? "in play" : "on the title");
        XServer server;
        ASSERT_EQ(start_x_server(server), "");
        const std::string dir = folder_with_datafile();
        Game game = start_game(dir, built_game(&server));
        ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 30)) << stderr_of(game);
        if (in_play) {
            ASSERT_NO_FATAL_FAILURE(start_playing(game));
        }
        let_go_of_display(game);
        stop_x_server(server, true);
        // A guard against a hang only: the game ends at once.
        const Ending result = wait_for_end(game, 10);
        finish_game(game);
        EXPECT_TRUE(result.ended) << "still running 10 s after the server died";
        if (result.ended) {
            EXPECT_TRUE(result.exited) << "killed by signal " << result.status << "; " << result.err;
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "brikovane: the connection to the X display was lost\n");
        }
        remove_temp_dir(dir);
    }
}

// The synthesiser's instruments, found beside the program, missing or broken: one line, and the
// game goes on to its title with sound effects.
TEST(startup, broken_instruments_cost_the_music_only)
{
    const Bytes patches = read_bytes(BUILD_DIR "/patches.dat");
    ASSERT_GT(patches.size(), 1000u);
    const Bytes cut(patches.begin(), patches.begin() + static_cast<std::ptrdiff_t>(patches.size() / 3));
    const Bytes empty;
    Bytes random(4096);
    std::mt19937 noise(7);
    for (unsigned char &b : random)
        b = static_cast<unsigned char>(noise());
    struct Case { const char *what; const Bytes *file; bool fifo; std::string reason; };
    const Case cases[] = {
        {"missing", nullptr, false, "no patches.dat found"},
        {"empty", &empty, false, "patches.dat: is not a datafile (too short)"},
        {"cut", &cut, false, "is cut short: the file is truncated"},
        {"random", &random, false, "patches.dat: is not a datafile"},
        {"a FIFO", nullptr, true, "patches.dat: cannot be read (not a regular file)"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        const std::string dir = folder_with_datafile();
        copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
        if (t.file)
            write_bytes(dir + "/patches.dat", *t.file);
        if (t.fifo)
            mkfifo((dir + "/patches.dat").c_str(), 0644);
        Game game = start_game(dir);
        const bool title = wait_until([&] { return shows_title(game); }, 30);
        EXPECT_TRUE(title) << "no title";
        if (title)
            press_close_button(game);
        const Ending result = wait_for_end(game, title ? 20 : 1);
        finish_game(game);
        EXPECT_TRUE(result.ended && result.exited);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(count_lines(result.err), 1) << result.err;
        EXPECT_NE(result.err.find("brikovane: no music ("), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(t.reason + "); playing without music\n"), std::string::npos) << result.err;
        remove_temp_dir(dir);
    }
}

// No sound device, and a device whose every write fails: one line each, with the reason of
// what failed, however long the game runs.
TEST(startup, sound_trouble_is_told_in_one_line)
{
    struct Case { const char *what; Sound sound; std::string device, line; };
    const Case cases[] = {
        {"no device", Sound::NO_DEVICE, "",
         "brikovane: no sound device (Can not open card/pcm device); playing without sound\n"},
        {"writes fail", Sound::TO_FILE,
         "{ type plug; slave { format S16_LE; pcm { type file; slave.pcm \"null\"; file \"/dev/full\"; "
         "format \"raw\" } } }",
         "brikovane: the sound device failed (Input/output error); playing on\n"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        const std::string dir = folder_with_datafile();
        Launch how = built_game();
        how.sound = t.sound;
        how.sound_device = t.device;
        Game game = start_game(dir, how);
        // Into a game and out again with the close button: a failing device has failed many
        // times by then.
        ASSERT_NO_FATAL_FAILURE(start_playing(game));
        press_close_button(game);
        const Ending result = wait_for_end(game, 20);
        finish_game(game);
        EXPECT_TRUE(result.ended && result.exited);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, t.line);
        remove_temp_dir(dir);
    }
}

// The library's own settings file in HOME claiming a mouse with no buttons: the game would
// have to refuse to start, as the title screen could never be left by a click, so the setting
// is not believed and the game plays.
TEST(startup, a_setting_of_no_mouse_buttons_is_not_believed)
{
    const std::string dir = folder_with_datafile();
    Launch how = built_game();
    how.home_files = {{"allegro.cfg", "[mouse]\nnum_buttons = 0\n"}};
    Game game = start_game(dir, how);
    EXPECT_TRUE(wait_until([&] { return shows_title(game); }, 30)) << stderr_of(game);
    ASSERT_NO_FATAL_FAILURE(exit_from_title(game));
    const std::string err = stderr_of(game);
    finish_game(game);
    EXPECT_EQ(err, "");
    remove_temp_dir(dir);
}

namespace {

// A server that takes connections and never says a word: a wedged X server, an ssh forward
// whose far end hangs. It listens where the X libraries look first for display `number` on
// this machine, the abstract socket /tmp/.X11-unix/X<number>: no file to make, and no network
// beyond the loopback needed (a package build may have none, and the libraries then refuse to
// look up even 127.0.0.1). The test accepts nothing; the kernel completes the connections itself.
struct SilentServer {
    int fd = -1;
    std::string display;   // ":N"
};

SilentServer listen_silently()
{
    SilentServer server;
    for (int number = 100; number < 200 && server.fd < 0; number++) {
        server.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        // An abstract name begins with a zero byte and is as long as the length given says.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(server.fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && listen(server.fd, 8) == 0) {
            server.display = ":" + std::to_string(number);
        } else {
            close(server.fd);
            server.fd = -1;
        }
    }
    return server;
}

// Whether a client has connected to the silent server (the connection waits in its backlog).
bool someone_connected(const SilentServer &server)
{
    pollfd ready = {server.fd, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
}

// As a server resetting itself after its last client left: the first connection `front` takes is
// hung up on at once, without a word; every later one is passed on to the server listening at
// `real`, both ways, until `stop`.
void relay_after_one_hang_up(int front, const std::string &real, const std::atomic<bool> &stop)
{
    struct Pair { int client, server; bool closed = false; };
    std::vector<Pair> pairs;
    bool hung_up = false;
    while (!stop) {
        std::vector<pollfd> ready = {{front, POLLIN, 0}};
        for (const Pair &pair : pairs) {
            ready.push_back({pair.client, POLLIN, 0});
            ready.push_back({pair.server, POLLIN, 0});
        }
        if (poll(ready.data(), ready.size(), 100) <= 0)
            continue;
        for (std::size_t n = 0; n < pairs.size(); n++) {
            for (int side = 0; side < 2; side++) {
                if (!(ready[1 + 2 * n + side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char piece[65536];
                const ssize_t got = read(ready[1 + 2 * n + side].fd, piece, sizeof piece);
                const int to = side == 0 ? pairs[n].server : pairs[n].client;
                ssize_t sent = 0;
                while (got > 0 && sent < got) {
                    const ssize_t more = write(to, piece + sent, static_cast<std::size_t>(got - sent));
                    if (more <= 0)
                        break;
                    sent += more;
                }
                if (got <= 0 || sent < got)
                    pairs[n].closed = true;
            }
        }
        for (Pair &pair : pairs) {
            if (pair.closed) {
                close(pair.client);
                close(pair.server);
            }
        }
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const Pair &pair) { return pair.closed; }),
                    pairs.end());
        if (ready[0].revents & POLLIN) {
            const int client = accept4(front, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            if (!hung_up) {
                hung_up = true;
                close(client);
                continue;
            }
            const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, real.c_str(), sizeof address.sun_path - 1);
            if (connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                pairs.push_back({client, server});
            } else {
                close(client);
                close(server);
            }
        }
    }
    for (const Pair &pair : pairs) {
        close(pair.client);
        close(pair.server);
    }
}

bool waits_for_a_fifo_writer(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    bool waits = false;
    if (DIR *dir = opendir(tasks.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            std::ifstream wchan(tasks + "/" + entry->d_name + "/wchan");
            std::string where;
            std::getline(wchan, where);
            waits = waits || where == "wait_for_partner";
        }
        closedir(dir);
    }
    return waits;
}

// An X authority file of one MIT-MAGIC-COOKIE-1 for any host and display `number`, in the
// format Xlib and the server read: family, address, display number, name and data, each a
// 16-bit big-endian length and its bytes.
std::string cookie_file(const std::string &path, const std::string &number, unsigned char fill)
{
    std::string bytes;
    auto field = [&](const std::string &text) {
        bytes += static_cast<char>(text.size() >> 8);
        bytes += static_cast<char>(text.size() & 0xff);
        bytes += text;
    };
    bytes += "\xff\xff";   // FamilyWild
    field("");
    field(number);
    field("MIT-MAGIC-COOKIE-1");
    field(std::string(16, static_cast<char>(fill)));
    write_bytes(path, Bytes(bytes.begin(), bytes.end()));
    return path;
}

}

// A server that hangs up on the game's first connection without a word, as a plain server does
// while it resets itself after its last client left (the game started just as the session's
// last program ended): the game connects again and plays.
TEST(startup, a_display_that_hangs_up_while_it_resets_is_tried_again)
{
    XServer real;
    ASSERT_EQ(start_x_server(real), "");
    const SilentServer front = listen_silently();
    ASSERT_GE(front.fd, 0);
    std::atomic<bool> stop{false};
    std::thread relay(relay_after_one_hang_up, front.fd, "/tmp/.X11-unix/X" + real.display.substr(1), std::cref(stop));
    XServer through = real;
    through.display = front.display;
    Ending result;
    const bool title = closed_at_the_title(through, result);
    stop = true;
    relay.join();
    close(front.fd);
    stop_x_server(real);
    EXPECT_TRUE(title) << "no title; stderr: " << result.err;
    EXPECT_TRUE(result.ended && result.exited && result.status == 0) << result.err;
    EXPECT_EQ(result.err, "");
}

// A server that refuses the game, and one that never answers: exactly one line, the game's,
// with the server's reason in it and nothing of the X libraries' own.
TEST(startup, a_display_that_refuses_or_never_answers_is_one_line)
{
    const std::string dir = folder_with_datafile();
    XServer guarded;
    guarded.options = {"-auth", cookie_file(dir + "/server.auth", "", 0x5a)};
    ASSERT_EQ(start_x_server(guarded), "");
    const std::string number = guarded.display.substr(1);
    const std::string wrong = cookie_file(dir + "/wrong.auth", number, 0x11);
    XServer crowded;
    crowded.options = {"-maxclients", "64"};
    ASSERT_EQ(start_x_server(crowded), "");
    // Connections of the test's own until the server takes no more.
    std::vector<Display *> crowd;
    while (Display *one = crowd.size() < 200 ? XOpenDisplay(crowded.display.c_str()) : nullptr)
        crowd.push_back(one);
    const SilentServer silent = listen_silently();
    ASSERT_GE(silent.fd, 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.auth").c_str(), 0644), 0);

    struct Case { const char *what; std::string display, xauthority, line; };
    const Case cases[] = {
        {"no cookie", guarded.display, dir + "/none.auth",
         "brikovane: cannot open the X display " + guarded.display +
             " (Authorization required, but no authorization protocol specified)\n"},
        {"a wrong cookie", guarded.display, wrong,
         "brikovane: cannot open the X display " + guarded.display + " (Invalid MIT-MAGIC-COOKIE-1 key)\n"},
        {"an authority file that is a FIFO", guarded.display, dir + "/fifo.auth",
         "brikovane: cannot open the X display " + guarded.display + " (its authority file, " + dir +
             "/fifo.auth, is not a regular file)\n"},
        {"no room for a client", crowded.display, "",
         "brikovane: cannot open the X display " + crowded.display + " (Maximum number of clients reached)\n"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        Launch how = built_game(nullptr, false);
        how.display = false;
        how.env = {"DISPLAY=" + t.display, "XAUTHORITY=" + t.xauthority};
        Game game = start_game(dir, how);
        const Ending result = wait_for_end(game, 30);
        finish_game(game);
        EXPECT_TRUE(result.ended && result.exited) << result.err;
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, t.line);
    }

    // Never answering: refused after its few seconds, or ended at once by a closing signal.
    for (const bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "signalled while it waits" : "left to wait");
        Launch how = built_game(nullptr, false);
        how.display = false;
        how.env = {"DISPLAY=" + silent.display};
        Game game = start_game(dir, how);
        ASSERT_TRUE(wait_until([&] { return someone_connected(silent); }, 30));
        if (signalled)
            kill(game.pid, SIGTERM);
        // Two seconds after the signal are promised; the deadline only guards against a hang.
        const Ending result = wait_for_end(game, 30);
        finish_game(game);
        EXPECT_TRUE(result.ended && result.exited) << result.err;
        EXPECT_EQ(result.status, signalled ? 0 : 1);
        EXPECT_EQ(result.err, signalled ? "" : "brikovane: the X display " + silent.display +
                                                   " does not answer (no reply in 10 s)\n");
        // The waiting connection is let go, for the next game to be seen.
        const int waiting = accept(silent.fd, nullptr, nullptr);
        if (waiting >= 0)
            close(waiting);
    }
    close(silent.fd);
    for (Display *one : crowd)
        XCloseDisplay(one);
    stop_x_server(crowded);
    stop_x_server(guarded);
    remove_temp_dir(dir);
}

// A library that waits for ever while the game starts, here ALSA on a FIFO that its settings
// include and that nobody writes, with the window already open and black: each closing signal,
// and the window's close button, end the game at once, status 0, no line.
TEST(startup, closing_signals_end_it_while_a_library_waits)
{
    const std::string dir = folder_with_datafile();
    const std::string fifo = dir + "/never-written.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    constexpr int CLOSE_BUTTON = 0;
    for (const int closing : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, CLOSE_BUTTON}) {
        SCOPED_TRACE(closing == CLOSE_BUTTON ? "the close button" : "a signal");
        SCOPED_TRACE(closing);
        Launch how = built_game();
        how.sound_device = "{ type null }\n<" + fifo + ">";
        Game game = start_game(dir, how);
        ASSERT_NE(game.window, 0u) << stderr_of(game);
        // Waiting in open() of the FIFO for a writer (the kernel's wait channel says so).
        ASSERT_TRUE(wait_until([&] { return !is_running(game) || waits_for_a_fifo_writer(game.pid); }, 30));
        ASSERT_TRUE(is_running(game)) << stderr_of(game);
        if (closing == CLOSE_BUTTON)
            press_close_button(game);
        else
            kill(game.pid, closing);
        const auto sent = std::chrono::steady_clock::now();
        const Ending result = wait_for_end(game, 10);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        finish_game(game);
        EXPECT_TRUE(result.ended && result.exited) << result.err;
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        std::printf("closing %d in a waiting library: ended after %.3f s\n", closing, took);
    }
    remove_temp_dir(dir);
}

// input.cpp -- xdotool's mouse and keys, the close button, and the player's flows through the
// title, the game and the game-over screen.
#include <gtest/gtest.h>

#include "input.h"

#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pictures.h"
#include "polling.h"
#include "resources/resources.h"

// xdotool on the test display, or on the game's server when it has one of its own.
static void xdotool(const std::vector<std::string> &args, const Game *game = nullptr)
{
    const std::string display = game && game->server ? game->server->display : test_display();
    std::vector<char *> argv = {const_cast<char *>("xdotool")};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        execvp("xdotool", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        ADD_FAILURE() << "xdotool could not be started (is the package xdotool installed?)";
}

bool move_pointer(const Game &game, int x, int y)
{
    return wait_until([&] {
        int at_x, at_y;
        x_pointer(game, at_x, at_y);
        if (at_x == x && at_y == y)
            return true;
        xdotool({"mousemove", "--window", std::to_string(game.window), std::to_string(x), std::to_string(y)}, &game);
        return false;
    }, 10);
}

bool click_until(const Game &game, int x, int y, const std::function<bool()> &done, int button, double seconds)
{
    if (!move_pointer(game, x, y)) {
        ADD_FAILURE() << "the pointer did not get to " << x << "," << y << "; " << keep_shot(game, "pointer");
        return false;
    }
    const std::string b = std::to_string(button);
    xdotool({"mousedown", b}, &game);
    const bool shown = wait_until(done, seconds);
    xdotool({"mouseup", b}, &game);
    return shown;
}

// The pixels of the window's top left 8 by 8 pixels, as the X server holds them.
static std::vector<unsigned long> corner_of(const Game &game)
{
    std::vector<unsigned long> pixels;
    XImage *image = XGetImage(game.display, game.window, 0, 0, 8, 8, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

// Whether the game has taken every event the X server sent it so far. The library takes a
// window's events in order on a thread of its own and repaints an exposed part from its own copy
// of the screen: so the corner is inverted from the test's connection, then exposed, and once it
// shows as before, the events sent ahead of the exposure have been taken.
static bool took_earlier_events(const Game &game, double seconds)
{
    const std::vector<unsigned long> before = corner_of(game);
    GC gc = XCreateGC(game.display, game.window, 0, nullptr);
    XSetFunction(game.display, gc, GXinvert);
    XFillRectangle(game.display, game.window, gc, 0, 0, 8, 8);
    XFreeGC(game.display, gc);
    XClearArea(game.display, game.window, 0, 0, 8, 8, True);
    XFlush(game.display);
    return !before.empty() && wait_until([&] { return corner_of(game) == before; }, seconds);
}

// The processor time the game's main thread has had, in nanoseconds (the kernel's schedstat).
static long long main_thread_time(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    long long nanoseconds = -1;
    in >> nanoseconds;
    return nanoseconds;
}

void hold_click(const Game &game, int x, int y, int button)
{
    if (!move_pointer(game, x, y))
        ADD_FAILURE() << "the pointer did not get to " << x << "," << y << "; " << keep_shot(game, "pointer");
    const std::string b = std::to_string(button);
    xdotool({"mousedown", b}, &game);
    // xdotool has ended, so the server has sent the press: once the library has taken it, the
    // button reads down; the title and game-over screens poll it without pause, so once the main
    // thread has run again, it has seen the button down.
    EXPECT_TRUE(took_earlier_events(game, 10)) << "the game took no events for 10 s; " << keep_shot(game, "events");
    const long long ran = main_thread_time(game.pid);
    EXPECT_TRUE(wait_until([&] { return main_thread_time(game.pid) > ran; }, 10))
        << "the game's main thread did not run for 10 s";
    xdotool({"mouseup", b}, &game);
}

void key_down(const char *key)
{
    xdotool({"keydown", key});
}

void key_up(const char *key)
{
    xdotool({"keyup", key});
}

void press_close_button(const Game &game)
{
    if (!game.display || !game.window)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = game.window;
    event.xclient.message_type = XInternAtom(game.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(game.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(game.display, game.window, False, NoEventMask, &event);
    XFlush(game.display);
}

void start_playing(Game &game)
{
    ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 20)) << keep_shot(game, "title");
    ASSERT_TRUE(click_until(game, mid_x(PLAY_ZONE), mid_y(PLAY_ZONE), [&] { return !shows_picture(game, TITLE_BMP); }))
        << "the title stays after a click on Play; " << keep_shot(game, "play");
    ASSERT_TRUE(move_pointer(game, PARK_X, PARK_Y)) << keep_shot(game, "pointer");
    ASSERT_TRUE(wait_until([&] { return shows_side_panel(game); }, 20)) << keep_shot(game, "side-panel");
}

void exit_from_title(Game &game)
{
    ASSERT_TRUE(wait_until([&] { return shows_picture(game, TITLE_BMP); }, 20)) << keep_shot(game, "title");
    EXPECT_TRUE(click_until(game, mid_x(EXIT_ZONE), mid_y(EXIT_ZONE), [&] { return !is_running(game); })) << "Exit did not end the game";
    int status = -1;
    EXPECT_TRUE(wait_for_exit(game, status)) << "still running or killed by signal " << status;
    EXPECT_EQ(status, 0);
}

void escape_to_title(const Game &game)
{
    key_down("Escape");
    const bool back = wait_until([&] { return shows_title(game); }, 30);
    key_up("Escape");
    ASSERT_TRUE(back) << "Escape did not end the game; " << keep_shot(game, "escape");
}

void reach_game_over(const Game &game)
{
    ASSERT_TRUE(wait_until([&] { return shows_picture(game, GAMEOVER_BMP); }, 150)) << keep_shot(game, "game-over");
}

void continue_to_title(const Game &game)
{
    ASSERT_TRUE(click_until(game, mid_x(CONTINUE_ZONE), mid_y(CONTINUE_ZONE), [&] { return shows_title(game); }))
        << "Continue did not lead to the title; " << keep_shot(game, "continue");
}

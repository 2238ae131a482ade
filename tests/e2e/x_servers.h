// x_servers.h -- private X servers for the tests of the built program: the test process's own,
// where games start unless a test names another, and any a test starts for one game.
#pragma once

#include <gtest/gtest.h>   // first: before Xlib's macros

#include <sys/types.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

// A plain X server of a test's own, as a desktop session starts one: it resets itself whenever
// its last client leaves, and it has no client until someone connects.
struct XServer {
    pid_t pid = -1;
    std::string display;   // ":N"
    int listening = 0;     // sockets it listens on, before any client comes
    std::vector<std::string> options;   // more of Xvfb's options, such as -auth FILE
};
// "" or what went wrong.
std::string start_x_server(XServer &server);
// Ends the server; `crash` kills it at once, as a crash would.
void stop_x_server(XServer &server, bool crash = false);
// Connections the server holds now, read from its open descriptors without connecting.
int x_clients(const XServer &server);

// The test process's own private server, where games start unless a test names another, and
// the test's connection to it, held throughout: no other test's window covers the game or takes
// its input. DISPLAY names it for xdotool. Both return "" or what went wrong; the pictures are
// those of the built zumbla.dat, read against the screen.
extern Display *x_display;
std::string open_test_display();
void close_test_display();
std::string check_pictures();

// The test display's name (":N"), where xdotool acts unless a game has a server of its own.
const std::string &test_display();

// A connection of the test's to `display`, which the games and xdotool do not inherit; X errors
// on windows that went away meanwhile are ignored.
Display *connect_to(const std::string &display);

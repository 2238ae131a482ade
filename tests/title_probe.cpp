// title_probe.cpp -- waits until a window shows the title picture of a given zumbla.dat, for
// scripts that start the game where a test cannot reach it as a child process (in another
// root, through a launcher).
// Usage: title_probe DATAFILE WINDOW_ID [SECONDS]   (DISPLAY names the server)
// Exit status 0 once every pixel of the window matches the picture at 15-bit colour (the
// pointer is the window system's, in no screenshot); 1 if that has not happened within SECONDS
// (30 by default; 0 looks once) or the window went away; 2 when the call is wrong.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <thread>
#include <vector>

#include "resources/resources.h"
#include "screen_pixels.h"

static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

// Pixels that differ from the title; -1 when the window cannot be read.
static long mismatches(Display *display, Window window, const Picture &title)
{
    const std::vector<std::uint32_t> seen = window_pixels(display, window);
    if (seen.empty())
        return -1;
    long count = 0;
    for (std::size_t k = 0; k < seen.size(); k++)
        count += !same_colour(seen[k], title.pixels[k]);
    return count;
}

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: title_probe DATAFILE WINDOW_ID [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 4 ? std::atof(argv[3]) : 30;
    const std::vector<Picture> pictures = read_pictures(argv[1]);
    if (pictures.empty() || pictures[TITLE_BMP].w != WINDOW_W || pictures[TITLE_BMP].h != WINDOW_H) {
        std::fprintf(stderr, "title_probe: %s has no title picture to compare with\n", argv[1]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "title_probe: cannot open the X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    const Picture &title = pictures[TITLE_BMP];
    const Window window = Window(std::strtoul(argv[2], nullptr, 0));

    const auto start = std::chrono::steady_clock::now();
    long last = -1;
    for (;;) {
        last = mismatches(display, window, title);
        if (last == 0)
            return 0;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (seconds == 0)
        return 1;
    if (last < 0)
        std::fprintf(stderr, "title_probe: window %s cannot be read\n", argv[2]);
    else
        std::fprintf(stderr, "title_probe: %ld pixels of the window differ from the title picture\n", last);
    return 1;
}

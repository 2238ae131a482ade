// title_probe.cpp -- waits until a window shows the title picture of a given zumbla.dat, for
// scripts that start the game where a test cannot reach it as a child process (in another
// root, through a launcher).
// Usage: title_probe DATAFILE WINDOW_ID [SECONDS]   (DISPLAY names the server)
// Exit status 0 once every pixel of the window matches the picture at 15-bit colour, leaving
// out the pointer's box where the title screen puts it and where the X pointer is; 1 if that
// has not happened within SECONDS (30 by default; 0 looks once) or the window went away; 2 when
// the call is wrong.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <thread>
#include <vector>

#include "resources/resources.h"
#include "screen_pixels.h"

struct Box { int x, y, w, h; };

static bool in_box(const Box &b, int x, int y)
{
    return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
}

static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

// Pixels that differ from the title outside `skip`; -1 when the window cannot be read.
static long mismatches(Display *display, Window window, const Picture &title, const std::vector<Box> &skip)
{
    const std::vector<std::uint32_t> seen = window_pixels(display, window);
    if (seen.empty())
        return -1;
    long count = 0;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            bool skipped = false;
            for (const Box &b : skip)
                skipped = skipped || in_box(b, x, y);
            if (!skipped && !same_colour(seen[y * SCREEN_WIDTH + x], title.pixels[y * SCREEN_WIDTH + x]))
                count++;
        }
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
    if (pictures.empty() || pictures[TITLE_BMP].w != SCREEN_WIDTH || pictures[TITLE_BMP].h != SCREEN_HEIGHT ||
        pictures[MOUSE_BMP].pixels.empty()) {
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
    const int pointer_w = pictures[MOUSE_BMP].w, pointer_h = pictures[MOUSE_BMP].h;
    const Window window = Window(std::strtoul(argv[2], nullptr, 0));

    const auto start = std::chrono::steady_clock::now();
    long last = -1;
    for (;;) {
        // The pointer's sprite has its hot spot at its pixel (1, 1).
        std::vector<Box> skip = {{SCREEN_WIDTH / 2 - 1, SCREEN_HEIGHT / 2 - 1, pointer_w, pointer_h}};
        Window root, child;
        int root_x, root_y, x, y;
        unsigned mask;
        if (XQueryPointer(display, window, &root, &child, &root_x, &root_y, &x, &y, &mask))
            skip.push_back({x - 1, y - 1, pointer_w, pointer_h});
        last = mismatches(display, window, title, skip);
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

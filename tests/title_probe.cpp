// title_probe.cpp -- waits until a window shows the title picture of a given zumbla.dat, for
// scripts that start the game where a test cannot reach it as a child process (in another
// root, through a launcher).
// Usage: title_probe DATAFILE WINDOW_ID [SECONDS]   (DISPLAY names the server)
// Exit status 0 once every pixel of the window matches the picture at 15-bit colour, leaving
// out the pointer's box where the title screen puts it and where the X pointer is; 1 if that
// has not happened within SECONDS (30 by default; 0 looks once) or the window went away; 2 when
// the call is wrong.
#include <allegro.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <thread>
#include <vector>

#include "resources/resources.h"

constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480;

struct Box { int x, y, w, h; };

static bool in_box(const Box &b, int x, int y)
{
    return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
}

static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

// The title picture as 0xRRGGBB, and the pointer's size.
static bool load_title(const char *path, std::vector<std::uint32_t> &title, int &pointer_w, int &pointer_h)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return false;
    set_color_depth(32);
    DATAFILE *data = load_datafile(path);
    if (!data)
        return false;
    const BITMAP *picture = static_cast<BITMAP *>(data[TITLE_BMP].dat);
    const BITMAP *pointer = static_cast<BITMAP *>(data[MOUSE_BMP].dat);
    if (data[TITLE_BMP].type != DAT_BITMAP || picture->w != SCREEN_WIDTH || picture->h != SCREEN_HEIGHT ||
        data[MOUSE_BMP].type != DAT_BITMAP)
        return false;
    pointer_w = pointer->w;
    pointer_h = pointer->h;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            const int c = getpixel(const_cast<BITMAP *>(picture), x, y);
            title.push_back(std::uint32_t(getr32(c)) << 16 | std::uint32_t(getg32(c)) << 8 | std::uint32_t(getb32(c)));
        }
    unload_datafile(data);
    return true;
}

static int lowest_bit(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

// Pixels that differ from the title in the top 5 bits of a channel, outside `skip`; -1 when
// the window cannot be read.
static long mismatches(Display *display, Window window, const std::vector<std::uint32_t> &title,
                       const std::vector<Box> &skip)
{
    XImage *image = XGetImage(display, window, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    const int rs = lowest_bit(image->red_mask), gs = lowest_bit(image->green_mask), bs = lowest_bit(image->blue_mask);
    const unsigned long rm = image->red_mask >> rs, gm = image->green_mask >> gs, bm = image->blue_mask >> bs;
    long count = 0;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            bool skipped = false;
            for (const Box &b : skip)
                skipped = skipped || in_box(b, x, y);
            if (skipped)
                continue;
            const unsigned long p = XGetPixel(image, x, y);
            const std::uint32_t r = std::uint32_t(((p >> rs) & rm) * 255 / rm);
            const std::uint32_t g = std::uint32_t(((p >> gs) & gm) * 255 / gm);
            const std::uint32_t b = std::uint32_t(((p >> bs) & bm) * 255 / bm);
            const std::uint32_t seen = r << 16 | g << 8 | b;
            if (((seen ^ title[y * SCREEN_WIDTH + x]) & 0xf8f8f8) != 0)
                count++;
        }
    XDestroyImage(image);
    return count;
}

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: title_probe DATAFILE WINDOW_ID [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 4 ? std::atof(argv[3]) : 30;
    std::vector<std::uint32_t> title;
    int pointer_w = 0, pointer_h = 0;
    if (!load_title(argv[1], title, pointer_w, pointer_h)) {
        std::fprintf(stderr, "title_probe: %s has no title picture to compare with\n", argv[1]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "title_probe: cannot open the X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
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

// screen_pixels.cpp -- datafile pictures through the library, window pixels through Xlib.
#include "screen_pixels.h"

#include <allegro.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "resources/resources.h"

// Brings a datafile's pictures and a live window's contents into one form, rows of 0xRRGGBB words,
// so that same_colour can hold one against the other. find_named_window supplies the window that
// window_pixels then reads. Failure comes back as an empty list or 0, and only read_pictures
// leaves something behind: the library installed and its colour depth set to 32.
std::vector<Picture> read_pictures(const std::string &path)
{
    // A library already installed keeps its driver, so a test with a game window open can call
    // this too.
    if (!system_driver && install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        return {};
    // Must come before the load, which converts bitmaps to the depth in force; getr32 and its
    // fellows below expect 32-bit pixels.
    set_color_depth(32);
    DATAFILE *data = load_datafile(path.c_str());
    if (!data)
        return {};
    std::vector<Picture> pictures(RESOURCE_COUNT);
    for (int n = 0; data[n].type != DAT_END; n++) {
        if (n >= int(pictures.size()))
            pictures.resize(n + 1);
        // A skipped object keeps its empty entry, so the index stays the object number.
        if (data[n].type != DAT_BITMAP)
            continue;
        BITMAP *bmp = static_cast<BITMAP *>(data[n].dat);
        Picture &p = pictures[n];
        p.w = bmp->w;
        p.h = bmp->h;
        for (int y = 0; y < bmp->h; y++) {
            for (int x = 0; x < bmp->w; x++) {
                const int c = getpixel(bmp, x, y);
                p.pixels.push_back(std::uint32_t(getr32(c)) << 16 | std::uint32_t(getg32(c)) << 8 |
                                   std::uint32_t(getb32(c)));
            }
        }
    }
    unload_datafile(data);
    return pictures;
}

std::vector<std::uint32_t> window_pixels(Display *display, Window window)
{
    std::vector<std::uint32_t> pixels;
    // The window must be viewable and cover the whole rectangle, or the server answers BadMatch,
    // which goes to Xlib's error handler.
    XImage *image = XGetImage(display, window, 0, 0, WINDOW_W, WINDOW_H, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    // The words come in the server's byte order, which need not be this machine's (a big-endian
    // game on a little-endian display, or the other way round): each pixel is put together from
    // its bytes in the order the image names.
    if (image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
        image->blue_mask == 0xff) {
        // The pixel 0x123456 arrives as 56 34 12 00 when LSBFirst, with red at byte 2, and as 00
        // 12 34 56 otherwise, with red at byte 1.
        const int r = image->byte_order == LSBFirst ? 2 : 1, g = image->byte_order == LSBFirst ? 1 : 2,
                  b = image->byte_order == LSBFirst ? 0 : 3;
        pixels.resize(WINDOW_W * WINDOW_H);
        for (int y = 0; y < WINDOW_H; y++) {
            const auto *row = reinterpret_cast<const unsigned char *>(image->data + y * image->bytes_per_line);
            for (int x = 0; x < WINDOW_W; x++) {
                const unsigned char *p = row + 4 * x;
                pixels[y * WINDOW_W + x] = std::uint32_t(p[r]) << 16 | std::uint32_t(p[g]) << 8 | p[b];
            }
        }
    }
    XDestroyImage(image);
    return pixels;
}

bool same_colour(std::uint32_t a, std::uint32_t b)
{
    // 0xff and 0xf8 match in a channel, yet 0x07 and 0x08 differ.
    return (a & 0xf8f8f8) == (b & 0xf8f8f8);
}

Window find_named_window(Display *display, const char *name)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned k = 0; k < count && !found; k++) {
        XWindowAttributes attributes;
        char *shown = nullptr;
        // A window without a name is passed over even when any name will do.
        if (XGetWindowAttributes(display, children[k], &attributes) && attributes.map_state == IsViewable &&
            XFetchName(display, children[k], &shown) && shown && (!name || std::strcmp(shown, name) == 0))
            found = children[k];
        if (shown)
            XFree(shown);
    }
    if (children)
        XFree(children);
    return found;
}

// screen_pixels.h -- the pictures of a datafile and what a window shows, both as 0xRRGGBB, for
// the tests and the title probe that hold the game's window against the pictures it draws.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resources/layout.h"


// A picture of a datafile, row by row.
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
};

// Every bitmap of the datafile at `path` by object number, at least RESOURCE_COUNT entries,
// empty for the tunes, sample and palette; an empty list if the file cannot be loaded. The
// library loads it without a window and converts each picture to 32-bit colour, so each pixel
// keeps the 8 bits a channel that the game's 15-bit screen then cuts to 5.
std::vector<Picture> read_pictures(const std::string &path);

// The window's 640x480 pixels, read from the tests' X servers, whose 24-bit visual keeps one
// 32-bit word a pixel; empty if the window cannot be read.
std::vector<std::uint32_t> window_pixels(Display *display, Window window);

// Screen colours are 15-bit: compare the top 5 bits of each channel.
bool same_colour(std::uint32_t a, std::uint32_t b);

// A viewable top-level window named `name`, or with any name when `name` is null; 0 if there
// is none.
Window find_named_window(Display *display, const char *name);

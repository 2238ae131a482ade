// small_pictures.h -- forced into the fuzz build's compile of the check and of its seeds (-include):
// every picture a twentieth of its size each way (at least one pixel), so that the inputs stay a
// few kilobytes and thousands a second go through the check. The game and every other build take
// the sizes of resources.h.
#pragma once

#include "resources/resources.h"

#define FUZZ_PICTURE_SCALE 20

constexpr int small_pixels(int pixels)
{
    return (pixels + FUZZ_PICTURE_SCALE - 1) / FUZZ_PICTURE_SCALE;
}

constexpr bool small_size_fits(const Resource &object, int w, int h)
{
    const int want_w = small_pixels(object.w), want_h = small_pixels(object.h);
    return object.exact ? w == want_w && h == want_h : w >= want_w && h >= want_h;
}

// The check's calls of size_fits, after resources.h above, take the small sizes.
#define size_fits small_size_fits

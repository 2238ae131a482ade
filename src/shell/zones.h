// zones.h -- the click zones of the title and game-over screens: where a click counts.
#pragma once

#include "resources/layout.h"

constexpr bool in_zone(const Zone &zone, int x, int y)
{
    return x >= zone.x1 && x <= zone.x2 && y >= zone.y1 && y <= zone.y2;
}

// A zone is clicked while the left button (bit 0) is held with the pointer inside it.
constexpr bool zone_clicked(const Zone &zone, int x, int y, int buttons)
{
    return (buttons & 1) != 0 && in_zone(zone, x, y);
}

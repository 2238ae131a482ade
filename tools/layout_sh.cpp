// layout_sh.cpp -- writes the window's title and the places the scripts click as shell
// variables, into the file named by its argument (layout.sh in the build folder): scripts that
// start the game, find its window and click it source that file instead of keeping the numbers.
#include <cstdio>
#include <cstring>
#include <string>

#include "resources/layout.h"

// The title as an anchored extended regular expression, for xdotool search --name.
static std::string title_pattern()
{
    std::string pattern = "^";
    for (const char *ch = WINDOW_TITLE; *ch; ch++) {
        if (std::strchr("\\^$.|?*+()[]{}", *ch))
            pattern += '\\';
        pattern += *ch;
    }
    return pattern + "$";
}

static void zone(std::FILE *out, const char *name, const Zone &z)
{
    // The middle of the zone, where a script clicks it.
    std::fprintf(out, "%s_X=%d\n%s_Y=%d\n", name, (z.x1 + z.x2) / 2, name, (z.y1 + z.y2) / 2);
}

int main(int argc, char **argv)
{
    static_assert(sizeof WINDOW_TITLE > 1, "the window has a title");
    if (argc != 2) {
        std::fprintf(stderr, "usage: layout_sh <output file>\n");
        return 2;
    }
    if (std::strchr(WINDOW_TITLE, '\'')) {
        std::fprintf(stderr, "layout_sh: the title holds a quote, which the shell file cannot keep\n");
        return 1;
    }
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "# layout.sh -- written by the build from src/resources/layout.h; source it.\n");
    std::fprintf(out, "WINDOW_TITLE='%s'\n", WINDOW_TITLE);
    std::fprintf(out, "WINDOW_TITLE_PATTERN='%s'\n", title_pattern().c_str());
    std::fprintf(out, "WINDOW_W=%d\nWINDOW_H=%d\n", WINDOW_W, WINDOW_H);
    zone(out, "PLAY", PLAY_ZONE);
    zone(out, "EXIT", EXIT_ZONE);
    zone(out, "CONTINUE", CONTINUE_ZONE);
    // The side panel's bottom right corner: clear of the well, the preview box and the HUD.
    std::fprintf(out, "PARK_X=%d\nPARK_Y=%d\n", WINDOW_W - 10, WINDOW_H - 10);
    return std::fclose(out) == 0 ? 0 : 1;
}

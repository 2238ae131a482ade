// pictures.cpp -- the game's window read back against the pictures of the built zumbla.dat.
#include "pictures.h"

#include <allegro.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "pieces/piece_tables.h"
#include "resources/layout.h"
#include "resources/resources.h"

// The pictures of the built zumbla.dat, by object number, read once.
static const std::vector<Picture> &pictures()
{
    // The file is read on the first call and kept for the rest of the run, so a load that came
    // back empty is not tried again.
    static const std::vector<Picture> built = read_pictures(BUILD_DIR "/zumbla.dat");
    return built;
}

// A cell is read by its centre pixel.
constexpr int CELL_CENTRE = CELL_SIZE / 2;

// An empty string means success. The readers below index the pictures without asking whether the
// load worked, so they rely on this check having passed.
std::string check_pictures()
{
    if (pictures().empty())
        return BUILD_DIR "/zumbla.dat could not be loaded";

    // The well is read by the centre pixel of each cell: the seven blocks must differ there
    // from each other and from the black of an empty cell.
    std::vector<std::uint32_t> centres = {0};
    for (const Piece &piece : PIECES) {
        const Picture &p = pictures()[piece.block_code];
        if (p.w != CELL_SIZE || p.h != CELL_SIZE)
            return std::string("block picture ") + piece.letter + " is not a cell's size";
        const std::uint32_t centre = p.pixels[CELL_CENTRE * CELL_SIZE + CELL_CENTRE];
        for (const std::uint32_t other : centres) {
            // The same comparison as in well_rows, so blocks told apart here are told apart there
            // and a cell matches one letter at most.
            if (same_colour(centre, other))
                return std::string("the centre of block ") + piece.letter + " looks like another block or an empty cell";
        }
        centres.push_back(centre);
    }
    return "";
}

Shot grab(const Game &game)
{
    Shot shot;
    // Without a window the shot stays empty, which the readers below take as showing nothing.
    if (game.display && game.window)
        shot.pixels = window_pixels(game.display, game.window);
    return shot;
}

std::string keep_shot(const Game &game, const std::string &name)
{
    const Shot shot = grab(game);
    // The result is not looked at: a folder that already exists is fine, and one that could not be
    // made shows when fopen fails.
    mkdir(BUILD_DIR "/Testing", 0755);
    const std::string path = BUILD_DIR "/Testing/e2e-" + name + ".ppm";
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return "(no picture: cannot write " + path + ")";
    std::fprintf(out, "P6\n%d %d\n255\n", WINDOW_W, WINDOW_H);
    for (std::size_t k = 0; k < WINDOW_W * WINDOW_H; k++) {
        // Pixels that the shot lacks are written black, so the file always holds as many as its
        // header announces.
        const std::uint32_t p = k < shot.pixels.size() ? shot.pixels[k] : 0;
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
    return path;
}

static bool inside(const Rect &r, int x, int y)
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Without a shot or picture the whole area counts as different, so a missing window never passes
// for a match. `area` is in window pixels and must lie within both the window and the placed
// picture.
int mismatches(const Shot &shot, int picture, int px, int py, Rect area, const std::vector<Rect> &skip)
{
    const Picture &p = pictures()[picture];
    if (shot.pixels.empty() || p.pixels.empty())
        return area.w * area.h;
    int count = 0;
    for (int y = area.y; y < area.y + area.h; y++) {
        for (int x = area.x; x < area.x + area.w; x++) {
            if (std::any_of(skip.begin(), skip.end(), [&](const Rect &r) { return inside(r, x, y); }))
                continue;
            // From window to picture coordinates: with a picture 220 wide placed at (420, 0),
            // window pixel (430, 5) is picture pixel (10, 5), index 5 * 220 + 10 = 1110.
            const std::uint32_t expected = p.pixels[(y - py) * p.w + (x - px)];
            count += !same_colour(shot.pixels[y * WINDOW_W + x], expected);
        }
    }
    return count;
}

bool shows_picture(const Shot &shot, int picture)
{
    return mismatches(shot, picture, 0, 0, {0, 0, WINDOW_W, WINDOW_H}, {}) == 0;
}

bool shows_picture(const Game &game, int picture)
{
    return shows_picture(grab(game), picture);
}

void x_pointer(const Game &game, int &x, int &y)
{
    Window root, child;
    int root_x, root_y;
    unsigned mask;
    x = y = -1;
    if (game.display && game.window)
        XQueryPointer(game.display, game.window, &root, &child, &root_x, &root_y, &x, &y, &mask);
}

bool shows_title(const Game &game)
{
    // The pointer must stand exactly at (320, 240), so this turns false once a test moves it, even
    // while the title still shows; flows that only need the picture ask shows_picture.
    if (!shows_picture(game, TITLE_BMP))
        return false;
    int x, y;
    x_pointer(game, x, y);
    return x == WINDOW_W / 2 && y == WINDOW_H / 2;
}

bool shows_side_panel(const Game &game)
{
    // One shot serves all three comparisons, so they judge the same moment.
    const Shot shot = grab(game);
    // Left out: the preview box, and room for each HUD text up to 20 characters of 8 by 8 pixels.
    const std::vector<Rect> skip = {{510, 140, 80, 80},
                                    {220, 400, 160, 8}, {380, 400, 160, 8}, {220, 420, 160, 8}, {220, 440, 160, 8}};
    // PANEL_LEFT and PANEL_RIGHT, 220 by 317, side by side from (200, 0); PANEL_BOTTOM, 440 by
    // 163, below them from (200, 317).
    return mismatches(shot, PANEL_LEFT, 200, 0, {200, 0, 220, 317}, skip) == 0 &&
           mismatches(shot, PANEL_RIGHT, 420, 0, {420, 0, 220, 317}, skip) == 0 &&
           mismatches(shot, PANEL_BOTTOM, 200, 317, {200, 317, 440, 163},
                      skip) == 0;
}

// Only the area that `text` itself covers is compared, so "Blocks played: 4" also matches where
// "Blocks played: 40" stands. That area must lie inside the window.
bool shows_text(const Shot &shot, int x, int y, const std::string &text)
{
    if (shot.pixels.empty())
        return false;
    BITMAP *expected = create_bitmap_ex(32, text_length(font, text.c_str()), text_height(font));
    textout_ex(expected, font, text.c_str(), 0, 0, makecol32(255, 0, 0), makecol32(0, 0, 0));
    bool same = true;
    for (int j = 0; j < expected->h && same; j++) {
        for (int i = 0; i < expected->w && same; i++) {
            const int c = getpixel(expected, i, j);
            // Taken apart by the library's own 32-bit layout and put together as 0xRRGGBB, the
            // form the shot's pixels have.
            const std::uint32_t want = std::uint32_t(getr32(c)) << 16 | std::uint32_t(getg32(c)) << 8 | getb32(c);
            same = same_colour(shot.pixels[(y + j) * WINDOW_W + x + i], want);
        }
    }
    destroy_bitmap(expected);
    return same;
}

std::vector<std::string> well_rows(const Shot &shot)
{
    std::vector<std::string> rows(BOARD_ROWS, std::string(BOARD_COLUMNS, '?'));
    if (shot.pixels.empty())
        return rows;
    for (int r = 0; r < BOARD_ROWS; r++) {
        for (int c = 0; c < BOARD_COLUMNS; c++) {
            // For row 2, column 3 with cells of 20 pixels this is window pixel (70, 50), index 50
            // * 640 + 70 = 32070.
            const std::uint32_t p = shot.pixels[(r * CELL_SIZE + CELL_CENTRE) * WINDOW_W + c * CELL_SIZE + CELL_CENTRE];
            if (same_colour(p, 0))
                rows[r][c] = '.';
            for (const Piece &piece : PIECES) {
                if (same_colour(p, pictures()[piece.block_code].pixels[CELL_CENTRE * CELL_SIZE + CELL_CENTRE]))
                    rows[r][c] = piece.letter;
            }
        }
    }
    return rows;
}

bool operator==(const CellAt &a, const CellAt &b)
{
    return a.c == b.c && a.r == b.r;
}

// Both row bounds are inclusive, and the cells come row by row from the left.
std::vector<CellAt> cells_of(const std::vector<std::string> &rows, char letter, int from_row, int to_row)
{
    std::vector<CellAt> cells;
    for (int r = from_row; r <= to_row; r++) {
        for (int c = 0; c < 10; c++) {
            if (rows[r][c] == letter)
                cells.push_back({c, r});
        }
    }
    return cells;
}

// pictures.cpp -- draws every picture of zumbla.dat: blocks, previews, the title and game-over
// pictures, the side panel and the mouse pointer. The pieces' shapes, letters and block codes are
// the game's own (src/pieces/piece_tables.cpp); only how each piece looks is kept here.
// Drawing happens on a canvas of float colours; only the last step rounds to the 32 levels per
// channel that the game's 15-bit screen shows, with an ordered dither so gradients do not band.
// Lettering is the library's built-in 8x8 font, smoothed (scale2x) and scaled with anti-aliasing.
#include <allegro.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets.h"
#include "picture_details.h"
#include "hud/hud.h"
#include "resources/layout.h"

struct Colour { float r, g, b; };

struct Canvas {
    int width, height;
    std::vector<Colour> px;
    std::vector<bool> masked;   // pixels left undrawn when the picture is used as a sprite
};

static const Colour BLACK = {0, 0, 0};
static const Colour WHITE = {255, 255, 255};

// How the pictures show each piece, a row for each PieceId: its colour, and the rotation state its
// shape is drawn in, S, Z and I lying flat. None of the colours is near magenta, which 15-bit
// colour would turn into the mask colour.
struct PieceLook { PieceId piece; Colour colour; int state; };
static constexpr PieceLook PIECE_LOOKS[PIECE_COUNT] = {
    //        colour           state
    {PIECE_O, {240, 206,  40}, 0},   // yellow
    {PIECE_I, { 48, 200, 226}, 1},   // cyan
    {PIECE_S, { 70, 192,  80}, 1},   // green
    {PIECE_Z, {222,  56,  60}, 1},   // red
    {PIECE_T, {166,  80, 214}, 0},   // violet
    {PIECE_L, {242, 118,  26}, 0},   // orange
    {PIECE_J, { 56, 100, 228}, 0},   // blue
};
static constexpr bool looks_follow_piece_ids()
{
    for (int k = 0; k < PIECE_COUNT; k++)
        if (PIECE_LOOKS[k].piece != k)
            return false;
    return true;
}
static_assert(looks_follow_piece_ids(), "PIECE_LOOKS is indexed by PieceId");

static Colour piece_colour(PieceId piece) { return PIECE_LOOKS[piece].colour; }

// The pieces in the order of their block pictures in zumbla.dat, which the palette's ramps, the
// panel's colour stripe and the greyed heap of the game-over picture follow.
static std::array<PieceId, PIECE_COUNT> pieces_in_file_order()
{
    std::array<PieceId, PIECE_COUNT> order;
    for (int k = 0; k < PIECE_COUNT; k++)
        order[k] = PieceId(k);
    std::sort(order.begin(), order.end(),
              [](PieceId a, PieceId b) { return PIECES[a].block_code < PIECES[b].block_code; });
    return order;
}

PieceId piece_named(char letter)
{
    for (int k = 0; k < PIECE_COUNT; k++)
        if (PIECES[k].letter == letter)
            return PieceId(k);
    fail(std::string("no piece is called ") + letter);
}

// A piece as the pictures show it: its blocks counted from the top left of their bounding box.
struct Pose { int columns, rows; Shape blocks; };

static Pose pose(PieceId piece)
{
    const Shape &shape = PIECES[piece].shapes[PIECE_LOOKS[piece].state];
    int left = 3, top = 3, right = 0, bottom = 0;
    for (const Cell &block : shape) {
        left = std::min<int>(left, block.c), right = std::max<int>(right, block.c);
        top = std::min<int>(top, block.r), bottom = std::max<int>(bottom, block.r);
    }
    Pose p{right - left + 1, bottom - top + 1, shape};
    for (Cell &block : p.blocks)
        block = Cell{std::int8_t(block.c - left), std::int8_t(block.r - top)};
    return p;
}

static Colour mix(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

static Colour lighten(Colour c, float t) { return mix(c, WHITE, t); }
static Colour darken(Colour c, float t)  { return mix(c, BLACK, t); }

static Canvas make_canvas(int width, int height, Colour fill)
{
    return Canvas{width, height, std::vector<Colour>(static_cast<std::size_t>(width) * height, fill),
                  std::vector<bool>(static_cast<std::size_t>(width) * height, false)};
}

static bool inside(const Canvas &c, int x, int y)
{
    return x >= 0 && y >= 0 && x < c.width && y < c.height;
}

static void blend(Canvas &c, int x, int y, Colour colour, float alpha)
{
    if (!inside(c, x, y) || alpha <= 0)
        return;
    const std::size_t i = static_cast<std::size_t>(y) * c.width + x;
    c.px[i] = mix(c.px[i], colour, std::min(alpha, 1.0f));
    c.masked[i] = false;
}

// Rectangles take inclusive corners, as the game's click zones do.
static void fill_rect(Canvas &c, int x0, int y0, int x1, int y1, Colour colour, float alpha = 1)
{
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            blend(c, x, y, colour, alpha);
}

static void gradient_rect(Canvas &c, int x0, int y0, int x1, int y1, Colour top, Colour bottom)
{
    for (int y = y0; y <= y1; y++) {
        const Colour row = mix(top, bottom, y1 > y0 ? float(y - y0) / (y1 - y0) : 0);
        for (int x = x0; x <= x1; x++)
            blend(c, x, y, row, 1);
    }
}

// A border band `width` pixels wide: lit along the top and left, shaded along the bottom and
// right, the corners split on the diagonal.
static void bevel_rect(Canvas &c, int x0, int y0, int x1, int y1, Colour light, Colour dark, int width,
                       float alpha = 1)
{
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            const int lit = std::min(x - x0, y - y0), shaded = std::min(x1 - x, y1 - y);
            if (std::min(lit, shaded) >= width)
                continue;
            blend(c, x, y, lit < shaded ? light : dark, alpha);
        }
}

// A sunken card: darkened inside, a thin shaded rim, so panels read as separate plates.
static const Colour RIM_DARK = {8, 10, 24}, RIM_LIGHT = {120, 130, 176};

static void card(Canvas &c, int x0, int y0, int x1, int y1, float shade)
{
    fill_rect(c, x0, y0, x1, y1, BLACK, shade);
    bevel_rect(c, x0, y0, x1, y1, RIM_DARK, RIM_LIGHT, 1, 0.9f);
}

// One bevelled block `size` pixels square: light top and left edges, dark bottom and right,
// a face that darkens slightly downwards and a small glint near its top-left corner.
static void draw_block(Canvas &c, int x0, int y0, int size, Colour base)
{
    const int bevel = std::max(2, size / 9);   // 2 pixels up to the well's 18-pixel blocks, wider on big icons
    for (int j = 0; j < size; j++)
        for (int i = 0; i < size; i++) {
            const int from_edge = std::min(std::min(i, size - 1 - i), std::min(j, size - 1 - j));
            Colour colour;
            if (from_edge < bevel) {
                const bool upper_left = i + j < size - 1;
                colour = upper_left ? lighten(base, from_edge == 0 ? 0.62f : 0.38f)
                                    : darken(base, from_edge == 0 ? 0.55f : 0.38f);
            } else {
                colour = mix(lighten(base, 0.14f), darken(base, 0.16f), float(j - bevel) / (size - 2 * bevel));
            }
            blend(c, x0 + i, y0 + j, colour, 1);
        }
    const int g = bevel + 1;
    for (int k = 0; k < size / 4; k++)
        blend(c, x0 + g + k, y0 + g, WHITE, 0.55f - 0.1f * k);
    blend(c, x0 + g, y0 + g + 1, WHITE, 0.45f);
}

// A cell of `pitch` pixels holds a block one pixel smaller on every side, so neighbouring
// blocks keep a two-pixel seam of whatever lies beneath.
static void draw_cell_block(Canvas &c, int x, int y, int pitch, Colour base, float alpha = 1)
{
    if (alpha >= 1) {
        draw_block(c, x + 1, y + 1, pitch - 2, base);
        return;
    }
    Canvas block = make_canvas(pitch - 2, pitch - 2, BLACK);
    draw_block(block, 0, 0, pitch - 2, base);
    for (int j = 0; j < block.height; j++)
        for (int i = 0; i < block.width; i++)
            blend(c, x + 1 + i, y + 1 + j, block.px[static_cast<std::size_t>(j) * block.width + i], alpha);
}

static void draw_shape(Canvas &c, int x, int y, PieceId piece, int pitch, float alpha = 1)
{
    for (const Cell &block : pose(piece).blocks)
        draw_cell_block(c, x + block.c * pitch, y + block.r * pitch, pitch, piece_colour(piece), alpha);
}

// The source of a picture's grain: pseudo-random numbers seeded from the picture's name, so every
// build draws the same pictures and one picture's grain does not depend on which pictures were
// drawn before it.
struct Noise { std::uint32_t state; };

static Noise noise_for(const char *picture)
{
    std::uint32_t hash = 2166136261u;   // FNV-1a
    for (const char *ch = picture; *ch; ch++)
        hash = (hash ^ static_cast<unsigned char>(*ch)) * 16777619u;
    return Noise{hash};
}

static float noise(Noise &n)   // xorshift, 0 to 1
{
    n.state ^= n.state << 13;
    n.state ^= n.state >> 17;
    n.state ^= n.state << 5;
    return float(n.state & 0xffff) / 65535.0f;
}

// Backdrop of the full-screen pictures: a vertical gradient, a faint grid at the well's cell
// pitch, fine grain, and corners darkened towards the edges.
static void backdrop(Canvas &c, Noise &grain, Colour top, Colour bottom, Colour grid)
{
    gradient_rect(c, 0, 0, c.width - 1, c.height - 1, top, bottom);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            if (x % CELL_SIZE == 0 || y % CELL_SIZE == 0)
                blend(c, x, y, grid, 0.16f);
            blend(c, x, y, noise(grain) < 0.5f ? BLACK : WHITE, 0.025f);
            const float dx = (x - c.width / 2.0f) / c.width, dy = (y - c.height / 2.0f) / c.height;
            blend(c, x, y, BLACK, std::min(0.55f, (dx * dx + dy * dy) * 1.3f));
        }
}

// Lettering -----------------------------------------------------------------------------------

// How much of each pixel a piece of text covers, 0 to 1.
struct Coverage {
    int width, height;
    std::vector<float> a;
    float at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : a[static_cast<std::size_t>(y) * width + x];
    }
};

// One scale2x step: doubles a one-bit picture, rounding off the stair steps of diagonals.
static Coverage scale2x(const Coverage &in)
{
    Coverage out{in.width * 2, in.height * 2, std::vector<float>(static_cast<std::size_t>(in.width) * in.height * 4)};
    for (int y = 0; y < in.height; y++)
        for (int x = 0; x < in.width; x++) {
            const float e = in.at(x, y), b = in.at(x, y - 1), d = in.at(x - 1, y);
            const float f = in.at(x + 1, y), h = in.at(x, y + 1);
            const float quad[4] = {
                (d == b && b != f && d != h) ? d : e, (b == f && b != d && f != h) ? f : e,
                (d == h && d != b && h != f) ? d : e, (h == f && d != h && b != f) ? f : e,
            };
            for (int k = 0; k < 4; k++)
                out.a[static_cast<std::size_t>(2 * y + k / 2) * out.width + 2 * x + k % 2] = quad[k];
        }
    return out;
}

// Text in the built-in font at `scale` times its 8x8 size. Scales of 1 and 2 stay crisp; larger
// ones are smoothed to 8x and then sampled down with 4x4 samples a pixel.
static Coverage text_coverage(const char *text, float scale)
{
    const int length = text_length(font, text), height = text_height(font);
    BITMAP *glyphs = create_bitmap_ex(8, length, height);
    clear_to_color(glyphs, 0);
    textout_ex(glyphs, font, text, 0, 0, 1, 0);
    Coverage base{length, height, std::vector<float>(static_cast<std::size_t>(length) * height)};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < length; x++)
            base.a[static_cast<std::size_t>(y) * length + x] = getpixel(glyphs, x, y) ? 1.0f : 0.0f;
    destroy_bitmap(glyphs);

    if (scale == 1)
        return base;
    if (scale == 2)
        return scale2x(base);
    const Coverage smooth = scale2x(scale2x(scale2x(base)));
    Coverage out{int(std::ceil(length * scale)), int(std::ceil(height * scale)), {}};
    out.a.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    const float step = 8.0f / scale;
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++) {
            float sum = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                    sum += smooth.at(int((x + (sx + 0.5f) / 4) * step), int((y + (sy + 0.5f) / 4) * step));
            out.a[static_cast<std::size_t>(y) * out.width + x] = sum / 16;
        }
    return out;
}

// The coverage grown by `radius` pixels on every side, for outlines and shadows.
static Coverage grow(const Coverage &in, int radius)
{
    Coverage out{in.width + 2 * radius, in.height + 2 * radius, {}};
    out.a.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++) {
            float best = 0;
            for (int dy = -radius; dy <= radius; dy++)
                for (int dx = -radius; dx <= radius; dx++)
                    if (dx * dx + dy * dy <= radius * radius + radius)
                        best = std::max(best, in.at(x - radius + dx, y - radius + dy));
            out.a[static_cast<std::size_t>(y) * out.width + x] = best;
        }
    return out;
}

static void paint(Canvas &c, const Coverage &cov, int x0, int y0, Colour top, Colour bottom, float alpha = 1)
{
    for (int y = 0; y < cov.height; y++) {
        const Colour colour = mix(top, bottom, cov.height > 1 ? float(y) / (cov.height - 1) : 0);
        for (int x = 0; x < cov.width; x++)
            blend(c, x0 + x, y0 + y, colour, cov.at(x, y) * alpha);
    }
}

struct TextStyle {
    float scale;
    Colour top, bottom;    // fill, shaded from the letters' top to their bottom
    Colour outline;
    int outline_width;     // 0 for none
    int shadow;            // drop shadow offset down and right, 0 for none
};

// Draws text with its top edge at y; `x` is its left edge, or its centre when `centred`.
static int draw_text(Canvas &c, const char *text, int x, int y, const TextStyle &style, bool centred = true)
{
    const Coverage cov = text_coverage(text, style.scale);
    const int left = centred ? x - cov.width / 2 : x;
    const Coverage rim = grow(cov, style.outline_width);
    const int w = style.outline_width;
    if (style.shadow > 0)
        paint(c, rim, left - w + style.shadow, y - w + style.shadow, BLACK, BLACK, 0.6f);
    if (w > 0)
        paint(c, rim, left - w, y - w, style.outline, style.outline);
    paint(c, cov, left, y, style.top, style.bottom);
    return cov.width;
}

static TextStyle plain(float scale, Colour colour, int shadow = 0)
{
    return TextStyle{scale, colour, colour, BLACK, 0, shadow};
}

// Buttons, keys, icons ------------------------------------------------------------------------

// A button covering exactly its click zone: a one-pixel dark rim, a bevel, a glossy face and a
// shadow cast outside the clickable area.
static void draw_button(Canvas &c, const Zone &zone, Colour face, const char *label)
{
    const int x0 = zone.x1, y0 = zone.y1, x1 = zone.x2, y1 = zone.y2;
    fill_rect(c, x0 + 4, y1 + 1, x1 + 4, y1 + 4, BLACK, 0.45f);
    fill_rect(c, x1 + 1, y0 + 4, x1 + 4, y1, BLACK, 0.45f);
    fill_rect(c, x0, y0, x1, y1, darken(face, 0.7f));
    const int mid = (y0 + y1) / 2;
    gradient_rect(c, x0 + 1, y0 + 1, x1 - 1, mid, lighten(face, 0.28f), face);
    gradient_rect(c, x0 + 1, mid + 1, x1 - 1, y1 - 1, darken(face, 0.08f), darken(face, 0.32f));
    bevel_rect(c, x0 + 1, y0 + 1, x1 - 1, y1 - 1, lighten(face, 0.55f), darken(face, 0.5f), 2);
    TextStyle label_style{3, WHITE, Colour{226, 230, 240}, darken(face, 0.75f), 1, 2};
    draw_text(c, label, (x0 + x1) / 2 + 14, (y0 + y1) / 2 - 12 + 1, label_style);
}

// The play button's arrowhead and the exit button's cross, left of their labels, centred on
// the button's height.
static void draw_play_icon(Canvas &c, const Zone &button, int from_left)
{
    const int cx = button.x1 + from_left, cy = (button.y1 + button.y2) / 2;
    for (int pass = 0; pass < 2; pass++)
        for (int y = -9; y <= 9; y++)
            for (int x = -7; x <= 9; x++) {
                const bool in = x >= -6 && float(std::abs(y)) <= (9 - x) * 9.0f / 15.0f;
                if (in)
                    blend(c, cx + x + (pass ? 0 : 2), cy + y + (pass ? 0 : 2), pass ? WHITE : BLACK, pass ? 1 : 0.5f);
            }
}

static void draw_cross_icon(Canvas &c, const Zone &button, int from_left)
{
    const int cx = button.x1 + from_left, cy = (button.y1 + button.y2) / 2;
    for (int pass = 0; pass < 2; pass++)
        for (int y = -8; y <= 8; y++)
            for (int x = -8; x <= 8; x++) {
                const float d = std::min(std::fabs(float(x - y)), std::fabs(float(x + y))) / std::sqrt(2.0f);
                const float a = std::clamp(2.6f - d, 0.0f, 1.0f);
                blend(c, cx + x + (pass ? 0 : 2), cy + y + (pass ? 0 : 2), pass ? WHITE : BLACK, pass ? a : a * 0.5f);
            }
}

// A keyboard key cap with a label, or with a left or right arrowhead when label is "<" or ">".
static void draw_key(Canvas &c, int x0, int y0, int width, const char *label)
{
    const int x1 = x0 + width - 1, y1 = y0 + 17;
    fill_rect(c, x0 + 1, y1 + 1, x1 + 1, y1 + 2, BLACK, 0.5f);
    gradient_rect(c, x0, y0, x1, y1, Colour{222, 224, 232}, Colour{168, 172, 186});
    bevel_rect(c, x0, y0, x1, y1, WHITE, Colour{92, 96, 112}, 1);
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    if (std::strcmp(label, "<") == 0 || std::strcmp(label, ">") == 0) {
        const int dir = label[0] == '<' ? -1 : 1;
        for (int y = -4; y <= 4; y++)
            for (int x = 0; x <= 4 - std::abs(y); x++)
                blend(c, cx + dir * (x - 2), cy + y, Colour{30, 32, 44}, 1);
        return;
    }
    draw_text(c, label, cx + 1, cy - 3, plain(1, Colour{30, 32, 44}));
}

// The keys and what each does, a row 28 pixels apart from `top`: the key caps from `keys_x`, the
// words from `text_x`. The title's How to play card and the side panel both show it.
static void draw_legend(Canvas &c, int keys_x, int top, int text_x)
{
    const TextStyle words = plain(1, WHITE, 1);
    draw_key(c, keys_x, top, 20, "<");
    draw_key(c, keys_x + 24, top, 20, ">");
    draw_text(c, "slide with the arrows", text_x, top + 5, words, false);
    draw_key(c, keys_x, top + 28, 44, "Space");
    draw_text(c, "hold Space to turn", text_x, top + 33, words, false);
    draw_key(c, keys_x, top + 56, 30, "Esc");
    draw_text(c, "hold Esc to end the game", text_x, top + 61, words, false);
}

// The pictures --------------------------------------------------------------------------------

// Rounds to the 32 levels a channel has at 15-bit colour and stores each level as the 8-bit
// value that converts back to it exactly. Large pictures get an ordered 4x4 dither so their
// gradients do not band; small sprites are rounded plainly, which keeps their faces clean.
static Picture finish(const Canvas &c, bool dither = true)
{
    static const int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Picture p{c.width, c.height, std::vector<std::uint8_t>(static_cast<std::size_t>(c.width) * c.height * 3)};
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            const std::size_t i = static_cast<std::size_t>(y) * c.width + x;
            std::uint8_t *out = &p.rgb[i * 3];
            if (c.masked[i]) {
                out[0] = MASK_RED, out[1] = MASK_GREEN, out[2] = MASK_BLUE;
                continue;
            }
            const float threshold = dither ? (BAYER[y % 4][x % 4] + 0.5f) / 16.0f : 0.5f;
            const float channels[3] = {c.px[i].r, c.px[i].g, c.px[i].b};
            int level[3];
            for (int k = 0; k < 3; k++) {
                const float v = std::clamp(channels[k], 0.0f, 255.0f) * 31.0f / 255.0f;
                level[k] = std::min(31, int(std::floor(v)) + (v - std::floor(v) > threshold ? 1 : 0));
            }
            if (level[0] == 31 && level[1] == 0 && level[2] == 31)
                level[1] = 1;   // a drawn pixel must never come out as the mask colour
            for (int k = 0; k < 3; k++)
                out[k] = static_cast<std::uint8_t>(level[k] << 3 | level[k] >> 2);
        }
    return p;
}

Picture make_block_picture(PieceId piece, int size)
{
    Canvas c = make_canvas(size, size, BLACK);
    std::fill(c.masked.begin(), c.masked.end(), true);
    draw_cell_block(c, 0, 0, size, piece_colour(piece));
    return finish(c, false);
}

Picture make_preview_picture(PieceId piece)
{
    const int pitch = PREVIEW_BLOCK_PITCH;
    const Pose shape = pose(piece);
    Canvas c = make_canvas(PREVIEW_SIZE, PREVIEW_SIZE, BLACK);
    draw_shape(c, (PREVIEW_SIZE - shape.columns * pitch) / 2, (PREVIEW_SIZE - shape.rows * pitch) / 2, piece, pitch);
    return finish(c, false);
}

// A short well of landed pieces, 10 cells wide and 14 high at the game's cell pitch, with an
// I piece falling towards the gap that will complete the bottom row.
static void draw_title_well(Canvas &c)
{
    const int x0 = TITLE_WELL_X, y0 = TITLE_WELL_Y;
    static const char *STACK[] = {
        "..........", "..........", "..........", "..........", "..........",
        "..........", "..........", "..........", "..........", "..........",
        ".SS..ZZ..I",
        "SS...TZZ.I",
        "OOJ.TTTL.I",
        "OOJJJLLL.I",
    };
    const int cols = 10, rows = TITLE_WELL_ROWS, pitch = CELL_SIZE;
    const int x1 = x0 + cols * pitch - 1, y1 = y0 + rows * pitch - 1;
    const PictureBox frame = well_frame(x0, y0, rows);
    fill_rect(c, frame.x1 - 2, frame.y1 + 2, frame.x2 + 2, frame.y2 + 2, BLACK, 0.35f);
    bevel_rect(c, frame.x1, frame.y1, frame.x2, frame.y2, Colour{150, 160, 200}, Colour{40, 44, 70}, WELL_FRAME_BEVEL);
    fill_rect(c, x0 - 5, y0 - 1, x1 + 5, y1 + 5, Colour{6, 6, 14});
    fill_rect(c, x0, y0, x1, y1, BLACK);
    for (int r = 0; r < rows; r++)
        for (int col = 0; col < cols; col++) {
            blend(c, x0 + col * pitch, y0 + r * pitch, Colour{40, 44, 80}, 0.9f);   // a dot at each cell corner
            if (STACK[r][col] != '.')
                draw_cell_block(c, x0 + col * pitch, y0 + r * pitch, pitch, piece_colour(piece_named(STACK[r][col])));
        }
    // The falling I in column 8 with motion streaks above it, and the outline of where it lands.
    const int fall_col = 8, fall_row = 3, top = y0 + fall_row * pitch;
    const Colour cyan = piece_colour(PIECE_I);
    // The streaks stay inside the well, off its frame.
    for (int y = std::max(y0, top - 70); y < top; y++)
        for (const int x : {4, 9, 14}) {
            const float a = 0.45f * float(y - (top - 70)) / 70.0f;
            blend(c, x0 + fall_col * pitch + x + 1, y, cyan, x == 9 ? a : a * 0.6f);
        }
    for (int r = 0; r < 4; r++)
        draw_cell_block(c, x0 + fall_col * pitch, y0 + (fall_row + r) * pitch, pitch, cyan);
    const int gx = x0 + fall_col * pitch + 1, gy = y0 + 10 * pitch + 1;
    bevel_rect(c, gx, gy, gx + pitch - 3, gy + 4 * pitch - 3, cyan, cyan, 1, 0.55f);
}

Picture make_title_picture()
{
    Canvas c = make_canvas(WINDOW_W, WINDOW_H, BLACK);
    Noise grain = noise_for("TITLE_BMP");
    backdrop(c, grain, Colour{30, 34, 92}, Colour{58, 22, 74}, Colour{140, 150, 255});

    // Pieces drifting down behind everything, faint, at a smaller pitch for depth. They keep
    // to the open backdrop: the strips left of the buttons and right of the well, and the gap
    // between the buttons and the well, each clear of the plate, the buttons and the frames
    // with their shadows and motion streaks by at least 6 pixels.
    const struct { PieceId piece; int x, y; } drifting[] = {
        {PIECE_Z, 276, 196}, {PIECE_L, 334, 262}, {PIECE_S, 326, 398},
        {PIECE_O,   4, 226}, {PIECE_L,   4, 380}, {PIECE_J, 608, 300},
    };
    for (const auto &d : drifting) {
        for (int k = 1; k <= 4; k++)
            draw_shape(c, d.x, d.y - k * 7, d.piece, 14, 0.05f);
        draw_shape(c, d.x, d.y, d.piece, 14, 0.3f);
    }

    // The name on a framed plate.
    const PictureBox &plate = TITLE_PLATE;
    card(c, plate.x1 + 4, plate.y1 + 4, plate.x2 - 4, plate.y2 - 4, 0.45f);
    bevel_rect(c, plate.x1, plate.y1, plate.x2, plate.y2, Colour{255, 224, 140}, Colour{120, 70, 20}, 3);
    TextStyle name{7, Colour{255, 240, 150}, Colour{236, 118, 40}, Colour{60, 22, 8}, 3, 5};
    draw_text(c, "Brikovane", 320, 38, name);
    for (int x = 140; x <= 500; x++)
        blend(c, x, 112, Colour{255, 220, 140}, 0.7f * std::sin(3.14159f * (x - 140) / 360.0f));
    draw_text(c, "1.0 dedicated to Ninquara", 320, 126, plain(2, Colour{214, 216, 255}, 2));

    draw_button(c, PLAY_ZONE, Colour{52, 164, 84}, "Play");
    draw_play_icon(c, PLAY_ZONE, 39);
    draw_button(c, EXIT_ZONE, Colour{190, 58, 66}, "Exit");
    draw_cross_icon(c, EXIT_ZONE, 41);

    // How to play, under the buttons: the keys and how long to hold them.
    card(c, HOW_TO_PLAY_CARD.x1, HOW_TO_PLAY_CARD.y1, HOW_TO_PLAY_CARD.x2, HOW_TO_PLAY_CARD.y2, 0.4f);
    draw_text(c, "How to play", 175, 338, plain(2, Colour{255, 226, 140}, 2));
    draw_legend(c, 56, 366, 108);

    draw_title_well(c);
    return finish(c);
}

Picture make_game_over_picture()
{
    Canvas c = make_canvas(WINDOW_W, WINDOW_H, BLACK);
    Noise grain = noise_for("GAMEOVER_BMP");
    backdrop(c, grain, Colour{70, 18, 34}, Colour{16, 8, 26}, Colour{255, 120, 140});

    TextStyle title{8, Colour{255, 236, 220}, Colour{214, 52, 60}, Colour{40, 6, 12}, 3, 6};
    draw_text(c, "Game Over", 320, 44, title);
    draw_text(c, "The well is full", 320, 132, plain(2, Colour{255, 206, 206}, 2));

    // The well that filled up: the landed blocks greyed, every row short of full, and the last
    // piece, a Z, stuck in the top row.
    static const char *HEAP[] = {
        "...ZZ.....",
        "#...ZZ..##",
        "##.####.##",
        "####.####.",
        "##.#######",
        "#######.##",
        ".#########",
        "#####.####",
    };
    const int pitch = CELL_SIZE, x0 = GAME_OVER_WELL_X, y0 = GAME_OVER_WELL_Y, rows = GAME_OVER_WELL_ROWS;
    const int x1 = x0 + 10 * pitch - 1, y1 = y0 + rows * pitch - 1;
    const PictureBox frame = well_frame(x0, y0, rows);
    fill_rect(c, frame.x1 - 4, frame.y1 - 2, frame.x2 + 4, frame.y2 + 4, BLACK, 0.4f);
    bevel_rect(c, frame.x1, frame.y1, frame.x2, frame.y2, Colour{200, 150, 160}, Colour{60, 24, 34}, WELL_FRAME_BEVEL);
    fill_rect(c, x0 - 5, y0 - 1, x1 + 5, y1 + 5, Colour{6, 2, 8});
    fill_rect(c, x0, y0, x1, y1, BLACK);
    // The stuck piece glows red inside the well; the frame around it stays whole.
    for (int y = y0; y <= y0 + 70; y++)
        for (int x = x0 + 20; x <= x0 + 160; x++) {
            const float dx = (x - (x0 + 90)) / 70.0f, dy = (y - (y0 + 20)) / 40.0f;
            blend(c, x, y, piece_colour(PIECE_Z), std::max(0.0f, 0.3f * (1 - dx * dx - dy * dy)));
        }
    const std::array<PieceId, PIECE_COUNT> greyed = pieces_in_file_order();
    for (int r = 0; r < rows; r++)
        for (int col = 0; col < 10; col++) {
            const char cell = HEAP[r][col];
            if (cell == 'Z')
                draw_cell_block(c, x0 + col * pitch, y0 + r * pitch, pitch, piece_colour(PIECE_Z));
            else if (cell == '#')
                draw_cell_block(c, x0 + col * pitch, y0 + r * pitch, pitch,
                                mix(piece_colour(greyed[(r * 3 + col * 5) % PIECE_COUNT]), Colour{100, 96, 112}, 0.72f));
        }

    draw_button(c, CONTINUE_ZONE, Colour{58, 104, 200}, "Continue");
    draw_play_icon(c, CONTINUE_ZONE, 45);
    draw_text(c, "Brikovane 1.0 dedicated to Ninquara", 320, 452, plain(1, Colour{200, 170, 190}, 1));
    return finish(c);
}

// The side panel right of the well, drawn whole and cut in three; its x is the screen's less
// PANEL_X, its y the screen's. The cards share their outer columns with the frame of the HUD
// band, whose inside is black for the HUD texts; the preview box has a frame of its own.
static constexpr int CARD_LEFT = HUD_BAND_X1 - 1 - PANEL_X, CARD_RIGHT = HUD_BAND_X2 + 1 - PANEL_X;
static constexpr int BOX_LEFT = PREVIEW_X - PANEL_X, BOX_RIGHT = BOX_LEFT + PREVIEW_SIZE - 1;
static constexpr int BOX_TOP = PREVIEW_Y, BOX_BOTTOM = BOX_TOP + PREVIEW_SIZE - 1;

static Canvas side_panel()
{
    Canvas c = make_canvas(PANEL_W, WINDOW_H, BLACK);
    Noise grain = noise_for("PANEL");   // one grain for the whole panel, whichever part is cut
    gradient_rect(c, 0, 0, c.width - 1, c.height - 1, Colour{38, 42, 76}, Colour{20, 20, 40});
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            if ((x + y) % 8 == 0)
                blend(c, x, y, Colour{120, 130, 200}, 0.06f);
            blend(c, x, y, noise(grain) < 0.5f ? BLACK : WHITE, 0.02f);
        }
    // The well's right wall: its lit rim in the cards' rim colour against the black well, then a
    // raised rail that runs the whole height.
    fill_rect(c, 0, 0, 0, 479, RIM_LIGHT);
    gradient_rect(c, 1, 0, 6, 479, Colour{150, 160, 204}, Colour{90, 96, 140});
    fill_rect(c, 1, 0, 1, 479, Colour{200, 208, 240});
    fill_rect(c, 7, 0, 7, 479, Colour{22, 24, 40});

    card(c, CARD_LEFT, 12, CARD_RIGHT, 92, 0.4f);
    TextStyle name{4, Colour{255, 240, 150}, Colour{236, 118, 40}, Colour{60, 22, 8}, 2, 3};
    draw_text(c, "Brikovane", 223, 22, name);
    draw_text(c, "1.0 dedicated to Ninquara", 223, 70, plain(1, Colour{214, 216, 255}, 1));

    // The seven pieces on show, left of the preview, in two rows.
    card(c, CARD_LEFT, 104, 256, 236, 0.4f);
    draw_text(c, "Pieces", 136, 114, plain(2, Colour{255, 226, 140}, 2));
    const std::vector<PieceId> rows[2] = {{PIECE_I, PIECE_O, PIECE_T, PIECE_S}, {PIECE_Z, PIECE_J, PIECE_L}};
    const int row_top[2] = {146, 182};
    for (int r = 0; r < 2; r++) {
        int width = 0;
        for (const PieceId piece : rows[r])
            width += pose(piece).columns * 12 + (width ? 14 : 0);
        int x = 136 - width / 2;
        for (const PieceId piece : rows[r]) {
            const Pose shape = pose(piece);
            draw_shape(c, x, row_top[r] + (36 - shape.rows * 12) / 2, piece, 12);
            x += shape.columns * 12 + 14;
        }
    }

    // The preview box with its caption and a recessed frame just outside it, the card centred
    // on the box.
    card(c, 268, 104, CARD_RIGHT, 236, 0.4f);
    draw_text(c, "Next", BOX_LEFT + PREVIEW_SIZE / 2, 114, plain(2, Colour{255, 226, 140}, 2));
    bevel_rect(c, BOX_LEFT - 4, BOX_TOP - 4, BOX_RIGHT + 4, BOX_BOTTOM + 4, Colour{14, 14, 30}, Colour{170, 180, 224}, 4);
    fill_rect(c, BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, BLACK);

    // How the keys work: a turn comes only while Space is held as the piece falls a row, and
    // Escape counts only while it is held as the next piece comes up.
    card(c, CARD_LEFT, 248, CARD_RIGHT, 378, 0.4f);
    draw_text(c, "Controls", 223, 258, plain(2, Colour{255, 226, 140}, 2));
    draw_legend(c, 40, 288, 116);

    // The HUD band, framed like the cards and black inside, where the texts are drawn opaque.
    card(c, CARD_LEFT, HUD_BAND_Y1 - 1, CARD_RIGHT, HUD_BAND_Y2 + 1, 1.0f);
    fill_rect(c, CARD_LEFT + 1, HUD_BAND_Y1, CARD_RIGHT - 1, HUD_BAND_Y2, BLACK);

    // The seven colours as a thin stripe along the foot.
    const std::array<PieceId, PIECE_COUNT> stripe = pieces_in_file_order();
    for (int x2 = CARD_LEFT; x2 <= CARD_RIGHT; x2++) {
        const Colour colour = piece_colour(stripe[(x2 - CARD_LEFT) * PIECE_COUNT / (CARD_RIGHT - CARD_LEFT + 1)]);
        fill_rect(c, x2, 466, x2, 469, colour, 0.85f);
    }
    return c;
}

Picture make_panel_picture(int which)
{
    static const int AREA[3][4] = {{0, 0, PANEL_TOP_W, PANEL_TOP_H},
                                   {PANEL_TOP_W, 0, PANEL_TOP_W, PANEL_TOP_H},
                                   {0, PANEL_TOP_H, PANEL_W, PANEL_BOTTOM_H}};
    const Canvas whole = side_panel();
    const int *a = AREA[which];
    Canvas part = make_canvas(a[2], a[3], BLACK);
    for (int y = 0; y < a[3]; y++)
        for (int x = 0; x < a[2]; x++)
            part.px[static_cast<std::size_t>(y) * a[2] + x] = whole.px[static_cast<std::size_t>(a[1] + y) * PANEL_W + a[0] + x];
    return finish(part);
}

Picture make_pointer_picture()
{
    // 'X' outline, 'o' fill; the tip sits at (1, 1), the pointer's hot spot.
    static const char *ARROW[] = {
        "................",
        ".X..............",
        ".XX.............",
        ".XoX............",
        ".XooX...........",
        ".XoooX..........",
        ".XooooX.........",
        ".XoooooX........",
        ".XooooooX.......",
        ".XoooooooX......",
        ".XooooooooX.....",
        ".XoooooXXXXX....",
        ".XooXooX........",
        ".XoX.XooX.......",
        ".XX..XooX.......",
        ".X....XooX......",
        "......XooX......",
        ".......XX.......",
    };
    const int rows = sizeof ARROW / sizeof ARROW[0];
    Canvas c = make_canvas(16, rows, BLACK);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < 16; x++) {
            const std::size_t i = static_cast<std::size_t>(y) * 16 + x;
            c.masked[i] = ARROW[y][x] == '.';
            c.px[i] = ARROW[y][x] == 'o' ? WHITE : BLACK;
        }
    return finish(c);
}

// Eight ramps of 32 shades, black to white through a colour: grey, then the seven piece colours
// in the order of their blocks in zumbla.dat.
// At 15-bit colour the palette changes nothing on screen; it serves a 256-colour display.
std::vector<std::uint8_t> make_palette()
{
    const std::array<PieceId, PIECE_COUNT> ramps = pieces_in_file_order();
    std::vector<std::uint8_t> pal;
    for (int ramp = 0; ramp < 8; ramp++) {
        const Colour base = ramp == 0 ? Colour{128, 128, 128} : piece_colour(ramps[ramp - 1]);
        for (int k = 0; k < 32; k++) {
            const Colour c = k < 16 ? mix(BLACK, base, k / 16.0f) : mix(base, WHITE, (k - 16) / 16.0f);
            for (const float v : {c.r, c.g, c.b})
                pal.push_back(static_cast<std::uint8_t>(std::lround(v * 63 / 255)));
        }
    }
    return pal;
}

// datafile_test.cpp -- the built zumbla.dat as the game loads it into the 15-bit window: 25
// objects of the right kinds and sizes in resource order, and artwork that keeps its layout:
// the HUD band black, the blocks solid and told apart by colour, buttons on their click zones,
// the pointer's hot spot drawn, tunes long enough to loop and a landing thud that does not clip.
#include <gtest/gtest.h>
#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "picture_details.h"
#include "test_pieces.h"
#include "hud/hud.h"
#include "resources/layout.h"
#include "resources/resources.h"

class Zumbla : public testing::Test {
protected:
    DATAFILE *data = nullptr;

    void SetUp() override
    {
        data = load_datafile(BUILD_DIR "/zumbla.dat");
        ASSERT_NE(data, nullptr) << "cannot load " BUILD_DIR "/zumbla.dat";
    }
    void TearDown() override
    {
        if (data)
            unload_datafile(data);
    }
    BITMAP *picture(int number) const { return static_cast<BITMAP *>(data[number].dat); }
};

struct Pixel { int r, g, b; bool masked; };

static Pixel pixel_at(BITMAP *bmp, int x, int y)
{
    const int depth = bitmap_color_depth(bmp);
    const int c = getpixel(bmp, x, y);
    return {getr_depth(depth, c), getg_depth(depth, c), getb_depth(depth, c), c == bitmap_mask_color(bmp)};
}

static int colour_distance(Pixel a, Pixel b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The 25 objects the game addresses by number: each one's kind and, for a picture, the area the
// game draws: a block exactly the 20-pixel pitch of the well's cells, any other at least its area.
TEST_F(Zumbla, holds_the_25_objects_in_resource_order)
{
    enum Rule { ANY, EXACTLY, AT_LEAST };
    struct Object { int number; const char *name; int kind; int w, h; Rule rule; };
    const int BMP = DAT_BITMAP, SAMP = DAT_SAMPLE, MIDI = DAT_MIDI, PAL = DAT_PALETTE;
    const Object objects[] = {
        { 0, "BLOCK_O",        BMP,   20,  20, EXACTLY }, { 1, "NEXT_O",         BMP,   80,  80, AT_LEAST},
        { 2, "SND_LAND",       SAMP,   0,   0, ANY     }, { 3, "PANEL_LEFT",     BMP,  220, 317, AT_LEAST},
        { 4, "GAMEOVER_BMP",   BMP,  640, 480, AT_LEAST}, { 5, "BLOCK_T",        BMP,   20,  20, EXACTLY },
        { 6, "NEXT_T",         BMP,   80,  80, AT_LEAST}, { 7, "MUSIC_GAME",     MIDI,   0,   0, ANY     },
        { 8, "MUSIC_TITLE",    MIDI,   0,   0, ANY     }, { 9, "BLOCK_Z",        BMP,   20,  20, EXACTLY },
        {10, "NEXT_Z",         BMP,   80,  80, AT_LEAST}, {11, "BLOCK_J",        BMP,   20,  20, EXACTLY },
        {12, "NEXT_J",         BMP,   80,  80, AT_LEAST}, {13, "MUSIC_GAMEOVER", MIDI,   0,   0, ANY     },
        {14, "GAME_PAL",       PAL,    0,   0, ANY     }, {15, "MOUSE_BMP",      BMP,    2,   2, AT_LEAST},
        {16, "BLOCK_S",        BMP,   20,  20, EXACTLY }, {17, "NEXT_S",         BMP,   80,  80, AT_LEAST},
        {18, "BLOCK_I",        BMP,   20,  20, EXACTLY }, {19, "NEXT_I",         BMP,   80,  80, AT_LEAST},
        {20, "TITLE_BMP",      BMP,  640, 480, AT_LEAST}, {21, "PANEL_BOTTOM",   BMP,  440, 163, AT_LEAST},
        {22, "PANEL_RIGHT",    BMP,  220, 317, AT_LEAST}, {23, "BLOCK_L",        BMP,   20,  20, EXACTLY },
        {24, "NEXT_L",         BMP,   80,  80, AT_LEAST},
    };
    int count = 0;
    while (data[count].type != DAT_END)
        count++;
    ASSERT_EQ(count, 25);

    for (const Object &t : objects) {
        SCOPED_TRACE(testing::Message() << "object " << t.number << " (" << t.name << ")");
        const DATAFILE &object = data[t.number];
        ASSERT_EQ(object.type, t.kind);
        ASSERT_NE(object.dat, nullptr);
        // The generator names each object after its constant, which a reader of the file sees.
        EXPECT_STREQ(get_datafile_property(&object, DAT_ID('N', 'A', 'M', 'E')), t.name);
        if (t.rule == ANY)
            continue;
        const BITMAP *bmp = picture(t.number);
        if (t.rule == EXACTLY) {
            EXPECT_EQ(bmp->w, t.w);
            EXPECT_EQ(bmp->h, t.h);
        } else {
            EXPECT_GE(bmp->w, t.w);
            EXPECT_GE(bmp->h, t.h);
        }
    }
}

// Each preview picture shows its own piece's shape, one of its four rotations, in the colour
// of that piece's block picture.
TEST_F(Zumbla, previews_show_their_piece)
{
    for (const TestPiece &t : TEST_PIECES) {
        SCOPED_TRACE(t.letter);
        BITMAP *bmp = picture(t.preview);
        const Pixel black = {0, 0, 0, false};
        int x1 = 80, y1 = 80, x2 = -1, y2 = -1;
        for (int y = 0; y < 80; y++)
            for (int x = 0; x < 80; x++)
                if (colour_distance(pixel_at(bmp, x, y), black) > 0)
                    x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
        ASSERT_GE(x2, 0) << "an empty preview";
        const int pitch = PREVIEW_BLOCK_PITCH, left = x1 - 1, top = y1 - 1;
        std::vector<std::string> seen;
        for (int r = 0; r < (y2 - top + 2) / pitch; r++) {
            std::string row;
            for (int c = 0; c < (x2 - left + 2) / pitch; c++) {
                const Pixel p = pixel_at(bmp, left + c * pitch + pitch / 2, top + r * pitch + pitch / 2);
                row += colour_distance(p, black) > 0 ? '#' : '.';
                if (row.back() == '#') {
                    EXPECT_LE(colour_distance(p, pixel_at(picture(t.block), 10, 10)), 3 * 24)
                        << "a block of another colour at " << c << "," << r;
                }
            }
            seen.push_back(row);
        }
        EXPECT_TRUE(same_piece_shape(t.shape, seen)) << testing::PrintToString(seen);
    }
}

// The HUD texts are drawn opaque on black; anything else under them would show as a frame
// around every number.
TEST_F(Zumbla, hud_band_of_the_side_panel_is_black)
{
    BITMAP *bottom = picture(PANEL_BOTTOM);
    int stray = 0;
    for (int y = HUD_BAND_Y1; y <= HUD_BAND_Y2; y++)
        for (int x = HUD_BAND_X1; x <= HUD_BAND_X2; x++) {
            const Pixel p = pixel_at(bottom, x - PANEL_X, y - PANEL_TOP_H);
            stray += (p.r || p.g || p.b) ? 1 : 0;
        }
    EXPECT_EQ(stray, 0);
}

TEST_F(Zumbla, blocks_are_solid_and_told_apart_by_colour)
{
    const struct { int number; const char *name; } blocks[] = {
        {BLOCK_O, "O"}, {BLOCK_T, "T"}, {BLOCK_Z, "Z"}, {BLOCK_J, "J"},
        {BLOCK_S, "S"}, {BLOCK_I, "I"}, {BLOCK_L, "L"},
    };
    Pixel centre[7];
    for (int k = 0; k < 7; k++) {
        SCOPED_TRACE(blocks[k].name);
        BITMAP *bmp = picture(blocks[k].number);
        // The inner 16x16 covers the cell; only the outermost ring may let the black well through.
        int holes = 0;
        for (int y = 2; y <= 17; y++)
            for (int x = 2; x <= 17; x++)
                holes += pixel_at(bmp, x, y).masked ? 1 : 0;
        EXPECT_EQ(holes, 0);
        centre[k] = pixel_at(bmp, 10, 10);
        EXPECT_GT(centre[k].r + centre[k].g + centre[k].b, 150) << "a block's face must stand out on black";
    }
    for (int a = 0; a < 7; a++)
        for (int b = a + 1; b < 7; b++)
            EXPECT_GE(colour_distance(centre[a], centre[b]), 60)
                << blocks[a].name << " and " << blocks[b].name << " look alike";
}

// A button is painted exactly over each click zone: its rim runs along the zone's bounds in one
// colour (give or take the dither's single 15-bit step per channel), and the pixel just outside
// the zone's top-left corner is not part of it.
TEST_F(Zumbla, buttons_cover_their_click_zones)
{
    struct Case { const char *name; int picture; Zone zone; };
    const Case cases[] = {
        {"play",     TITLE_BMP,    PLAY_ZONE},
        {"exit",     TITLE_BMP,    EXIT_ZONE},
        {"continue", GAMEOVER_BMP, CONTINUE_ZONE},
    };
    const int STEP = 3 * 8;   // one level of each 5-bit channel, in 8-bit units
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BITMAP *bmp = picture(c.picture);
        const Zone &t = c.zone;
        const Pixel rim = pixel_at(bmp, t.x1, t.y1);
        int off_rim = 0;
        for (int x = t.x1; x <= t.x2; x++)
            for (const int y : {t.y1, t.y2})
                off_rim += colour_distance(pixel_at(bmp, x, y), rim) > STEP ? 1 : 0;
        for (int y = t.y1; y <= t.y2; y++)
            for (const int x : {t.x1, t.x2})
                off_rim += colour_distance(pixel_at(bmp, x, y), rim) > STEP ? 1 : 0;
        EXPECT_EQ(off_rim, 0);
        EXPECT_GT(colour_distance(pixel_at(bmp, t.x1 - 1, t.y1 - 1), rim), STEP);
    }
}

TEST_F(Zumbla, pointer_is_drawn_at_its_hot_spot)
{
    BITMAP *pointer = picture(MOUSE_BMP);
    EXPECT_FALSE(pixel_at(pointer, 1, 1).masked);
    EXPECT_TRUE(pixel_at(pointer, 0, 0).masked) << "the pointer must not cover a box of background";
}

// Pictures are stored at the screen's 15-bit depth, so loading them converts nothing, and hold
// exactly what the generator drew as the 15-bit screen shows it: every pixel, the mask colour
// of sprites and pointer included. Read back with conversion off, a picture keeps the depth it
// is stored at.
TEST_F(Zumbla, pictures_are_stored_as_the_screen_shows_them)
{
    std::FILE *list = std::fopen(BUILD_DIR "/assets/objects.txt", "r");
    ASSERT_NE(list, nullptr) << "the generator's list of objects is missing";
    set_color_conversion(COLORCONV_NONE);
    DATAFILE *stored = load_datafile(BUILD_DIR "/zumbla.dat");
    set_color_conversion(COLORCONV_TOTAL);
    ASSERT_NE(stored, nullptr);
    char name[64], kind[8], file[256];
    int number = 0, pictures = 0;
    for (; std::fscanf(list, "%63s %7s %255s", name, kind, file) == 3; number++) {
        if (std::string(kind) != "BMP")
            continue;
        SCOPED_TRACE(name);
        pictures++;
        BITMAP *kept = static_cast<BITMAP *>(stored[number].dat);
        EXPECT_EQ(bitmap_color_depth(kept), 15);
        BITMAP *drawn = load_bitmap((std::string(BUILD_DIR "/assets/") + file).c_str(), nullptr);
        ASSERT_NE(drawn, nullptr);
        ASSERT_EQ(bitmap_color_depth(drawn), 15);
        ASSERT_EQ(kept->w, drawn->w);
        ASSERT_EQ(kept->h, drawn->h);
        int differ = 0;
        for (int y = 0; y < drawn->h; y++)
            for (int x = 0; x < drawn->w; x++)
                differ += getpixel(kept, x, y) != getpixel(drawn, x, y);
        EXPECT_EQ(differ, 0);
        destroy_bitmap(drawn);
    }
    std::fclose(list);
    unload_datafile(stored);
    EXPECT_EQ(number, RESOURCE_COUNT);
    EXPECT_EQ(pictures, 20);
}

// The game loops each tune; a short one would repeat too often. The thud is played centred at
// full volume, which the mixer halves on each channel: its own samples stay short of full scale
// (the e2e sound test measures it over the music).
TEST_F(Zumbla, tunes_last_and_the_thud_is_short_and_unclipped)
{
    for (const int number : {MUSIC_TITLE, MUSIC_GAME, MUSIC_GAMEOVER}) {
        SCOPED_TRACE(number);
        EXPECT_GE(get_midi_length(static_cast<MIDI *>(data[number].dat)), 20);
    }

    const SAMPLE *thud = static_cast<SAMPLE *>(data[SND_LAND].dat);
    ASSERT_FALSE(thud->stereo);
    const double seconds = double(thud->len) / thud->freq;
    EXPECT_GE(seconds, 0.1);
    EXPECT_LE(seconds, 0.25);
    int peak = 0;   // in 16-bit steps from silence
    for (unsigned long i = 0; i < thud->len; i++) {
        const int v = thud->bits == 8 ? (static_cast<const unsigned char *>(thud->data)[i] - 128) * 256
                                      : static_cast<const unsigned short *>(thud->data)[i] - 32768;
        peak = std::max(peak, std::abs(v));
    }
    EXPECT_GT(peak, 3000) << "the thud should be heard";
    EXPECT_LT(peak, 32767) << "the thud is clipped";
}

// The side panel as the game composes it, in its own coordinates (screen x - PANEL_X).
static Pixel panel_pixel(const Zumbla &, BITMAP *left, BITMAP *right, BITMAP *bottom, int x, int y)
{
    if (y >= PANEL_TOP_H)
        return pixel_at(bottom, x, y - PANEL_TOP_H);
    return x < PANEL_TOP_W ? pixel_at(left, x, y) : pixel_at(right, x - PANEL_TOP_W, y);
}

// The lit rim that the cards have along their bottom and right edges.
static bool is_lit_rim(Pixel p)
{
    return colour_distance(p, Pixel{110, 120, 162, false}) <= 60;
}

// Every card's lit bottom rim, and the HUD band's, runs between the same two columns: the band
// lines up with the cards above it and is framed like them. The panel's first column is the same
// rim, the whole height, framing the well.
TEST_F(Zumbla, side_panel_cards_and_hud_band_share_their_frame_columns)
{
    BITMAP *left = picture(PANEL_LEFT), *right = picture(PANEL_RIGHT), *bottom = picture(PANEL_BOTTOM);
    auto at = [&](int x, int y) { return panel_pixel(*this, left, right, bottom, x, y); };

    struct Run { int y, from, to; };
    std::vector<Run> rims;
    for (int y = 0; y < WINDOW_H; y++)
        for (int x = 8; x < PANEL_W;) {
            int end = x;
            while (end < PANEL_W && is_lit_rim(at(end, y)))
                end++;
            if (end - x >= 60)
                rims.push_back({y, x, end - 1});
            x = end + 1;
        }
    std::vector<Run> cards, band;
    for (const Run &r : rims)
        (r.y >= HUD_BAND_Y1 - 1 ? band : cards).push_back(r);
    ASSERT_GE(cards.size(), 3u) << "no cards found above the HUD band";
    ASSERT_EQ(band.size(), 1u) << "the HUD band needs one lit bottom rim";

    int from = PANEL_W, to = 0;
    for (const Run &r : cards) {
        from = std::min(from, r.from);
        to = std::max(to, r.to);
    }
    EXPECT_EQ(band[0].from, from) << "left edge of the band against the cards'";
    EXPECT_EQ(band[0].to, to) << "right edge of the band against the cards'";
    EXPECT_EQ(to + PANEL_X, HUD_BAND_X2 + 1) << "the cards end at the HUD band's frame";
    int unframed = 0;
    for (int y = HUD_BAND_Y1; y < band[0].y; y++)
        unframed += is_lit_rim(at(to, y)) ? 0 : 1;
    EXPECT_EQ(unframed, 0) << "the band's right edge is framed at x " << to + PANEL_X;

    int open = 0;
    for (int y = 0; y < WINDOW_H; y++)
        open += is_lit_rim(at(0, y)) ? 0 : 1;
    EXPECT_EQ(open, 0) << "rows where the panel's left edge does not frame the well";
}

// The backdrop of the full-screen pictures changes smoothly from pixel to pixel, but for its
// grid at the well's cell pitch. Around each plate, button and frame (shadows included) a ring
// of backdrop stays clear: a faint piece drifting there shows as edges of several 15-bit steps.
TEST_F(Zumbla, background_shapes_keep_clear_of_plates_buttons_and_frames)
{
    struct Case { const char *name; int picture; int x1, y1, x2, y2; };
    constexpr int SHADOW = 4;   // pixels a button's shadow reaches right of and below its zone
    auto button = [](const char *name, int picture, const Zone &z) {
        return Case{name, picture, z.x1, z.y1, z.x2 + SHADOW, z.y2 + SHADOW};
    };
    // The small wells' frames with their shadows.
    const PictureBox title_well = well_frame(TITLE_WELL_X, TITLE_WELL_Y, TITLE_WELL_ROWS);
    const PictureBox game_over_well = well_frame(GAME_OVER_WELL_X, GAME_OVER_WELL_Y, GAME_OVER_WELL_ROWS);
    const Case cases[] = {
        {"title plate",      TITLE_BMP, TITLE_PLATE.x1, TITLE_PLATE.y1, TITLE_PLATE.x2, TITLE_PLATE.y2},
        button("play button", TITLE_BMP, PLAY_ZONE),
        button("exit button", TITLE_BMP, EXIT_ZONE),
        {"how to play card", TITLE_BMP, HOW_TO_PLAY_CARD.x1, HOW_TO_PLAY_CARD.y1, HOW_TO_PLAY_CARD.x2, HOW_TO_PLAY_CARD.y2},
        {"title well frame", TITLE_BMP, title_well.x1 - 2, title_well.y1, title_well.x2 + 2, title_well.y2 + 2},
        button("continue button", GAMEOVER_BMP, CONTINUE_ZONE),
        {"game over well",   GAMEOVER_BMP, game_over_well.x1 - 4, game_over_well.y1 - 2, game_over_well.x2 + 4,
         game_over_well.y2 + 4},
    };
    constexpr int RING = 4, EDGE = 3 * 8;   // pixels; three 15-bit steps in 8-bit units
    auto on_grid = [](int x, int y) { return x % CELL_SIZE == 0 || y % CELL_SIZE == 0; };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        BITMAP *bmp = picture(t.picture);
        int edges = 0;
        for (int y = std::max(0, t.y1 - RING); y <= std::min(WINDOW_H - 2, t.y2 + RING); y++)
            for (int x = std::max(0, t.x1 - RING); x <= std::min(WINDOW_W - 2, t.x2 + RING); x++) {
                const bool in_element = x >= t.x1 - 1 && x <= t.x2 + 1 && y >= t.y1 - 1 && y <= t.y2 + 1;
                if (in_element || on_grid(x, y))
                    continue;
                const Pixel p = pixel_at(bmp, x, y);
                for (const auto &n : {std::make_pair(x + 1, y), std::make_pair(x, y + 1)}) {
                    if (on_grid(n.first, n.second))
                        continue;
                    const Pixel q = pixel_at(bmp, n.first, n.second);
                    if (std::abs(p.r - q.r) > EDGE || std::abs(p.g - q.g) > EDGE || std::abs(p.b - q.b) > EDGE)
                        edges++;
                }
            }
        EXPECT_EQ(edges, 0);
    }
}

// Nothing is painted over a frame once it is drawn: the lit top edge of each frame is one colour
// along its whole length (give or take the dither's single 15-bit step per channel).
TEST_F(Zumbla, frames_are_drawn_whole)
{
    struct Case { const char *name; int picture; int y, x1, x2; };
    const PictureBox title_well = well_frame(TITLE_WELL_X, TITLE_WELL_Y, TITLE_WELL_ROWS);
    const PictureBox game_over_well = well_frame(GAME_OVER_WELL_X, GAME_OVER_WELL_Y, GAME_OVER_WELL_ROWS);
    const int B = WELL_FRAME_BEVEL;
    // The plate's frame is 3 pixels wide too.
    const Case cases[] = {
        {"title plate",      TITLE_BMP,    TITLE_PLATE.y1, TITLE_PLATE.x1 + 3, TITLE_PLATE.x2 - 3},
        {"title well",       TITLE_BMP,    title_well.y1, title_well.x1 + B, title_well.x2 - B},
        {"game over well",   GAMEOVER_BMP, game_over_well.y1, game_over_well.x1 + B, game_over_well.x2 - B},
    };
    const int STEP = 9;   // one 15-bit level, in 8-bit units
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        BITMAP *bmp = picture(t.picture);
        const Pixel first = pixel_at(bmp, t.x1, t.y);
        int off = 0;
        for (int x = t.x1; x <= t.x2; x++) {
            const Pixel p = pixel_at(bmp, x, t.y);
            off += std::abs(p.r - first.r) > STEP || std::abs(p.g - first.g) > STEP || std::abs(p.b - first.b) > STEP;
        }
        EXPECT_EQ(off, 0);
    }
}

// make_assets.cpp -- writes the sources of zumbla.dat, the game's one resource file, at build time.
// Usage: make_assets WORK_DIR FREEPATS.cfg
// It leaves in WORK_DIR every picture as a truecolour .bmp, the palette as an 8-bit .bmp
// (game_pal.bmp), the three tunes as .mid files and the landing sound as a .wav; the build packs
// them into zumbla.dat with the library's own dat tool, so the datafile is written by a tool
// that does not share the game's reading of the format. It also writes freepats.cfg, the
// freepats patch index rewritten for pat2dat, from which the build makes patches.dat.
#include <allegro.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets.h"

using Bytes = std::vector<std::uint8_t>;


void fail(const std::string &what)
{
    std::fprintf(stderr, "make_assets: %s\n", what.c_str());
    std::exit(1);
}

static void write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        fail("cannot write " + path);
}

// Source files for dat ---------------------------------------------------------------------

static void save_picture(const std::string &path, const Picture &p)
{
    BITMAP *bmp = create_bitmap_ex(24, p.width, p.height);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const std::uint8_t *c = &p.rgb[(std::size_t(y) * p.width + x) * 3];
            putpixel(bmp, x, y, makecol24(c[0], c[1], c[2]));
        }
    const int failed = save_bmp(path.c_str(), bmp, nullptr);
    destroy_bitmap(bmp);
    if (failed)
        fail("cannot write " + path);
}

// The palette as an 8-bit picture of its 256 colours, 16 by 16, which dat takes a palette from.
static void save_palette(const std::string &path, const std::vector<std::uint8_t> &rgb)
{
    PALETTE pal;
    for (int i = 0; i < 256; i++)
        pal[i] = RGB{rgb[std::size_t(i) * 3], rgb[std::size_t(i) * 3 + 1], rgb[std::size_t(i) * 3 + 2], 0};
    BITMAP *bmp = create_bitmap_ex(8, 16, 16);
    for (int i = 0; i < 256; i++)
        putpixel(bmp, i % 16, i / 16, i);
    const int failed = save_bmp(path.c_str(), bmp, pal);
    destroy_bitmap(bmp);
    if (failed)
        fail("cannot write " + path);
}

// ---------------------------------------------------------------------------------------------

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_assets WORK_DIR FREEPATS.cfg\n");
        return 2;
    }
    const std::string work = argv[1], freepats = argv[2];
    std::error_code error;
    std::filesystem::create_directories(work, error);
    if (error)
        fail("cannot create " + work + ": " + error.message());
    // The library is wanted for its font and BMP writer only: no display, no sound.
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        fail(std::string("cannot start the library: ") + allegro_error);

    // Each source file is named after its object in lower case (BLOCK_O: block_o.bmp).
    auto picture = [&](const std::string &name, const Picture &p) {
        std::string file = name;
        for (char &ch : file)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        save_picture(work + "/" + file + ".bmp", p);
    };

    // Each piece's block and preview are named after its letter (BLOCK_O, NEXT_O).
    for (int k = 0; k < PIECE_COUNT; k++) {
        const PieceId piece = PieceId(k);
        picture(std::string("BLOCK_") + PIECES[piece].name, make_block_picture(piece));
        picture(std::string("NEXT_") + PIECES[piece].name, make_preview_picture(piece));
    }
    picture("TITLE_BMP", make_title_picture());
    picture("GAMEOVER_BMP", make_game_over_picture());
    picture("PANEL_LEFT", make_panel_picture(0));
    picture("PANEL_RIGHT", make_panel_picture(1));
    picture("PANEL_BOTTOM", make_panel_picture(2));
    picture("MOUSE_BMP", make_pointer_picture());
    save_palette(work + "/game_pal.bmp", make_palette());
    write_file(work + "/snd_land.wav", wav_file_bytes(make_landing_sound(), LANDING_RATE));

    const struct { const char *name, *file; Tune tune; } TUNES[] = {
        {"MUSIC_TITLE", "title.mid", make_title_tune()},
        {"MUSIC_GAME", "game.mid", make_game_tune()},
        {"MUSIC_GAMEOVER", "gameover.mid", make_game_over_tune()},
    };
    // A note for which freepats has no patch would play as silence.
    const PatchIndex patches = make_patch_index(freepats, work);
    write_file(work + "/freepats.cfg", Bytes(patches.text.begin(), patches.text.end()));
    for (const auto &t : TUNES) {
        if (t.tune.seconds < 20)
            fail(std::string(t.name) + " lasts under 20 seconds before it loops");
        for (const int program : t.tune.programs)
            if (!patches.instrument[program])
                fail(std::string(t.name) + " plays General MIDI program " + std::to_string(program) +
                     ", which freepats has no patch for");
        for (const int key : t.tune.drum_keys)
            if (!patches.drum[key])
                fail(std::string(t.name) + " plays drum key " + std::to_string(key) + ", which freepats has no patch for");
        write_file(work + "/" + t.file, midi_file_bytes(t.tune));
    }
    return 0;
}

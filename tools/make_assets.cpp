// make_assets.cpp -- writes the sources of zumbla.dat, the game's one resource file, at build time.
// Usage: make_assets WORK_DIR FREEPATS.cfg
// It leaves in WORK_DIR every picture as a truecolour .bmp, the palette as an 8-bit .bmp
// (game_pal.bmp), the three tunes as .mid files and the landing sound as a .wav, and objects.txt,
// which lists them in file order (name, kind, source file, one object a line) as the resource
// table does; the build packs them into zumbla.dat from that list with the library's own dat
// tool, so the datafile is written by a tool that does not share the game's reading of the
// format. It also writes freepats.cfg, the freepats patch index rewritten for pat2dat, and the
// link to freepats' folder that it names the patches through, from which the build makes
// patches.dat.
#include <allegro.h>

#include <algorithm>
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
#include "resources/resources.h"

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

    // Every picture by object number.
    std::vector<Picture> pictures(RESOURCE_COUNT);
    for (int k = 0; k < PIECE_COUNT; k++) {
        const PieceId piece = PieceId(k);
        pictures[PIECES[piece].block_code] = make_block_picture(piece);
        pictures[PIECES[piece].preview] = make_preview_picture(piece);
    }
    pictures[TITLE_BMP] = make_title_picture();
    pictures[GAMEOVER_BMP] = make_game_over_picture();
    pictures[PANEL_LEFT] = make_panel_picture(0);
    pictures[PANEL_RIGHT] = make_panel_picture(1);
    pictures[PANEL_BOTTOM] = make_panel_picture(2);
    pictures[MOUSE_BMP] = make_pointer_picture();

    const struct { int number; const char *file; Tune tune; } TUNES[] = {
        {MUSIC_TITLE, "title.mid", make_title_tune()},
        {MUSIC_GAME, "game.mid", make_game_tune()},
        {MUSIC_GAMEOVER, "gameover.mid", make_game_over_tune()},
    };
    // A note for which freepats has no patch would play as silence.
    const PatchIndex patches = make_patch_index(freepats, work);
    write_file(work + "/freepats.cfg", Bytes(patches.text.begin(), patches.text.end()));
    const std::filesystem::path link = std::filesystem::path(work) / PATCH_LINK;
    std::filesystem::remove(link, error);
    std::filesystem::create_directory_symlink(patches.patch_dir, link, error);
    if (error)
        fail("cannot link " + link.string() + " to " + patches.patch_dir + ": " + error.message());
    for (const auto &t : TUNES) {
        const std::string name = RESOURCE_TABLE[t.number].name;
        if (t.tune.seconds < 20)
            fail(name + " lasts under 20 seconds before it loops");
        for (const int program : t.tune.programs)
            if (!patches.instrument[program])
                fail(name + " plays General MIDI program " + std::to_string(program) +
                     ", which freepats has no patch for");
        for (const int key : t.tune.drum_keys)
            if (!patches.drum[key])
                fail(name + " plays drum key " + std::to_string(key) + ", which freepats has no patch for");
    }

    // Each object's source, named after it in lower case (BLOCK_O: block_o.bmp) but for the
    // tunes, whose names pat2dat is given too; then dat's list of them.
    std::string list;
    for (const Resource &object : RESOURCE_TABLE) {
        const std::string no_source = std::string(object.name) + ": the generator makes no source for it";
        std::string file = object.name;
        for (char &ch : file)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        const std::uint32_t kind = datafile_kind(object.kind);
        if (kind == datafile_kind("BMP ")) {
            const Picture &p = pictures[object.number];
            if (p.rgb.empty())
                fail(no_source);
            if (!size_fits(object, p.width, p.height))
                fail(std::string(object.name) + " is drawn " + std::to_string(p.width) + " by " +
                     std::to_string(p.height) + " pixels, which the game cannot use");
            file += ".bmp";
            save_picture(work + "/" + file, p);
        } else if (kind == datafile_kind("PAL ")) {
            file += ".bmp";
            save_palette(work + "/" + file, make_palette());
        } else if (kind == datafile_kind("SAMP")) {
            file += ".wav";
            write_file(work + "/" + file, wav_file_bytes(make_landing_sound(), LANDING_RATE));
        } else {
            const auto *tune = std::find_if(std::begin(TUNES), std::end(TUNES),
                                            [&](const auto &t) { return t.number == object.number; });
            if (tune == std::end(TUNES))
                fail(no_source);
            file = tune->file;
            write_file(work + "/" + file, midi_file_bytes(tune->tune));
        }
        std::string kind_text = object.kind;   // dat takes a kind without its padding: BMP for "BMP "
        kind_text.erase(kind_text.find_last_not_of(' ') + 1);
        list += std::string(object.name) + " " + kind_text + " " + file + "\n";
    }
    write_file(work + "/objects.txt", Bytes(list.begin(), list.end()));
    return 0;
}

// make_assets.cpp -- writes the sources of zumbla.dat, the game's one resource file, at build time.
// Usage: make_assets WORK_DIR FREEPATS.cfg
// It leaves in WORK_DIR every picture as a truecolour .bmp, the palette as an 8-bit .bmp
// (game_pal.bmp), the three tunes as .mid files and the landing sound as a .wav, and objects.txt,
// which lists them in file order (name, kind, source file, one object a line) as the resource
// table does; the build packs them into zumbla.dat from that list with the library's own dat
// tool, so the datafile is written by a tool that does not share the game's reading of the
// format. It also writes freepats.cfg, the freepats patch index rewritten for pat2dat, from
// which the build makes patches.dat.
#include <allegro.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

static void save_wav(const std::string &path, const std::vector<std::int16_t> &samples)
{
    auto le = [](Bytes &out, std::uint32_t v, int n) {
        for (int k = 0; k < n; k++)
            out.push_back(std::uint8_t(v >> (8 * k)));
    };
    const std::uint32_t data_size = std::uint32_t(samples.size() * 2);
    Bytes out = {'R', 'I', 'F', 'F'};
    le(out, 36 + data_size, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(out, 16, 4);
    le(out, 1, 2);                  // PCM
    le(out, 1, 2);                  // mono
    le(out, LANDING_RATE, 4);
    le(out, LANDING_RATE * 2, 4);   // bytes a second
    le(out, 2, 2);                  // bytes a frame
    le(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    le(out, data_size, 4);
    for (const std::int16_t s : samples)
        le(out, std::uint16_t(s), 2);
    write_file(path, out);
}

// The library's patch index differs from freepats' (timidity's): instruments are numbered 1 to
// 128 (General MIDI program + 1), and drums are listed by key inside a block numbered 129-256.
// pat2dat also ignores a `dir` line and looks for each patch relative to the directory of the
// index it is given, so the index written here names every patch by its path from there.
struct PatchSet {
    bool instrument[128];   // by General MIDI program, counted from 0
    bool drum[128];         // by key on the drum channel
};

static PatchSet write_patch_index(const std::string &from, const std::string &to_dir)
{
    PatchSet set{};
    std::ifstream in(from);
    if (!in)
        fail("cannot read " + from + " (Debian package freepats)");
    enum { NONE, INSTRUMENTS, DRUMS } section = NONE;
    std::string line, dir, instruments, drums;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "dir")
            dir = second;
        else if (first == "bank")
            section = second == "0" ? INSTRUMENTS : NONE;
        else if (first == "drumset")
            section = second == "0" ? DRUMS : NONE;
        else if (section != NONE && !first.empty() && std::isdigit(static_cast<unsigned char>(first[0])) &&
                 second.size() > 4 && second.compare(second.size() - 4, 4, ".pat") == 0) {
            if (dir.empty())
                fail(from + " names patches before its dir line");
            const std::filesystem::path patch = std::filesystem::path(dir) / second;
            const std::string where = std::filesystem::relative(patch, to_dir).string();
            const int number = std::atoi(first.c_str());
            if (section == INSTRUMENTS && number >= 0 && number < 128) {
                instruments += std::to_string(number + 1) + " " + where + "\n";
                set.instrument[number] = true;
            } else if (section == DRUMS && number >= 0 && number < 128) {
                drums += std::to_string(number) + " " + where + "\n";
                set.drum[number] = true;
            }
        }
    }
    if (instruments.empty() || drums.empty())
        fail(from + " lists no instruments or no drums");
    const std::string index = "# Patch index for the library's DIGMID synth, made from " + from + "\n" + instruments +
                              "129-256 begin_multipatch default blank\n" + drums + "end_multipatch\n";
    write_file(to_dir + "/freepats.cfg", Bytes(index.begin(), index.end()));
    return set;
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

    // Every picture by object number. They are drawn in this order because the grain of the
    // full-screen pictures and of the side panel comes from one seeded stream of numbers.
    std::vector<Picture> pictures(RESOURCE_COUNT);
    const struct { int block, preview; } PIECES[PIECE_COUNT] = {   // the pictures' order O T Z J S I L
        {BLOCK_O, NEXT_O}, {BLOCK_T, NEXT_T}, {BLOCK_Z, NEXT_Z}, {BLOCK_J, NEXT_J},
        {BLOCK_S, NEXT_S}, {BLOCK_I, NEXT_I}, {BLOCK_L, NEXT_L},
    };
    for (int k = 0; k < PIECE_COUNT; k++) {
        pictures[PIECES[k].block] = make_block_picture(k);
        pictures[PIECES[k].preview] = make_preview_picture(k);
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
    const PatchSet patches = write_patch_index(freepats, work);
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
            save_wav(work + "/" + file, make_landing_sound());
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

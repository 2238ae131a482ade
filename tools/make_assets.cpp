// make_assets.cpp -- writes zumbla.dat, the game's one resource file, at build time.
// Usage: make_assets OUTPUT.dat WORK_DIR FREEPATS.cfg
// Besides the datafile it leaves in WORK_DIR the three tunes as .mid files and freepats.cfg, the
// freepats patch index rewritten for pat2dat, from which the build makes patches.dat; and every
// picture and the landing sound as .bmp and .wav files, to look at and listen to.
// The datafile is written uncompressed: the game walks its raw bytes before loading it.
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
#include "shell/resources.h"

using Bytes = std::vector<std::uint8_t>;

static constexpr std::uint32_t id4(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

void fail(const std::string &what)
{
    std::fprintf(stderr, "make_assets: %s\n", what.c_str());
    std::exit(1);
}

// The datafile stores its numbers big-endian.
static void put16(Bytes &out, int v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

static void put32(Bytes &out, std::uint32_t v)
{
    put16(out, int(v >> 16));
    put16(out, int(v & 0xffff));
}

static void write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        fail("cannot write " + path);
}

// Object contents in the layouts the library's datafile loader reads.

static Bytes bitmap_object(const Picture &p)
{
    Bytes out;
    put16(out, 24);   // truecolour, converted to the screen's depth at load time
    put16(out, p.width);
    put16(out, p.height);
    out.insert(out.end(), p.rgb.begin(), p.rgb.end());
    return out;
}

static Bytes sample_object(const std::vector<std::int16_t> &samples)
{
    Bytes out;
    put16(out, 16);
    put16(out, LANDING_RATE);
    put32(out, std::uint32_t(samples.size()));
    for (const std::int16_t s : samples) {   // unsigned, little-endian
        const std::uint16_t u = std::uint16_t(s + 32768);
        out.push_back(std::uint8_t(u));
        out.push_back(std::uint8_t(u >> 8));
    }
    return out;
}

static Bytes midi_object(const Tune &tune)
{
    Bytes out;
    put16(out, tune.divisions);
    if (tune.tracks.size() > 32)
        fail("a tune has more than the 32 tracks a datafile holds");
    for (std::size_t t = 0; t < 32; t++) {
        const Bytes none;
        const Bytes &track = t < tune.tracks.size() ? tune.tracks[t] : none;
        put32(out, std::uint32_t(track.size()));
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

static Bytes palette_object(const Bytes &rgb)
{
    Bytes out;
    for (std::size_t i = 0; i < 256; i++) {
        out.insert(out.end(), {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 0});
    }
    return out;
}

struct Object {
    const char *name;   // kept as the NAME property, for `dat -l`; the game goes by number
    std::uint32_t kind;
    Bytes data;
};

static void write_datafile(const std::string &path, const std::vector<Object> &objects)
{
    Bytes out;
    put32(out, id4("slh."));   // stored uncompressed
    put32(out, id4("ALL."));
    put32(out, std::uint32_t(objects.size()));
    for (const Object &o : objects) {
        const std::string name = o.name;
        put32(out, id4("prop"));
        put32(out, id4("NAME"));
        put32(out, std::uint32_t(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        put32(out, o.kind);
        put32(out, std::uint32_t(o.data.size()));   // size in the file
        put32(out, std::uint32_t(o.data.size()));   // the same size, positive: not packed
        out.insert(out.end(), o.data.begin(), o.data.end());
    }
    write_file(path, out);
}

// Side files for people ---------------------------------------------------------------------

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
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_assets OUTPUT.dat WORK_DIR FREEPATS.cfg\n");
        return 2;
    }
    const std::string output = argv[1], work = argv[2], freepats = argv[3];
    std::error_code error;
    std::filesystem::create_directories(work, error);
    if (error)
        fail("cannot create " + work + ": " + error.message());
    // The library is wanted for its font and BMP writer only: no display, no sound.
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        fail(std::string("cannot start the library: ") + allegro_error);

    const std::uint32_t BITMAP_KIND = id4("BMP "), SAMPLE_KIND = id4("SAMP"), MIDI_KIND = id4("MIDI"),
                        PALETTE_KIND = id4("PAL ");
    std::vector<Object> objects(RESOURCE_COUNT, Object{nullptr, 0, {}});
    auto picture = [&](int number, const char *name, const Picture &p) {
        objects[std::size_t(number)] = {name, BITMAP_KIND, bitmap_object(p)};
        std::string file = name;
        for (char &ch : file)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        save_picture(work + "/" + file + ".bmp", p);
    };

    // Pieces in the pictures' order O T Z J S I L, with their block and preview numbers.
    const struct { int block, preview; const char *block_name, *preview_name; } PIECES[PIECE_COUNT] = {
        {BLOCK_O, NEXT_O, "BLOCK_O", "NEXT_O"}, {BLOCK_T, NEXT_T, "BLOCK_T", "NEXT_T"},
        {BLOCK_Z, NEXT_Z, "BLOCK_Z", "NEXT_Z"}, {BLOCK_J, NEXT_J, "BLOCK_J", "NEXT_J"},
        {BLOCK_S, NEXT_S, "BLOCK_S", "NEXT_S"}, {BLOCK_I, NEXT_I, "BLOCK_I", "NEXT_I"},
        {BLOCK_L, NEXT_L, "BLOCK_L", "NEXT_L"},
    };
    for (int k = 0; k < PIECE_COUNT; k++) {
        picture(PIECES[k].block, PIECES[k].block_name, make_block_picture(k));
        picture(PIECES[k].preview, PIECES[k].preview_name, make_preview_picture(k));
    }
    picture(TITLE_BMP, "TITLE_BMP", make_title_picture());
    picture(GAMEOVER_BMP, "GAMEOVER_BMP", make_game_over_picture());
    picture(PANEL_LEFT, "PANEL_LEFT", make_panel_picture(0));
    picture(PANEL_RIGHT, "PANEL_RIGHT", make_panel_picture(1));
    picture(PANEL_BOTTOM, "PANEL_BOTTOM", make_panel_picture(2));
    picture(MOUSE_BMP, "MOUSE_BMP", make_pointer_picture());
    objects[GAME_PAL] = {"GAME_PAL", PALETTE_KIND, palette_object(make_palette())};

    const std::vector<std::int16_t> thud = make_landing_sound();
    objects[SND_LAND] = {"SND_LAND", SAMPLE_KIND, sample_object(thud)};
    save_wav(work + "/snd_land.wav", thud);

    const struct { int number; const char *name, *file; Tune tune; } TUNES[] = {
        {MUSIC_TITLE, "MUSIC_TITLE", "title.mid", make_title_tune()},
        {MUSIC_GAME, "MUSIC_GAME", "game.mid", make_game_tune()},
        {MUSIC_GAMEOVER, "MUSIC_GAMEOVER", "gameover.mid", make_game_over_tune()},
    };
    // A note for which freepats has no patch would play as silence.
    const PatchSet patches = write_patch_index(freepats, work);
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
        objects[std::size_t(t.number)] = {t.name, MIDI_KIND, midi_object(t.tune)};
        write_file(work + "/" + t.file, midi_file_bytes(t.tune));
    }

    for (std::size_t n = 0; n < objects.size(); n++)
        if (!objects[n].name)
            fail("nothing made for object " + std::to_string(n));
    write_datafile(output, objects);
    return 0;
}

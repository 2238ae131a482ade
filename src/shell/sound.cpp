// sound.cpp -- the sound device and the music synthesiser's instruments, set up once at start.
// Sound is welcome but not needed: without a device the game plays silently, and without
// usable instruments (patches.dat) it plays with sound effects and no music, after one line
// on stderr that says why.
#include <allegro.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/shell.h"

static const char *library_reason()
{
    return allegro_error[0] ? allegro_error : "the library gave no reason";
}

// Where the synthesiser looks for its instruments, by the library's rules: the [sound] patches
// setting of allegro.cfg, else default.cfg or patches.dat in the program's folder, in the
// folders named by $ALLEGRO and $ULTRASND, and the library's usual places. "" when none is found.
static std::string find_patches()
{
    if (const char *named = get_config_string("sound", "patches", nullptr))
        return named;
    char path[1024];
    for (const char *name : {"default.cfg", "patches.dat"}) {
        if (find_allegro_resource(path, name, nullptr, nullptr, nullptr, "ULTRASND", nullptr, sizeof path) == 0)
            return path;
    }
    return "";
}

static bool read_u32(std::FILE *f, std::uint32_t &value)
{
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    value = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    return true;
}

// Walks the object headers of an uncompressed datafile, skipping contents: "" when every
// object the header counts is whole.
static std::string walk_instruments(std::FILE *f, long size)
{
    std::uint32_t magic = 0, all = 0, count = 0;
    if (!read_u32(f, magic) || !read_u32(f, all))
        return "is not an instrument file (too short)";
    if (magic == 0x736c6821)   // "slh!": compressed as a whole; the library unpacks it itself
        return "";
    if (magic != 0x736c682e || all != 0x414c4c2e || !read_u32(f, count))   // "slh.", "ALL."
        return "is not an instrument file";
    if (count == 0)
        return "holds no instruments";
    const std::string cut = "is cut short";
    for (std::uint32_t n = 0; n < count; n++) {
        std::uint32_t kind = 0, stored = 0, expanded = 0;
        // Properties (name and such) before the object itself.
        for (;;) {
            if (!read_u32(f, kind))
                return cut;
            if (kind != 0x70726f70)   // "prop"
                break;
            std::uint32_t property = 0, length = 0;
            if (!read_u32(f, property) || !read_u32(f, length) || length > static_cast<std::uint32_t>(size) ||
                std::ftell(f) + static_cast<long>(length) > size)
                return cut;
            std::fseek(f, static_cast<long>(length), SEEK_CUR);
        }
        if (!read_u32(f, stored) || !read_u32(f, expanded) || stored > static_cast<std::uint32_t>(size) ||
            std::ftell(f) + static_cast<long>(stored) > size)
            return cut;
        std::fseek(f, static_cast<long>(stored), SEEK_CUR);
    }
    return "";
}

std::string patches_problem(const std::string &path)
{
    if (path.empty())
        return "no patches.dat found";
    struct stat about;
    if (stat(path.c_str(), &about) != 0)
        return path + ": " + std::strerror(errno);
    if (S_ISDIR(about.st_mode))
        return "";   // a folder of instrument files, which the library reads itself
    // The library would open a FIFO and wait for a writer that never comes.
    if (!S_ISREG(about.st_mode))
        return path + " is not a regular file";
    if (about.st_size == 0)
        return path + " is empty";
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return path + ": " + std::strerror(errno);
    const std::string problem = walk_instruments(f, static_cast<long>(about.st_size));
    std::fclose(f);
    return problem.empty() ? "" : path + " " + problem;
}

void start_sound()
{
    std::string no_music = patches_problem(find_patches());
    if (no_music.empty()) {
        allegro_error[0] = '\0';
        if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) != 0) {
            no_music = library_reason();
        } else if (load_midi_patches() != 0) {
            no_music = "its instruments could not be loaded";
            remove_sound();
        } else {
            // Every instrument is in memory now, once: the synthesiser would otherwise open
            // its file again for every tune it starts, and never close it.
            return;
        }
    }
    // Autodetection settles for no device at all when none answers: that is no sound.
    allegro_error[0] = '\0';
    const bool installed = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0;
    if (installed && digi_card != DIGI_NONE) {
        std::fprintf(stderr, "brikovane: no music (%s); playing without music\n", no_music.c_str());
        return;
    }
    const std::string no_sound = library_reason();
    remove_sound();
    install_sound(DIGI_NONE, MIDI_NONE, nullptr);
    std::fprintf(stderr, "brikovane: no sound device (%s); playing without sound\n", no_sound.c_str());
}

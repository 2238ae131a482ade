// sound.cpp -- the sound device and the music synthesiser's instruments, set up once at start.
// Sound is welcome but not needed: without a device the game plays silently, and without
// usable instruments (patches.dat) it plays with sound effects and no music, after one line
// on stderr that says why.
#include <allegro.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "datafile/datafile.h"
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
        return path + ": not a regular file";
    const std::string ending = ".dat";
    if (path.size() < ending.size() || path.compare(path.size() - ending.size(), ending.size(), ending) != 0)
        return "";   // an instrument index in the library's own text format
    const std::string problem = check_patches(path.c_str());
    return problem.empty() ? "" : path + ": " + problem;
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

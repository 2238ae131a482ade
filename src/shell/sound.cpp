// sound.cpp -- the sound device and the music synthesiser's instruments, set up once at start.
// Sound is welcome but not needed: without a device the game plays silently, and without
// usable instruments (patches.dat) it plays with sound effects and no music, after one line
// on stderr that says why.
// The synthesiser would look for its instruments itself and read them unchecked, so the game
// looks in the same places in the same order, opens the set it finds once, checks it, and
// names that open file to the library; the library never searches.
#include <allegro.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafile/datafile.h"
#include "shell/settings.h"
#include "shell/shell.h"

static const char *library_reason()
{
    return allegro_error[0] ? allegro_error : "the library gave no reason";
}

// The instrument set at the first place the synthesiser would take, opened and checked; its
// `problem` says why there is none to use.
static CheckedFile find_patches()
{
    char program[1024];
    get_executable_name(program, sizeof program);
    std::string program_dir = program;
    program_dir.erase(program_dir.rfind('/') + 1);
    const char *named = get_config_string("sound", "patches", nullptr);
    for (const InstrumentPlace &place :
         instrument_places(named, program_dir, std::getenv("ALLEGRO"), std::getenv("ULTRADIR"), std::getenv("HOME"))) {
        // A folder is no instrument set to the library either: it looks on.
        struct stat about;
        if (stat(place.path.c_str(), &about) != 0 || S_ISDIR(about.st_mode))
            continue;
        if (!place.datafile)
            return {-1, "", place.path + ": an instrument index outside a datafile, which the game cannot check"};
        CheckedFile found = open_checked(place.path.c_str(), check_patch_set);
        if (!found.problem.empty())
            found.problem = place.path + ": " + found.problem;
        return found;
    }
    return {-1, "", "no patches.dat found"};
}

// The library takes a datafile of instruments only by a name ending in .dat, so the open file
// is named to it through a link in a folder of the game's own (readable by this user alone),
// removed again once the instruments are loaded.
static bool install_with_patches(const CheckedFile &patches, std::string &problem)
{
    char folder[] = "/tmp/brikovane-XXXXXX";
    if (!mkdtemp(folder)) {
        problem = "cannot make a folder for the instruments' link";
        return false;
    }
    const std::string link = std::string(folder) + "/patches.dat";
    bool installed = false;
    if (symlink(patches.library_path.c_str(), link.c_str()) != 0) {
        problem = "cannot link the instruments";
    } else {
        // An override, unlike a setting, is never written back to allegro.cfg.
        override_settings("[sound]\npatches = " + link + "\n");
        allegro_error[0] = '\0';
        if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) != 0) {
            problem = library_reason();
        } else if (load_midi_patches() != 0) {
            problem = "its instruments could not be loaded";
            remove_sound();
        } else {
            // Every instrument is in memory now, once: the synthesiser opens its file again
            // only for instruments it has not loaded.
            installed = true;
        }
        override_settings("");
        unlink(link.c_str());
    }
    rmdir(folder);
    return installed;
}

void start_sound()
{
    const CheckedFile patches = find_patches();
    std::string no_music = patches.problem;
    if (patches.fd >= 0) {
        const bool installed = install_with_patches(patches, no_music);
        close(patches.fd);
        if (installed)
            return;
    }
    // Autodetection settles for no device at all when none answers: that is no sound.
    allegro_error[0] = '\0';
    const bool installed = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0;
    if (installed && digi_card != DIGI_NONE) {
        std::fprintf(stderr, "brikovane: no music (%s); playing without music\n", no_music.c_str());
        return;
    }
    std::string no_sound = library_reason();
    // A device named in the player's library settings is the likelier cause than the machine.
    if (const char *device = get_config_string("sound", "alsa_device", nullptr))
        no_sound = no_sound + ", with [sound] alsa_device = " + device + " in the library's settings";
    remove_sound();
    install_sound(DIGI_NONE, MIDI_NONE, nullptr);
    std::fprintf(stderr, "brikovane: no sound device (%s); playing without sound\n", no_sound.c_str());
}

// sound.cpp -- the sound device and the music synthesiser's instruments.
// Sound is welcome but not needed: without a device the game plays silently, and without
// usable instruments (patches.dat, or a text index default.cfg with its patch files) it plays
// with sound effects and no music, after one line on stderr that says why.
// The synthesiser would look for its instruments itself and read them unchecked, so the game
// looks in the same places in the same order, reads the set it finds once, checks it, and
// hands the library its own copy in sealed memory; the library never searches, and never reads
// the player's file.
#include <allegro.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "shell/settings.h"
#include "shell/shell.h"

const char *library_reason()
{
    return allegro_error[0] ? allegro_error : "the library gave no reason";
}

// The program's folder as the system names it, in bytes, with its closing '/'. The library's
// get_executable_name gives it in the library's own text encoding (a folder named in UTF-8 comes
// back encoded twice) and cuts it at 1023 bytes; "" when /proc cannot say.
static std::string program_folder()
{
    std::vector<char> path(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return "";
        if (static_cast<std::size_t>(n) < path.size()) {
            std::string folder(path.data(), static_cast<std::size_t>(n));
            return folder.erase(folder.rfind('/') + 1);
        }
        path.resize(path.size() * 2);
    }
}

// The synthesiser loads its instruments with about 270 KiB of tables on the stack; under a lower
// stack limit it would crash the game.
constexpr rlim_t STACK_FOR_INSTRUMENTS = 1024 * 1024;

// The path of the instrument set at the first place the synthesiser would take, and whether it
// is a datafile (else a text index naming patch files): "" when found; otherwise why there is
// none to use.
static std::string find_patches(std::string &path, bool &datafile)
{
    const char *named = get_config_string("sound", "patches", nullptr);
    for (const InstrumentPlace &place : instrument_places(named, program_folder(), std::getenv("ALLEGRO"),
                                                          std::getenv("ULTRADIR"), std::getenv("HOME"))) {
        // A folder is no instrument set to the library either: it looks on.
        struct stat about;
        if (stat(place.path.c_str(), &about) != 0) {
            if (named && *named && place.path == named)
                return place.path + ", which allegro.cfg's [sound] patches names, cannot be read (" +
                       std::strerror(errno) + ")";
            continue;
        }
        if (S_ISDIR(about.st_mode))
            continue;
        path = place.path;
        datafile = place.datafile;
        return "";
    }
    if (named && *named)
        return std::string("no instrument set where allegro.cfg's [sound] patches names, ") + named;
    return "no patches.dat found";
}

// The game's copy of the instrument set, sealed; its `problem` says why there is none.
static SealedCopy copy_patches()
{
    struct rlimit stack;
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
        stack.rlim_cur < STACK_FOR_INSTRUMENTS)
        return {-1, "", "the stack limit, " + std::to_string(stack.rlim_cur / 1024) + " KiB, is below the " +
                            std::to_string(STACK_FOR_INSTRUMENTS / 1024) +
                            " KiB the synthesiser needs to load its instruments (ulimit -s)"};
    std::string path;
    bool datafile = true;
    std::string problem = find_patches(path, datafile);
    if (!problem.empty())
        return {-1, "", problem};
    // Written straight into the sealed file: 5 MB of instruments are never held twice. A text
    // index is read with its patch files as they are copied.
    SealedCopy copy = datafile ? seal_copy_of_file(path.c_str(), "patches.dat", copy_patch_set)
                               : seal_written_copy("patches.dat", [&](CopyOut &out) { return copy_patch_files(path, out); });
    if (!copy.problem.empty())
        copy.problem = path + ": " + copy.problem;
    return copy;
}

// The sealed copy the synthesiser takes its instruments from, open until every instrument is
// loaded; -1 once they are, or when there is no music.
static int instruments_fd = -1;

// Installs the sound device `card` with the synthesiser, which finds its index inside the sealed
// copy by the name the setting gives (a path with '#' names an object in a datafile, taken as
// given). The setting and the copy stay until load_every_instrument: until then the synthesiser
// loads a tune's instruments as the tune starts, so the title comes up having read only its own.
static bool install_with_patches(int card, const SealedCopy &patches, std::string &problem)
{
    // An override, unlike a setting, is never written back to allegro.cfg.
    override_settings("[sound]\npatches = " + patches.library_path + "#" + INDEX_OBJECT_NAME + "\n");
    allegro_error[0] = '\0';
    if (install_sound(card, MIDI_AUTODETECT, nullptr) != 0) {
        problem = library_reason();
        override_settings("");
        return false;
    }
    instruments_fd = patches.fd;
    return true;
}

void load_every_instrument()
{
    if (instruments_fd < 0)
        return;
    // Each tune started before this opened the copy again, and the synthesiser keeps every file
    // it reads its instruments from open to the end: one open per tune change would run a long
    // session out of descriptors. Once all are loaded it never opens the copy again.
    load_midi_patches();
    override_settings("");
    close(instruments_fd);
    instruments_fd = -1;
}

// Says that the game plays without sound, and why. A device named in the player's library
// settings is the likelier cause than the machine.
static void tell_no_sound(std::string reason)
{
    if (const char *device = get_config_string("sound", "alsa_device", nullptr))
        reason += ", with [sound] alsa_device = " + std::string(device) + " in the library's settings";
    std::fprintf(stderr, "brikovane: no sound device (%s); playing without sound\n", reason.c_str());
}

void start_sound()
{
    // The device first: without one, the instrument set is not even read.
    allegro_error[0] = '\0';
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0 || digi_card == DIGI_NONE) {
        const std::string no_sound = library_reason();
        remove_sound();
        install_sound(DIGI_NONE, MIDI_NONE, nullptr);
        tell_no_sound(no_sound);
        return;
    }
    const int card = digi_card;
    const SealedCopy patches = copy_patches();
    std::string no_music = patches.problem;
    if (patches.fd >= 0) {
        remove_sound();
        if (install_with_patches(card, patches, no_music))
            return;
        close(patches.fd);
        allegro_error[0] = '\0';
        if (install_sound(card, MIDI_NONE, nullptr) != 0) {
            const std::string no_sound = library_reason();
            install_sound(DIGI_NONE, MIDI_NONE, nullptr);
            tell_no_sound(no_sound);
            return;
        }
    }
    std::fprintf(stderr, "brikovane: no music (%s); playing without music\n", no_music.c_str());
}

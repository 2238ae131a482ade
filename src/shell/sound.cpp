// sound.cpp -- the sound device and the music synthesiser's instruments.
// Sound is welcome but not needed: without a device the game plays silently, and without
// usable instruments (patches.dat, or a text index with its patch files) it plays with sound
// effects and no music, after one line on stderr that says why; a patch that cannot play is
// left out, its instruments silent, and one line says so while the rest of the set plays.
// The synthesiser would look for its instruments itself and read them unchecked, so the game
// looks in the same places in the same order, reads the set it finds once, checks it, and
// hands the library its own copy in sealed memory, made for the rate the mixer runs at; the
// library never searches, and never reads the player's file.
#include <allegro.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "state/game_state.h"
#include "shell/caught_lines.h"
#include "shell/limits.h"
#include "shell/settings.h"
#include "shell/sound.h"

const char *library_reason()
{
    if (allegro_error[0])
        return allegro_error;
    static std::string limit;
    limit = limit_reached();
    return limit.empty() ? "the library gave no reason" : limit.c_str();
}

// install_sound, with what the sound libraries write on stderr meanwhile caught: ALSA's
// default device may lead to a sound server's client library, which says why it cannot connect
// in lines of its own. True when the device started; otherwise `reason` is what they said, then
// the library's reason. A device that started needs no word.
static bool sound_installed(int digi, int midi, std::string &reason)
{
    allegro_error[0] = '\0';
    catch_lines();
    const bool installed = install_sound(digi, midi, nullptr) == 0 && digi_card != DIGI_NONE;
    const std::string said = lines_caught();
    if (!installed)
        reason = said.empty() ? library_reason() : said + "; " + library_reason();
    return installed;
}

// Whether the library's search finds the file at `place`: "" when it does, with `found` set;
// "" with `found` unset and `absent` saying why when it is not there (no such file, a folder, or
// a name starting with '.' where the library skips hidden files); otherwise why it cannot be
// looked at, said rather than passed over, since the library might have taken it.
static std::string look_at(const InstrumentPlace &place, bool &found, std::string &absent)
{
    found = false;
    struct stat about;
    if (stat(place.path.c_str(), &about) != 0) {
        absent = std::strerror(errno);
        if (errno == ENOENT || errno == ENOTDIR)
            return "";
        return place.path + " cannot be looked at (" + absent + ")";
    }
    const std::string name = place.path.substr(place.path.rfind('/') + 1);
    absent = S_ISDIR(about.st_mode) ? "a folder" : "a hidden file";
    if (S_ISDIR(about.st_mode) || (!place.hidden_ok && name.size() > 1 && name[0] == '.' && name != ".."))
        return "";
    found = true;
    return "";
}

// Why a setting naming an object inside a datafile (file.dat#object) is not taken: "" when it
// is. The library also reads a datafile appended to the program (#object) and one nested in
// another (file.dat#folder#object), which the game does not.
static std::string named_place_problem(const std::string &named)
{
    const std::size_t hash = named.find('#');
    const std::string setting = "allegro.cfg's [sound] patches names " + named;
    if (hash == 0)
        return setting + ", inside a datafile appended to the program, which the game does not read";
    if (hash != std::string::npos && named.find('#', hash + 1) != std::string::npos)
        return setting + ", inside a nested datafile, which the game does not read";
    if (hash + 1 == named.size())
        return setting + ", with no object after '#'";
    return "";
}

// The instrument set at the first place the synthesiser would take, as `set`: "" when found;
// otherwise why there is none to use. A datafile's bytes are read while looking, since only
// the object that holds the index makes it the place.
static std::string find_patches(InstrumentPlace &set, FileBytes &bytes)
{
    const char *named = get_config_string("sound", "patches", nullptr);
    const std::string setting = named && *named ? std::string(" where allegro.cfg's [sound] patches names, ") + named : "";
    std::string problem = setting.empty() ? "" : named_place_problem(named);
    if (!problem.empty())
        return problem;
    // The program's folder comes first in the library's search, unless the setting names a
    // folder or a file: not knowing it would take a set from a later place for the one beside
    // the program.
    const bool named_place = !setting.empty() && std::strpbrk(named, "/\\#");
    const bool named_path = named_place && named[std::strlen(named) - 1] != '/';
    std::string program_dir;
    problem = program_folder(program_dir);
    if (!problem.empty() && !named_place)
        return problem;
    std::string without_index;   // a datafile passed over for want of its index, the first
    for (const InstrumentPlace &place : instrument_places(named, program_dir, std::getenv("ALLEGRO"),
                                                          std::getenv("ULTRADIR"), std::getenv("HOME"))) {
        bool found = false;
        std::string absent;
        problem = look_at(place, found, absent);
        if (!problem.empty())
            return problem;
        if (!found && named_path)
            return place.path + ", which allegro.cfg's [sound] patches names, cannot be read (" + absent + ")";
        if (!found)
            continue;
        if (place.datafile) {
            problem = read_resource_file(place.path.c_str(), bytes);
            if (!problem.empty())
                return place.path + ": " + problem;
            // The library takes a datafile only with the object its index is in; the system's
            // last places, and a datafile named in the setting, end the search either way.
            if (!datafile_holds_object(bytes.data(), bytes.size(), place.object)) {
                bytes.clear();
                const std::string why = place.path + " holds no object named " + place.object + " for its index";
                if (place.final)
                    return why;
                if (without_index.empty())
                    without_index = why;
                continue;
            }
        }
        set = place;
        return "";
    }
    if (!without_index.empty())
        return without_index;
    return setting.empty() ? "no patches.dat found" : "no instrument set" + setting;
}

// The game's copy of the instrument set, sealed, made for the mixer's rate; its `problem` says
// why there is none, and `left_out` which patches it leaves out ("" for none).
static SealedCopy copy_patches(int mixing_rate, std::string &left_out)
{
    InstrumentPlace set;
    FileBytes bytes;
    std::string problem = find_patches(set, bytes);
    if (!problem.empty())
        return {-1, "", problem};
    InstrumentRules rules;
    rules.mixing_rate = mixing_rate;
    rules.stop = &close_requested;
    rules.index_object = set.object;
    // Written straight into the sealed file: 5 MB of instruments are never held twice. A text
    // index is read with its patch files as they are copied.
    SealedCopy copy = seal_written_copy("patches.dat", [&](CopyOut &out) {
        out.source = &bytes;
        return set.datafile ? copy_patch_set(bytes.data(), bytes.size(), rules, out, left_out)
                            : copy_patch_files(set.path, rules, out, left_out);
    });
    if (!copy.problem.empty() && copy.problem != COPY_STOPPED)
        copy.problem = set.path + ": " + copy.problem;
    left_out = left_out.empty() ? "" : set.path + ": " + left_out;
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
    if (!sound_installed(card, MIDI_AUTODETECT, problem)) {
        remove_sound();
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

// That the game plays without sound, and why. A device named in the player's library settings
// is the likelier cause than the machine.
static std::string no_sound_line(std::string reason)
{
    if (const char *device = get_config_string("sound", "alsa_device", nullptr))
        reason += ", with [sound] alsa_device = " + std::string(device) + " in the library's settings";
    return "no sound device (" + reason + "); playing without sound";
}

std::string start_sound(std::size_t reserved)
{
    // The device first: without one, the instrument set is not even read.
    std::string no_sound;
    if (!sound_installed(DIGI_AUTODETECT, MIDI_NONE, no_sound)) {
        remove_sound();
        install_sound(DIGI_NONE, MIDI_NONE, nullptr);
        return no_sound_line(no_sound);
    }
    const int card = digi_card;
    // Loops are made long enough for the rate the mixer got from the device, and the device is
    // asked again for the same card below: a slower mixer would step past them.
    const int rate = get_mixer_frequency();
    std::string left_out;
    SealedCopy patches = copy_patches(rate, left_out);
    // Closing while the set was checked: the game ends before its next step, with nothing to say.
    if (patches.problem == COPY_STOPPED)
        return "";
    std::string no_music = patches.problem;
    // A synthesiser short of memory leaves out instruments without a word, and zumbla.dat,
    // loaded next, must still fit: both must fit beside what the game maps now.
    if (patches.fd >= 0) {
        const std::string no_room = address_space_holds(patches.library_bytes + reserved);
        if (!no_room.empty()) {
            close(patches.fd);
            patches.fd = -1;
            no_music = "the instrument set, with zumbla.dat, " + no_room;
        }
    }
    if (patches.fd >= 0) {
        remove_sound();
        bool installed = install_with_patches(card, patches, no_music);
        if (installed && get_mixer_frequency() < rate) {
            no_music = "the mixer now runs at " + std::to_string(get_mixer_frequency()) + " Hz, below the " +
                       std::to_string(rate) + " Hz its instruments were made for";
            remove_sound();
            override_settings("");
            instruments_fd = -1;
            installed = false;
        }
        if (installed)
            return left_out;
        close(patches.fd);
        if (!sound_installed(card, MIDI_NONE, no_sound)) {
            remove_sound();
            install_sound(DIGI_NONE, MIDI_NONE, nullptr);
            return no_sound_line(no_sound);
        }
    }
    return "no music (" + no_music + "); playing without music";
}

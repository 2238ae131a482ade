// settings.cpp -- which of the player's library settings the game lets through.
// The library reads one configuration file and trusts every value in it: sound_stereo = 0
// overruns the mixer's buffer, alsa_numfrags = 0 divides by zero, an unknown system driver
// fails allegro_init with no reason. An override takes precedence over the file, and an
// override with no value gives back the library's built-in default, so each key below is
// either set to that default or let through when its value is one the library survives.
// Keys not named here choose nothing the game relies on (alsa_device, the volumes, quality,
// flip_pan, emulate_three) or belong to drivers the game never starts (joystick, console).
#include <allegro.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "shell/settings.h"

struct Setting {
    const char *section, *key, *why;
};

// Set to the library's default before allegro_init, which reads them.
static const Setting START_DEFAULTS[] = {
    // section  key             why the player's value cannot stand
    {"system", "system",       "a driver id other than X's fails allegro_init without a reason"},
    {"system", "XInitThreads", "0 skips the Xlib locking its threads need; only the game's own call covers it"},
    {"system", "language",     "a translation file replaces texts the library uses as printf formats"},
};

// Set to the library's default once it runs, whatever the player wrote.
static const Setting DEFAULTS[] = {
    // section  key              why the player's value cannot stand
    {"mouse",  "mouse",          "0 is the driver without a mouse: the title screen could never be clicked"},
    {"sound",  "digi_card",      "another driver than the autodetected one fails with a bare 'not found'"},
    {"sound",  "midi_card",      "the instrument check is for the software synthesiser autodetection picks"},
    {"sound",  "digi_voices",    "the music and the landing sound need the default count; over 64 is no sound"},
    {"sound",  "midi_voices",    "over 64 refuses all sound ('Insufficient MIDI voices'), 0 is no music"},
    {"sound",  "sound_freq",     "1 crashes the mixer within a minute"},
    {"sound",  "sound_stereo",   "0 overruns the mixer's buffer (heap corruption)"},
    {"sound",  "sound_bits",     "the mixer's other sample formats are untried by the game, and its mono one overruns"},
    {"sound",  "alsa_fragsize",  "sizes the mixer's buffer: too large or small starves or floods it"},
    {"sound",  "alsa_numfrags",  "0 divides by zero as the sound starts"},
    {"sound",  "oss_fragsize",   "the same for the OSS driver"},
    {"sound",  "oss_numfrags",   "the same for the OSS driver"},
};

// Whole sections the game answers for itself: every key in them reads as unset.
//   [language] every translated text; some are printf formats, and a translation with other
//              conversions reads arguments that are not there.
//   [graphics] gfx_card and its per-mode and numbered forms choose fullscreen or a driver that
//              needs root; the game opens its own 640x480 window.
//   [midimap]  instrument numbers for an external synthesiser, used unchecked as table indexes.
static const char *const SECTIONS_UNSET[] = {"language", "graphics", "midimap"};

// [xkeymap] keycodeN maps an X key code to a key number, which the library uses unchecked as
// an index into key[] (KEY_MAX entries); a number outside it is overridden, the others kept.
constexpr int X_KEY_CODES = 256;

static std::string overrides;

static const char *read_as_unset(const char *, const char *def)
{
    return def;
}

static int read_as_unset(const char *, int def)
{
    return def;
}

static void add_default(const char *section, const char *key)
{
    overrides += std::string("[") + section + "]\n" + key + " =\n";
}

// The library's get_executable_name gives the folder in the library's own text encoding (a
// folder named in UTF-8 comes back encoded twice) and cuts it at 1023 bytes.
std::string program_folder(std::string &folder)
{
    folder.clear();
    std::vector<char> path(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return std::string("the program's folder is not known (/proc/self/exe: ") + std::strerror(errno) + ")";
        if (static_cast<std::size_t>(n) < path.size()) {
            folder.assign(path.data(), static_cast<std::size_t>(n));
            folder.erase(folder.rfind('/') + 1);
            return "";
        }
        path.resize(path.size() * 2);
    }
}

// Where the library looks for its settings file, in its order; it reads the first that is
// there and is not a folder.
static std::vector<std::string> settings_places()
{
    // A folder the system cannot name (a path over 4,096 bytes) holds no settings the game can find.
    std::vector<std::string> places;
    std::string program_dir;
    if (program_folder(program_dir).empty())
        places.push_back(program_dir + "allegro.cfg");
    if (const char *allegro = std::getenv("ALLEGRO")) {
        const std::string folder = allegro;
        places.push_back(folder + (folder.empty() || folder.back() != '/' ? "/" : "") + "allegro.cfg");
    }
    if (const char *home = std::getenv("HOME")) {
        const std::string folder = home;
        const std::string slash = folder.empty() || folder.back() != '/' ? "/" : "";
        places.push_back(folder + slash + "allegro.cfg");
        places.push_back(folder + slash + ".allegrorc");
    }
    places.push_back("/etc/allegro.cfg");
    places.push_back("/etc/allegrorc");
    return places;
}

// The character the library's UTF-8 reader (utf8_getc) makes of the bytes at `at`, with its
// 32-bit arithmetic, and how many bytes it steps over (utf8_width): the lead byte's count of
// leading ones. A byte after the text reads as the 0 the library ends its copy with.
static std::uint32_t library_character(const unsigned char *bytes, std::size_t size, std::size_t at,
                                       std::size_t &width)
{
    auto byte = [&](std::size_t k) -> std::uint32_t { return k < size ? bytes[k] : 0; };
    std::uint32_t c = byte(at);
    width = 1;
    if (c & 0x80) {
        while (c & (0x80u >> width))
            width++;
        c &= (1u << (8 - width)) - 1;
        for (std::size_t k = 1; k < width; k++) {
            const std::uint32_t t = byte(at + k);
            if (!(t & 0x80) || (t & 0x40))
                return '^';
            c = (c << 6) | (t & 0x3F);
        }
    }
    return c;
}

// The offset of the first character the library's UTF-8 writer (utf8_setc) can never write:
// as a signed 32-bit number, 2^30 or more (its loop for the bit count never ends there). The
// library copies every character of a settings file through it, line by line, as it loads the
// file. `size` when there is none.
static std::size_t first_endless_character(const unsigned char *bytes, std::size_t size, std::size_t &width)
{
    for (std::size_t at = 0; at < size; at += width) {
        if ((library_character(bytes, size, at, width) & 0xC0000000u) == 0x40000000u)
            return at;
    }
    return size;
}

// The game's sealed copy of the player's settings file, held open for the whole run: the
// library reads it by this name again whenever it reloads its settings.
static SealedCopy settings_copy{-1, "", ""};

// Finds the file the library would read and hands the library the game's copy of it instead.
// A file the library would take as empty (a FIFO, a device: it reads as many bytes as the size
// says) is left to it: there is nothing to copy.
static std::string copy_settings_file()
{
    std::string path;
    struct stat about;
    for (const std::string &place : settings_places()) {
        if (stat(place.c_str(), &about) == 0 && !S_ISDIR(about.st_mode)) {
            path = place;
            break;
        }
    }
    if (path.empty() || !S_ISREG(about.st_mode))
        return "";
    FileBytes bytes;
    std::string problem = read_resource_file(path.c_str(), bytes);
    std::size_t width = 0;
    const std::size_t endless = problem.empty() ? first_endless_character(bytes.data(), bytes.size(), width)
                                                : bytes.size();
    if (endless < bytes.size()) {
        std::string sequence;
        for (std::size_t k = endless; k < endless + width && k < bytes.size(); k++) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", bytes.data()[k]);
            sequence += hex;
        }
        return path + ": holds a character the library cannot handle (bytes" + sequence + " at offset " +
               std::to_string(endless) + "): its text functions would loop for ever on it";
    }
    if (problem.empty()) {
        settings_copy = start_sealed_copy("allegro.cfg");
        problem = settings_copy.problem;
    }
    if (problem.empty()) {
        CopyOut out{nullptr, settings_copy.fd, false, ""};
        out.put(bytes.data(), bytes.size());
        problem = out.failure;
    }
    if (problem.empty())
        problem = seal_copy(settings_copy);
    if (!problem.empty())
        return path + ": " + problem;
    // Before allegro_init the library only records the name; allegro_init loads it.
    set_config_file(settings_copy.library_path.c_str());
    return "";
}

// The library loads its drivers' modules from the list $ALLEGRO_MODULES/modules.lst, unless
// the game runs as root, else from the installed list. It reads the list line by line to its
// end and opens every module named there that exists: a FIFO waits for ever, a device never
// ends. "" when the list and its modules are files; otherwise which one is not.
static std::string unreadable_module_list(const std::string &list)
{
    struct stat about;
    if (stat(list.c_str(), &about) != 0 || S_ISDIR(about.st_mode))
        return "";
    if (!S_ISREG(about.st_mode))
        return list + " is not a regular file";
    FileBytes bytes;
    const std::string problem = read_resource_file(list.c_str(), bytes);
    if (!problem.empty())
        return list + " " + problem;
    const std::string text(bytes.begin(), bytes.end());
    const std::string folder = list.substr(0, list.rfind('/') + 1);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string name = text.substr(at, end - at);
        at = end + 1;
        const std::size_t first = name.find_first_not_of(" \t\r\f\v");
        if (first == std::string::npos || name[first] == '#')
            continue;
        name = name.substr(first, name.find_last_not_of(" \t\r\f\v") + 1 - first);
        const std::string module = folder + name;
        if (stat(module.c_str(), &about) == 0 && !S_ISDIR(about.st_mode) && !S_ISREG(about.st_mode))
            return module + ", a module that " + list + " names, is not a regular file";
    }
    return "";
}

std::string let_through_module_list()
{
    const char *modules = std::getenv("ALLEGRO_MODULES");
    if (!modules || geteuid() == 0)
        return "";
    const std::string problem = unreadable_module_list(std::string(modules) + "/modules.lst");
    if (!problem.empty())
        unsetenv("ALLEGRO_MODULES");
    return problem;
}

std::string settle_settings_before_start()
{
    const std::string problem = copy_settings_file();
    if (!problem.empty())
        return problem;
    for (const char *section : SECTIONS_UNSET)
        hook_config_section(section, read_as_unset, read_as_unset, nullptr);
    for (const Setting &setting : START_DEFAULTS)
        add_default(setting.section, setting.key);
    override_settings("");
    return "";
}

void settle_settings()
{
    for (const Setting &setting : DEFAULTS)
        add_default(setting.section, setting.key);
    // 0 buttons would be taken as the truth; a negative count the library ignores itself.
    if (get_config_int("mouse", "num_buttons", -1) == 0)
        add_default("mouse", "num_buttons");
    for (int code = 0; code < X_KEY_CODES; ++code) {
        char key[32];
        std::snprintf(key, sizeof key, "keycode%d", code);
        const int scancode = get_config_int("xkeymap", key, -1);
        if (scancode >= KEY_MAX)
            add_default("xkeymap", key);
    }
    override_settings("");
}

void override_settings(const std::string &more)
{
    const std::string all = overrides + more;
    override_config_data(all.c_str(), static_cast<int>(all.size()));
}

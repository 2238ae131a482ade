// settings.cpp -- which of the player's library settings the game lets through.
// The library reads one configuration file and trusts every value in it: sound_stereo = 0
// overruns the mixer's buffer, alsa_numfrags = 0 divides by zero, an unknown system driver
// fails allegro_init with no reason. An override takes precedence over the file, and an
// override with no value gives back the library's built-in default, so each key below is
// either set to that default or let through when its value is one the library survives.
// Keys not named here choose nothing the game relies on (alsa_device, the volumes, quality,
// flip_pan, emulate_three) or belong to drivers the game never starts (joystick, console).
#include <allegro.h>

#include <cstdio>
#include <string>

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

void settle_settings_before_start()
{
    for (const char *section : SECTIONS_UNSET)
        hook_config_section(section, read_as_unset, read_as_unset, nullptr);
    for (const Setting &setting : START_DEFAULTS)
        add_default(setting.section, setting.key);
    override_settings("");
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

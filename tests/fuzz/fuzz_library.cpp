// fuzz_library.cpp -- the game library driven by the fuzzers: stepped timer, mixing sound driver.
// The sound driver is the library's software mixer with no device behind it: 16-bit stereo at
// 44100 Hz like the game's usual device, 256 frames (5.8 ms) a buffer.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "fuzz_library.h"

void finding(const char *what)
{
    std::fprintf(stderr, "fuzzer finding: %s\n", what);
    std::abort();
}

// The timer driver: it keeps the callback the library installs (the music player's) and the
// span it asks for, in the timer's units, and leaves the ticking to play_tune().
static void (*installed_callback)(void);
static long installed_span;
static int start_timer() { return 0; }
static void stop_timer() {}
static int keep_callback(void (*callback)(void), long span)
{
    installed_callback = callback;
    installed_span = span;
    return 0;
}
static void drop_callback(void (*callback)(void))
{
    if (callback == installed_callback)
        installed_callback = nullptr;
}
static int refuse_param_callback(void (*)(void *), void *, long) { return -1; }
static void drop_param_callback(void (*)(void *), void *) {}
static TIMER_DRIVER stepped_timer = {
    AL_ID('S', 'T', 'E', 'P'), "", "", "Stepped by the fuzzer", start_timer, stop_timer, keep_callback,
    drop_callback, refuse_param_callback, drop_param_callback, nullptr, nullptr, nullptr,
};
static _DRIVER_INFO timer_list[] = {{AL_ID('S', 'T', 'E', 'P'), &stepped_timer, TRUE}, {0, nullptr, FALSE}};
static _DRIVER_INFO *stepped_timers() { return timer_list; }
static int no_lock_handle;
static void *create_no_lock() { return &no_lock_handle; }
static void no_lock(void *) {}

// The sound driver: the library's mixer, asked for buffers by mix_buffer().
constexpr int MIX_FRAMES = 256;
static unsigned short mix_out[MIX_FRAMES * 2];
static DIGI_DRIVER mixing_digi;
static int detect_mixer(int) { return TRUE; }
static int start_mixer(int, int voices)
{
    mixing_digi.voices = voices;
    return _mixer_init(MIX_FRAMES * 2, FUZZ_MIX_RATE, TRUE, TRUE, &mixing_digi.voices);
}
static void stop_mixer(int) { _mixer_exit(); }
static int mixer_buffer_size() { return MIX_FRAMES; }
static _DRIVER_INFO digi_list[] = {{AL_ID('M', 'I', 'X', ' '), &mixing_digi, TRUE}, {0, nullptr, FALSE}};
static _DRIVER_INFO *mixing_digis() { return digi_list; }
static _DRIVER_INFO midi_list[] = {{MIDI_DIGMID, &midi_digmid, TRUE}, {0, nullptr, FALSE}};
static _DRIVER_INFO *synthesisers() { return midi_list; }

std::vector<unsigned short> *mixed_sound;

static void mix_buffer()
{
    _mix_some_samples(reinterpret_cast<uintptr_t>(mix_out), 0, TRUE);
    if (mixed_sound)
        mixed_sound->insert(mixed_sound->end(), mix_out, mix_out + MIX_FRAMES * 2);
}

static void make_mixing_digi()
{
    DIGI_DRIVER &d = mixing_digi;
    d.id = AL_ID('M', 'I', 'X', ' ');
    d.name = d.desc = d.ascii_name = "Mixer for the fuzzer";
    d.max_voices = MIXER_MAX_SFX;
    d.def_voices = MIXER_DEF_SFX;
    d.detect = detect_mixer;
    d.init = start_mixer;
    d.exit = stop_mixer;
    d.buffer_size = mixer_buffer_size;
    d.init_voice = _mixer_init_voice;
    d.release_voice = _mixer_release_voice;
    d.start_voice = _mixer_start_voice;
    d.stop_voice = _mixer_stop_voice;
    d.loop_voice = _mixer_loop_voice;
    d.get_position = _mixer_get_position;
    d.set_position = _mixer_set_position;
    d.get_volume = _mixer_get_volume;
    d.set_volume = _mixer_set_volume;
    d.ramp_volume = _mixer_ramp_volume;
    d.stop_volume_ramp = _mixer_stop_volume_ramp;
    d.get_frequency = _mixer_get_frequency;
    d.set_frequency = _mixer_set_frequency;
    d.sweep_frequency = _mixer_sweep_frequency;
    d.stop_frequency_sweep = _mixer_stop_frequency_sweep;
    d.get_pan = _mixer_get_pan;
    d.set_pan = _mixer_set_pan;
    d.sweep_pan = _mixer_sweep_pan;
    d.stop_pan_sweep = _mixer_stop_pan_sweep;
    d.set_echo = _mixer_set_echo;
    d.set_tremolo = _mixer_set_tremolo;
    d.set_vibrato = _mixer_set_vibrato;
}

void start_library()
{
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        finding("cannot start the library");
    set_color_depth(15);   // the game's depth: pictures are converted to it as they load
    system_driver->timer_drivers = stepped_timers;
    system_driver->digi_drivers = mixing_digis;
    system_driver->midi_drivers = synthesisers;
    system_driver->create_mutex = create_no_lock;
    system_driver->destroy_mutex = no_lock;
    system_driver->lock_mutex = no_lock;
    system_driver->unlock_mutex = no_lock;
    make_mixing_digi();
    if (install_timer() != 0)
        finding("cannot start the library's timer");
}

bool start_synthesiser(const std::string &patches)
{
    remove_sound();
    set_config_string("sound", "patches", patches.c_str());
    // The synthesiser refuses to start when it finds no index of instruments at that path.
    if (install_sound(AL_ID('M', 'I', 'X', ' '), MIDI_DIGMID, nullptr) != 0)
        return false;
    return load_midi_patches() == 0;
}

// The channel events the player hands the synthesiser, each with the count of the call that met
// it (the library's _midi_tick) and the time of that call.
static std::vector<PlayedEvent> *played;
static long call_time;
static void keep_event(int status, int data1, int data2)
{
    played->push_back({_midi_tick, call_time, status, data1, data2});
}

std::vector<PlayedEvent> play_tune(MIDI *tune, int steps)
{
    std::vector<PlayedEvent> events;
    played = &events;
    midi_msg_callback = keep_event;
    call_time = 0;
    play_midi(tune, TRUE);
    // The first call covers none of the tune: the player starts its clock then.
    installed_span = 0;
    for (int step = 0; step < steps && installed_callback; step++) {
        call_time += installed_span;
        installed_callback();
        if (step % 4 == 3)
            mix_buffer();
    }
    stop_midi();
    midi_msg_callback = nullptr;
    mix_buffer();   // the voices the player left, released
    return events;
}

std::size_t busiest_call(const std::vector<PlayedEvent> &events)
{
    std::size_t busiest = 0;
    for (std::size_t first = 0, k = 0; k < events.size(); k++) {
        if (events[k].call != events[first].call)
            first = k;
        busiest = std::max(busiest, k - first + 1);
    }
    return busiest;
}

void play_landing(SAMPLE *sample, int buffers)
{
    play_sample(sample, 255, 128, 1000, 0);
    for (int k = 0; k < buffers; k++)
        mix_buffer();
}

std::string write_memory_file(const char *name, const std::uint8_t *data, std::size_t size)
{
    static std::string folder;
    if (folder.empty()) {
        char pattern[] = "/dev/shm/brikovane-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            finding("cannot make a folder in /dev/shm for the inputs");
        folder = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
        finding("cannot write the input to /dev/shm");
    return path;
}

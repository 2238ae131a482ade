// player_call.cpp -- how long one call of the library's music player takes at the most the game's
// tunes may ask of it: 512 events come due at once (the most the game's copy of a tune lets one
// call meet), with every instrument of patches.dat loaded, sound going to ALSA's default device.
// The events each call met are counted with the library's midi_msg_callback, keyed by _midi_tick.
// The player's timer handler is found in the library's queue, taken off it and called here
// directly, so nothing else runs in the timed call. Prints the median and the slowest of 200
// calls for each kind of event flood, in processor time and wall-clock time.
// Usage: bench/player_call <folder of patches.dat>, under an X display (the library's timer needs its system driver).
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// The music player: the timer handler that play_midi adds to the library's queue.
static void (*find_player(void (*const before[MAX_TIMERS])(void)))(void)
{
    for (int k = 0; k < MAX_TIMERS; k++)
        if (_timer_queue[k].proc && _timer_queue[k].proc != before[k])
            return _timer_queue[k].proc;
    return nullptr;
}

static double now(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

constexpr int EVENTS = 512;

// The most events one call of the player met, and the call counter of the last one.
static int met, busiest;
static long met_in;
static void count_event(int, int, int)
{
    if (_midi_tick != met_in) {
        met_in = _midi_tick;
        met = 0;
    }
    busiest = std::max(busiest, ++met);
}

// One track of EVENTS events at tick 0, then a rest of a beat, as the game's copy writes a tune:
// each event with its own status byte.
static std::vector<unsigned char> flood(int kind)
{
    // A sequencer's set-up: bank, modulation, data entry, volume, pan, expression, sustain,
    // reverb, chorus, the parameter numbers, reset, on each channel.
    static const unsigned char SETUP[16] = {0, 1, 6, 7, 10, 11, 32, 64, 91, 93, 98, 99, 100, 101, 121, 38};
    std::vector<unsigned char> track;
    for (int k = 0; k < EVENTS; k++) {
        const unsigned char channel = static_cast<unsigned char>(k % 16);
        track.push_back(0x00);
        switch (kind) {
        case 0: track.insert(track.end(), {static_cast<unsigned char>(0x90 | channel), static_cast<unsigned char>(24 + k % 96), 0x7f}); break;
        case 1: track.insert(track.end(), {static_cast<unsigned char>(0xb0 | channel), 0x7b, 0x00}); break;   // all notes off
        case 2: track.insert(track.end(), {static_cast<unsigned char>(0xb0 | channel), SETUP[k / 16 % 16], 0x40}); break;
        default: track.insert(track.end(), {static_cast<unsigned char>(0xc0 | channel), static_cast<unsigned char>(k % 128)}); break;
        }
    }
    track.insert(track.end(), {0x60, 0xff, 0x2f, 0x00});
    return track;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: player_call <folder of patches.dat>\n");
        return 2;
    }
    if (allegro_init() != 0 || install_timer() != 0)
        return 1;
    const std::string setting = std::string("[sound]\npatches = ") + argv[1] + "/patches.dat\n";
    override_config_data(setting.c_str(), static_cast<int>(setting.size()));
    if (install_sound(DIGI_AUTODETECT, MIDI_DIGMID, nullptr) != 0 || load_midi_patches() != 0) {
        std::fprintf(stderr, "player_call: no synthesiser (%s)\n", allegro_error);
        return 1;
    }
    const char *names[] = {"512 note-ons", "512 all-notes-off", "512 set-up controllers", "512 program changes"};
    midi_msg_callback = count_event;
    for (int kind = 0; kind < 4; kind++) {
        busiest = 0;
        std::vector<unsigned char> track = flood(kind);
        MIDI tune{};
        tune.divisions = 96;
        tune.track[0].data = track.data();
        tune.track[0].len = static_cast<int>(track.size());
        std::vector<double> cpu, wall;
        for (int run = 0; run < 200; run++) {
            void (*before[MAX_TIMERS])(void);
            for (int k = 0; k < MAX_TIMERS; k++)
                before[k] = _timer_queue[k].proc;
            play_midi(&tune, FALSE);
            void (*player)(void) = find_player(before);
            if (!player) {
                std::fprintf(stderr, "player_call: the player is not in the timer queue\n");
                return 1;
            }
            remove_int(player);
            const double c0 = now(CLOCK_THREAD_CPUTIME_ID), w0 = now(CLOCK_MONOTONIC);
            player();
            cpu.push_back(now(CLOCK_THREAD_CPUTIME_ID) - c0);
            wall.push_back(now(CLOCK_MONOTONIC) - w0);
            stop_midi();
        }
        std::sort(cpu.begin(), cpu.end());
        std::sort(wall.begin(), wall.end());
        std::printf("%s (%d in the busiest call): cpu median %.3f ms, slowest %.3f ms; wall median %.3f ms, slowest %.3f ms\n",
                    names[kind], busiest, cpu[cpu.size() / 2], cpu.back(), wall[wall.size() / 2], wall.back());
    }
    return 0;
}

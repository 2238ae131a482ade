// datafile_fuzzer.cpp -- coverage-guided fuzzing of the start-up path over zumbla.dat (libFuzzer).
// Every input goes through the datafile walk; whatever the walk accepts is then loaded by the
// library, each picture drawn as the game draws it, and each tune played a while by the
// library's MIDI player. Built with the sanitizers, so a crash, an overrun or a hang (libFuzzer's
// -timeout) anywhere on that path is a finding, as is a file the walk accepts and the library
// refuses, or a refusal that is not one line.
// No display and no sound card are needed: the library runs with its "none" system and sound
// drivers, and with a timer driver of ours that never fires by itself; instead the fuzzer calls
// the player's timer callback itself, tick after tick, so the same input always plays the same.
#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "resources/resources.h"
#include "datafile/datafile.h"

static int memory_file = -1;
static char memory_path[64];
static BITMAP *canvas;

// The timer driver: it keeps the callback the library installs (the MIDI player's) and leaves
// the ticking to play_a_while(). Nothing runs on another thread, so the library's locks are
// left empty too.
static void (*installed_callback)(void);
static int start_timer() { return 0; }
static void stop_timer() {}
static int keep_callback(void (*callback)(void), long)
{
    installed_callback = callback;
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

// 2000 ticks of the player: at its rate of about 50 a second, some 40 seconds of the tune.
static void play_a_while(MIDI *tune)
{
    play_midi(tune, TRUE);
    for (int tick = 0; tick < 2000 && installed_callback; tick++)
        installed_callback();
    stop_midi();
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t *data, std::size_t size, std::size_t max_size);

static std::uint32_t get32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
static void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Mutations that keep the file's frame. Most of what the plain mutator does to a 2.6 MB file
// lands in picture pixels, which neither the walk nor the player reads; so half of the time one
// track of a tune is mutated instead, or the first bytes of another object (a picture's depth
// and size, a sample's format), and the sizes around it are set to match.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data, std::size_t size, std::size_t max_size,
                                               unsigned int seed)
{
    std::mt19937 random(seed);
    if (random() % 2 || size < 12 || std::memcmp(data, "slh.ALL.", 8) != 0)
        return LLVMFuzzerMutate(data, size, max_size);

    struct Place { std::size_t header, contents, length; bool tune; };
    std::vector<Place> objects;
    std::size_t at = 12;
    while (at + 12 <= size) {
        if (std::memcmp(data + at, "prop", 4) == 0) {
            at += 12 + std::size_t(get32(data + at + 8));
            continue;
        }
        const std::size_t length = get32(data + at + 4);
        if (length > size - at - 12 || get32(data + at + 8) != length)
            break;
        objects.push_back({at, at + 12, length, std::memcmp(data + at, "MIDI", 4) == 0});
        at += 12 + length;
    }
    if (objects.empty())
        return LLVMFuzzerMutate(data, size, max_size);
    std::vector<Place> tunes;
    for (const Place &o : objects)
        if (o.tune && o.length >= 2 + 32 * 4)
            tunes.push_back(o);

    std::vector<std::uint8_t> contents;
    Place chosen;
    if (!tunes.empty() && random() % 4 != 0) {
        // One track: its events mutated, then its length, and the tune's, set to match.
        chosen = tunes[random() % tunes.size()];
        const std::uint8_t *tune = data + chosen.contents;
        std::size_t track_at[32], track_length[32], t_at = 2;
        for (int t = 0; t < 32; t++) {
            track_length[t] = t_at + 4 <= chosen.length ? get32(tune + t_at) : 0;
            track_at[t] = t_at + 4;
            if (track_at[t] > chosen.length || track_length[t] > chosen.length - track_at[t])
                return LLVMFuzzerMutate(data, size, max_size);
            t_at = track_at[t] + track_length[t];
        }
        const int pick = random() % 8 == 0 ? int(random() % 32) : int(random() % 4);
        std::vector<std::uint8_t> events(tune + track_at[pick], tune + track_at[pick] + track_length[pick]);
        if (events.empty())
            events.push_back(0);   // the mutator needs a byte to start from
        const std::size_t length = events.size();
        events.resize(length + 64);
        events.resize(LLVMFuzzerMutate(events.data(), length, events.size()));
        contents.assign(tune, tune + track_at[pick] - 4);
        if (random() % 8 == 0)
            LLVMFuzzerMutate(contents.data(), 2, 2);   // the beat divisions
        put32(contents, std::uint32_t(events.size()));
        contents.insert(contents.end(), events.begin(), events.end());
        contents.insert(contents.end(), tune + track_at[pick] + track_length[pick], tune + chosen.length);
    } else {
        chosen = objects[random() % objects.size()];
        contents.assign(data + chosen.contents, data + chosen.contents + chosen.length);
        const std::size_t head = std::min<std::size_t>(contents.size(), 16);
        if (head == 0)
            return LLVMFuzzerMutate(data, size, max_size);
        LLVMFuzzerMutate(contents.data(), head, head);
    }
    std::vector<std::uint8_t> out(data, data + chosen.header + 4);
    put32(out, std::uint32_t(contents.size()));
    put32(out, std::uint32_t(contents.size()));
    out.insert(out.end(), contents.begin(), contents.end());
    out.insert(out.end(), data + chosen.contents + chosen.length, data + size);
    if (out.size() > max_size)
        return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

[[noreturn]] static void finding(const char *what)
{
    std::fprintf(stderr, "datafile_fuzzer: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        finding("cannot start the library");
    set_color_depth(15);   // the game's depth: pictures stored at another are converted as they load
    system_driver->timer_drivers = stepped_timers;
    system_driver->create_mutex = create_no_lock;
    system_driver->destroy_mutex = no_lock;
    system_driver->lock_mutex = no_lock;
    system_driver->unlock_mutex = no_lock;
    if (install_timer() != 0 || install_sound(DIGI_NONE, MIDI_NONE, nullptr) != 0)
        finding("cannot start the library's timer or its silent sound drivers");
    canvas = create_bitmap(640, 480);
    // The library loads only from a path: each input is written to a file in memory.
    memory_file = memfd_create("zumbla.dat", 0);
    if (memory_file < 0 || !canvas)
        finding("cannot make the file in memory or the canvas");
    std::snprintf(memory_path, sizeof memory_path, "/proc/self/fd/%d", memory_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<unsigned char> bytes(data, data + size);
    const std::string problem = check_datafile(bytes);
    if (!problem.empty()) {
        if (problem.find('\n') != std::string::npos)
            finding("a refusal of more than one line");
        return 0;
    }
    if (ftruncate(memory_file, 0) != 0 || pwrite(memory_file, data, size, 0) != static_cast<ssize_t>(size))
        finding("cannot write the file in memory");
    DATAFILE *loaded = load_datafile(memory_path);
    if (!loaded)
        finding("accepted by the walk but refused by the library");
    for (int n = 0; n < RESOURCE_COUNT; n++)
        if (loaded[n].type != static_cast<int>(datafile_kind(RESOURCE_TABLE[n].kind)) || !loaded[n].dat)
            finding("accepted by the walk but loaded as the wrong kind");

    for (int n = 0; n < RESOURCE_COUNT; n++) {
        if (loaded[n].type == DAT_BITMAP) {
            BITMAP *picture = static_cast<BITMAP *>(loaded[n].dat);
            draw_sprite(canvas, picture, 0, 0);
            blit(picture, canvas, 0, 0, 0, 0, picture->w, picture->h);
        }
    }
    // Each tune looped as the game loops it: the walk must have refused any tune that would
    // make the player divide by zero, run past a track or loop without end.
    for (const int tune : {MUSIC_TITLE, MUSIC_GAME, MUSIC_GAMEOVER})
        play_a_while(static_cast<MIDI *>(loaded[tune].dat));
    unload_datafile(loaded);
    return 0;
}

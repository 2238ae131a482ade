// fuzz_library.h -- the game library started without a display or a sound card, for the fuzzers.
// The library runs with its "none" system; a timer driver of ours never fires by itself, so the
// fuzzer steps the music player's timer callback itself, and a sound driver of ours feeds the
// library's own software mixer, which the fuzzer asks for sound buffer after buffer. Nothing runs
// on another thread, and the same input always plays the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BITMAP;
struct MIDI;
struct SAMPLE;

// Starts the library at the game's colour depth (15 bits) with the stepped timer; exits with a
// line on stderr when it cannot.
void start_library();

// The rate the library's mixer runs at here, as ALSA's devices give it on these machines.
constexpr int FUZZ_MIX_RATE = 44100;

// Installs the mixing sound driver and the software synthesiser with the instruments of the
// patch set at `patches` (a datafile path), and loads every instrument, as the game has by its
// first game; false when the library refuses them (then no music plays, as in the game). Sound
// installed before is removed first.
bool start_synthesiser(const std::string &patches);

// One channel event as the player handed it to the synthesiser: the count of the call of the
// player that met it, the time of that call on the player's clock (1193181 units a second,
// from the tune's start), and the message.
struct PlayedEvent {
    long call;
    long time;
    int status, data1, data2;
};

// Loops `tune` for `steps` calls of the player's timer callback, mixing one sound buffer every
// fourth call, as the game loops a screen's tune; gives every channel event the player met.
std::vector<PlayedEvent> play_tune(MIDI *tune, int steps);

// While set, every sound buffer the mixer gives is added to it: 16-bit stereo frames, unsigned
// (silence is 0x8000), left then right.
extern std::vector<unsigned short> *mixed_sound;

// The most events that one call of the player met.
std::size_t busiest_call(const std::vector<PlayedEvent> &events);

// Plays `sample` as the game plays a landing, and mixes `buffers` sound buffers of it.
void play_landing(SAMPLE *sample, int buffers);

// Writes `size` bytes to a file of the fuzzer's own in memory (tmpfs), named `name`, and gives
// its path; the library loads only from paths.
std::string write_memory_file(const char *name, const std::uint8_t *data, std::size_t size);

// A crash on purpose with a line that names the finding: libFuzzer keeps the input.
[[noreturn]] void finding(const char *what);

// mixer_loop_test.cpp -- a short loop through the library's own synthesiser and mixer: the
// player's patch as written, and the game's copy of it. The mixer writes into a buffer here,
// through a sound driver of the test's that hands the library's mixer a rate and mixes buffer by
// buffer on request, so the sound is read back sample for sample with no clock involved.
#include <gtest/gtest.h>

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datafile_bytes.h"
#include "datafile/datafile.h"
#include "datafile/gf1.h"

namespace {

constexpr int CAPTURE = AL_ID('C', 'A', 'P', 'T');
constexpr int BUFFER_FRAMES = 1024;
int capture_rate = 44100;

int capture_detect(int)
{
    return TRUE;
}

int capture_init(int, int voices)
{
    digi_driver->voices = voices;
    return _mixer_init(BUFFER_FRAMES * 2, capture_rate, TRUE, TRUE, &digi_driver->voices);
}

void capture_exit(int)
{
    _mixer_exit();
}

int capture_buffer_size()
{
    return BUFFER_FRAMES;
}

DIGI_DRIVER capture_driver = {
    CAPTURE, empty_string, empty_string, "capture", 0, 0, MIXER_MAX_SFX, MIXER_DEF_SFX,
    capture_detect, capture_init, capture_exit, nullptr, nullptr, nullptr, nullptr, capture_buffer_size,
    _mixer_init_voice, _mixer_release_voice, _mixer_start_voice, _mixer_stop_voice, _mixer_loop_voice,
    _mixer_get_position, _mixer_set_position, _mixer_get_volume, _mixer_set_volume, _mixer_ramp_volume,
    _mixer_stop_volume_ramp, _mixer_get_frequency, _mixer_set_frequency, _mixer_sweep_frequency,
    _mixer_stop_frequency_sweep, _mixer_get_pan, _mixer_set_pan, _mixer_sweep_pan, _mixer_stop_pan_sweep,
    _mixer_set_echo, _mixer_set_tremolo, _mixer_set_vibrato, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// A sustained 8-bit signed patch, named "p": silence looped over samples 4 to 4 + `loop`, one
// more silent sample (the mixer blends the sample after a loop's end into its last one), then
// 100,000 samples of a loud square wave that a loop kept to its samples never reaches. Its root
// pitch is middle C recorded at 44,100 Hz, so that C three octaves up steps through it 8
// samples per output sample at 44,100 Hz.
Object patch_with_loop(std::uint32_t loop)
{
    Bytes data(4 + loop + 1, 0);
    for (int k = 0; k < 100000; k++)
        data.push_back(k % 2 ? 0x9c : 0x64);   // -100 and +100
    Object patch{kind("PAT "), Bytes(GF1_FIRST_SOUND + GF1_SOUND_HEADER, 0), "p"};
    const char *magic = "GF1PATCH110\0ID#000002";
    std::copy(magic, magic + 22, patch.data.begin());
    patch.data[GF1_LAYER_SOUNDS] = 1;
    const std::size_t sound = GF1_FIRST_SOUND;
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    const struct { std::size_t at; std::uint32_t value; int bytes; } fields[] = {
        {GF1_SOUND_LENGTH, size, 4}, {GF1_SOUND_LOOP_START, 4, 4}, {GF1_SOUND_LOOP_END, 4 + loop, 4},
        {GF1_SOUND_RATE, 44100, 2}, {GF1_SOUND_LOW_FREQUENCY, 0, 4}, {GF1_SOUND_HIGH_FREQUENCY, 20000000, 4},
        {GF1_SOUND_ROOT_FREQUENCY, 261626, 4}, {GF1_SOUND_SCALE_FACTOR, 1024, 2}};
    for (const auto &f : fields)
        gf1_set(patch.data.data(), sound + f.at, f.value, f.bytes);
    // The envelope held at its top: levels 250, rates 63; looped and sustained.
    for (int k = 0; k < 6; k++) {
        patch.data[sound + 37 + k] = 63;
        patch.data[sound + 43 + k] = k < 3 ? 250 : 0;
    }
    patch.data[sound + GF1_SOUND_MODE] = GF1_MODE_LOOPED | 32;
    patch.data.insert(patch.data.end(), data.begin(), data.end());
    return patch;
}

// The loudest sample the mixer writes, both channels, from 0.1 s after a note starts to 0.5 s,
// with the instrument set `set` loaded by the synthesiser at `rate` Hz.
int loudest_after_attack(const Bytes &set, int rate, int note)
{
    const std::string path = testing::TempDir() + "brikovane-test-mixer-" + std::to_string(getpid()) + ".dat";
    write_bytes(path, set);
    capture_rate = rate;
    const std::string config = "[sound]\npatches = " + path + "#default_cfg\n";
    override_config_data(config.c_str(), static_cast<int>(config.size()));
    int loudest = -1;
    if (install_sound(CAPTURE, MIDI_DIGMID, nullptr) == 0) {
        EXPECT_EQ(get_mixer_frequency(), rate);
        if (load_midi_patches() == 0) {
            unsigned char on[] = {0xc0, 0, 0x90, static_cast<unsigned char>(note), 127};
            midi_out(on, sizeof on);
            std::vector<unsigned short> buffer(BUFFER_FRAMES * 2);
            loudest = 0;
            for (int frames = 0; frames < rate / 2; frames += BUFFER_FRAMES) {
                _mix_some_samples(reinterpret_cast<uintptr_t>(buffer.data()), 0, FALSE);
                if (frames < rate / 10)
                    continue;
                for (const unsigned short s : buffer)
                    loudest = std::max(loudest, std::abs(int(s) - 0x8000));
            }
        }
        remove_sound();
    }
    override_config_data(nullptr, 0);
    std::remove(path.c_str());
    return loudest;
}

}

// The mixer wraps a loop once a step: at 44,100 Hz a pitch that takes 8 samples a step holds
// in a loop of 8 samples, and leaves one of 7 behind to play the square wave after it. The
// game's copy repeats a loop until a step at the mixer's rate fits in it, and the note holds
// silent.
TEST(mixer_loop, a_loop_shorter_than_the_mixers_step_is_played_long_enough)
{
    ASSERT_EQ(allegro_init(), 0);
    _unix_register_digi_driver(CAPTURE, &capture_driver, TRUE, TRUE);
    // C three octaves up: 8 samples a step at 44,100 Hz, 16 at 22,050 Hz, 44.1 at 8,000 Hz.
    constexpr int HIGH_C = 60 + 3 * 12;
    struct Case { int rate; std::uint32_t loop; bool copied; bool silent; };
    const Case CASES[] = {
        {44100, 8, false, true},    // as the player wrote it: a loop of one step holds
        {44100, 7, false, false},   // one sample shorter: the square wave is heard
        {44100, 4, false, false},
        {44100, 4, true, true},     // the copy
        {22050, 4, true, true},     // slower mixers, which step further
        {8000, 4, true, true},
    };
    for (const Case &t : CASES) {
        SCOPED_TRACE(testing::Message() << t.rate << " Hz, a loop of " << t.loop << (t.copied ? ", the copy" : ", as written"));
        const std::string index = "1 p\n";
        const Bytes player_set = datafile_bytes({{kind("DATA"), Bytes(index.begin(), index.end()), "default_cfg"},
                                                 patch_with_loop(t.loop)});
        Bytes set = player_set;
        if (t.copied) {
            InstrumentRules rules;
            rules.mixing_rate = t.rate;
            std::string left_out;
            ASSERT_EQ(copy_patch_set(player_set.data(), player_set.size(), rules, set, left_out), "");
            EXPECT_EQ(left_out, "");
        }
        const int loudest = loudest_after_attack(set, t.rate, HIGH_C);
        ASSERT_GE(loudest, 0) << allegro_error;
        if (t.silent)
            EXPECT_EQ(loudest, 0);
        else
            EXPECT_GT(loudest, 0x1000);
    }
    allegro_exit();
}

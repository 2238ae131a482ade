// datafile_load_test.cpp -- what the library loads from the game's copy of zumbla.dat, object by
// object, is what the game parsed from the player's file: each picture at 15 bits, cut to the
// area the game shows, pixel for pixel as the library itself would have shown the player's
// file; the palette with its spare bytes zeroed; the landing sound at a pitch the mixer plays;
// the tunes as written afresh.
#include <gtest/gtest.h>
#include <allegro.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datafile_bytes.h"
#include "datafile/datafile.h"

namespace {

// A picture of `bits` (8, 15, 16, 24, 32, or -32 for 32 with alpha) whose every pixel differs
// from its neighbours, so that a shift or a swapped channel shows.
Object picture_object(int bits, int w, int h)
{
    Object o{kind("BMP "), {}};
    put16(o.data, static_cast<std::uint32_t>(bits));
    put16(o.data, static_cast<std::uint32_t>(w));
    put16(o.data, static_cast<std::uint32_t>(h));
    const int bytes = bits == 8 ? 1 : bits == 15 || bits == 16 ? 2 : bits == -32 ? 4 : 3;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < bytes; k++)
                o.data.push_back(static_cast<unsigned char>(x * 7 + y * 13 + k * 101));
    return o;
}

Object sound_object(int bits, bool stereo, std::uint32_t frequency, std::uint32_t frames)
{
    Object o{kind("SAMP"), {}};
    put16(o.data, stereo ? 0x10000u - static_cast<std::uint32_t>(bits) : static_cast<std::uint32_t>(bits));
    put16(o.data, frequency);
    put32(o.data, frames);
    const std::size_t size = std::size_t(frames) * (stereo ? 2 : 1) * (bits / 8);
    for (std::size_t k = 0; k < size; k++)
        o.data.push_back(static_cast<unsigned char>(k * 31 + 7));
    return o;
}

// Loads `bytes` with the library from a file of its own.
DATAFILE *library_load(const Bytes &bytes)
{
    char path[] = "/tmp/brikovane-test-load-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return nullptr;
    close(fd);
    write_bytes(path, bytes);
    DATAFILE *data = load_datafile(path);
    std::remove(path);
    return data;
}

struct Rgb { int r, g, b; };
Rgb rgb15(int c) { return {c >> 10 & 31, c >> 5 & 31, c & 31}; }
Rgb loaded_pixel(BITMAP *bmp, int x, int y)
{
    const int c = getpixel(bmp, x, y);
    return {getr15(c) >> 3, getg15(c) >> 3, getb15(c) >> 3};
}

// The copy of `file` loaded by the library, each object compared with what the game parsed,
// and each picture also with the library's own load of `file`.
void loads_as_parsed(const Bytes &file)
{
    ParsedObjects parsed;
    std::vector<unsigned char> copy;
    ASSERT_EQ(parse_datafile(file.data(), file.size(), parsed), "");
    ASSERT_EQ(copy_datafile(file.data(), file.size(), copy), "");
    // The library's default palette is the one current when the game loads its file.
    set_palette(default_palette);
    DATAFILE *loaded = library_load(copy);
    DATAFILE *player = library_load(file);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(player, nullptr);
    for (int n = 0; n < RESOURCE_COUNT; n++) {
        SCOPED_TRACE(testing::Message() << "object " << n);
        ASSERT_EQ(loaded[n].type, static_cast<int>(datafile_kind(RESOURCE_TABLE[n].kind)));
        if (loaded[n].type == DAT_BITMAP) {
            BITMAP *bmp = static_cast<BITMAP *>(loaded[n].dat);
            BITMAP *theirs = static_cast<BITMAP *>(player[n].dat);
            const ParsedPicture &picture = parsed.pictures[n];
            ASSERT_EQ(bitmap_color_depth(bmp), 15);
            ASSERT_EQ(bmp->w, picture.w);
            ASSERT_EQ(bmp->h, picture.h);
            int differ = 0;
            for (int y = 0; y < bmp->h; y++)
                for (int x = 0; x < bmp->w; x++) {
                    const Rgb want = rgb15(picture.pixels[std::size_t(y) * picture.w + x]);
                    const Rgb got = loaded_pixel(bmp, x, y), shown = loaded_pixel(theirs, x, y);
                    differ += want.r != got.r || want.g != got.g || want.b != got.b;
                    differ += getpixel(bmp, x, y) != getpixel(theirs, x, y);
                    differ += shown.r != got.r || shown.g != got.g || shown.b != got.b;
                }
            EXPECT_EQ(differ, 0);
        } else if (loaded[n].type == DAT_PALETTE) {
            const RGB *palette = static_cast<const RGB *>(loaded[n].dat);
            ASSERT_EQ(loaded[n].size, 1024);
            for (int c = 0; c < 256; c++) {
                SCOPED_TRACE(c);
                EXPECT_EQ(palette[c].r, parsed.palette[c * 4]);
                EXPECT_EQ(palette[c].g, parsed.palette[c * 4 + 1]);
                EXPECT_EQ(palette[c].b, parsed.palette[c * 4 + 2]);
                EXPECT_EQ(palette[c].filler, 0);
            }
        } else if (loaded[n].type == DAT_SAMPLE) {
            const SAMPLE *sample = static_cast<const SAMPLE *>(loaded[n].dat);
            const ParsedSound &sound = parsed.sound;
            EXPECT_EQ(sample->bits, sound.bits);
            EXPECT_EQ(sample->stereo != 0, sound.stereo);
            EXPECT_EQ(static_cast<std::uint32_t>(sample->freq), sound.frequency);
            ASSERT_EQ(sample->len, sound.frames);
            // The library holds a 16-bit sample's words, which the file stores little-endian, in
            // the machine's order.
            Bytes held;
            if (sample->bits == 16) {
                const unsigned short *words = static_cast<const unsigned short *>(sample->data);
                for (std::size_t k = 0; k < sound.data.size() / 2; k++) {
                    held.push_back(static_cast<unsigned char>(words[k] & 0xff));
                    held.push_back(static_cast<unsigned char>(words[k] >> 8));
                }
            } else {
                const unsigned char *data = static_cast<const unsigned char *>(sample->data);
                held.assign(data, data + sound.data.size());
            }
            EXPECT_EQ(held, sound.data);
        } else {
            const MIDI *midi = static_cast<const MIDI *>(loaded[n].dat);
            Bytes written;
            put16(written, static_cast<std::uint32_t>(midi->divisions));
            for (const auto &track : midi->track) {
                put32(written, static_cast<std::uint32_t>(track.len));
                if (track.len > 0)
                    written.insert(written.end(), track.data, track.data + track.len);
            }
            EXPECT_EQ(written, parsed.tunes[n]);
        }
    }
    unload_datafile(player);
    unload_datafile(loaded);
}

}

TEST(datafile_load, the_library_loads_from_the_copy_what_the_game_parsed)
{
    loads_as_parsed(read_bytes(BUILD_DIR "/zumbla.dat"));
    loads_as_parsed(read_bytes(BUILD_DIR "/tests/zumbla-24bit.dat"));
}

TEST(datafile_load, pictures_at_every_depth_and_size_load_as_the_game_shows_them)
{
    const struct { const char *what; int bits, extra_w, extra_h; } CASES[] = {
        {"8 bits",                                8,   0,   0},
        {"15 bits",                               15,  0,   0},
        {"16 bits, wider than shown",             16,  37,  0},
        {"24 bits, taller than shown",            24,  0,   11},
        {"32 bits, wider and taller",             32,  5,   300},
        {"32 bits with alpha, wider and taller", -32,  700, 3},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        std::vector<Object> objects = valid_objects();
        for (int n = 0; n < RESOURCE_COUNT; n++)
            if (datafile_kind(RESOURCE_TABLE[n].kind) == kind("BMP ")) {
                // A block is drawn whole: only its exact size is taken.
                const bool exact = RESOURCE_TABLE[n].exact;
                objects[n] = picture_object(t.bits, RESOURCE_TABLE[n].w + (exact ? 0 : t.extra_w),
                                            RESOURCE_TABLE[n].h + (exact ? 0 : t.extra_h));
            }
        loads_as_parsed(datafile_bytes(objects));
        loads_as_parsed(datafile_with_packed_objects(objects));
    }
}

// What a larger picture becomes: its top-left area of the size the game shows, which is what
// the game showed of it; the pointer at most the screen.
TEST(datafile_load, a_larger_picture_keeps_the_area_the_game_shows)
{
    const struct { int object, w, h, kept_w, kept_h; } CASES[] = {
        {NEXT_O,       81,   300,  80,  80 },
        {PANEL_LEFT,   221,  317,  220, 317},
        {PANEL_BOTTOM, 440,  1000, 440, 163},
        {PANEL_RIGHT,  900,  900,  220, 317},
        {TITLE_BMP,    641,  481,  640, 480},
        {GAMEOVER_BMP, 2000, 480,  640, 480},
        {MOUSE_BMP,    32,   32,   32,  32 },
        {MOUSE_BMP,    700,  20,   640, 20 },
        {MOUSE_BMP,    3000, 3000, 640, 480},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(testing::Message() << "object " << t.object << ", " << t.w << " by " << t.h);
        std::vector<Object> objects = valid_objects();
        objects[t.object] = picture_object(8, t.w, t.h);
        const Bytes file = datafile_bytes(objects);
        ParsedObjects parsed;
        ASSERT_EQ(parse_datafile(file.data(), file.size(), parsed), "");
        EXPECT_EQ(parsed.pictures[t.object].w, t.kept_w);
        EXPECT_EQ(parsed.pictures[t.object].h, t.kept_h);
        loads_as_parsed(file);
    }
}

TEST(datafile_load, the_landing_sound_plays_at_a_pitch_the_mixer_moves_through)
{
    const struct { const char *what; Object sound; std::uint32_t frequency, frames; } CASES[] = {
        {"8-bit mono at 22050 Hz",      sound_object(8, false, 22050, 100),        22050, 100    },
        {"16-bit stereo at 65535 Hz",   sound_object(16, true, 65535, 1000),       65535, 1000   },
        // Below 1000 Hz the mixer, at up to 256 kHz, would step less than a sample per 256
        // output samples and never end the sound.
        {"a pitch of 0 Hz",             sound_object(8, false, 0, 100),            1000,  100    },
        {"a pitch of 999 Hz",           sound_object(16, false, 999, 100),         1000,  100    },
        {"a pitch of 1000 Hz",          sound_object(8, true, 1000, 100),          1000,  100    },
        // At most 2^20 frames, 23.8 s at 44.1 kHz: the rest is cut.
        {"2^20 frames",                 sound_object(8, false, 44100, 1048576),    44100, 1048576},
        {"2^20 + 1 frames, stereo",     sound_object(8, true, 44100, 1048577),     44100, 1048576},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        std::vector<Object> objects = valid_objects();
        objects[SND_LAND] = t.sound;
        const Bytes file = datafile_bytes(objects);
        ParsedObjects parsed;
        ASSERT_EQ(parse_datafile(file.data(), file.size(), parsed), "");
        EXPECT_EQ(parsed.sound.frequency, t.frequency);
        EXPECT_EQ(parsed.sound.frames, t.frames);
        loads_as_parsed(file);
    }
}

TEST(datafile_load, the_palette_keeps_its_colours_and_zeroes_its_spare_bytes)
{
    std::vector<Object> objects = valid_objects();
    for (std::size_t k = 0; k < 1024; k++)
        objects[GAME_PAL].data[k] = k % 4 == 3 ? 0xff : static_cast<unsigned char>(k % 64);
    loads_as_parsed(datafile_bytes(objects));
    loads_as_parsed(packed_datafile(datafile_bytes(objects)));
}

// The game reckons what the library takes to load its copy, and hands the copy over only when
// the address-space limit holds that much beside what the process maps: loaded by the real
// library under exactly that limit, in a process of its own, the copy loads.
TEST(datafile_load, the_library_loads_the_copy_within_the_memory_the_game_reckons)
{
    std::vector<Object> large = valid_objects();
    for (const int n : {TITLE_BMP, GAMEOVER_BMP, MOUSE_BMP, PANEL_BOTTOM})
        large[n] = picture_object(24, 1500, 1100);
    large[SND_LAND] = sound_object(16, true, 44100, 1100000);
    const struct { const char *what; Bytes file; } CASES[] = {
        {"the built file", read_bytes(BUILD_DIR "/zumbla.dat")},
        {"large pictures and a long stereo sound", datafile_bytes(large)},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        std::vector<unsigned char> copy;
        CopyOut out{&copy, -1, false, ""};
        ASSERT_EQ(copy_datafile(t.file.data(), t.file.size(), out), "");
        char path[] = "/tmp/brikovane-test-reckoned-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        write_bytes(path, copy);
        const pid_t child = fork();
        if (child == 0) {
            unsigned long pages = 0;
            FILE *statm = std::fopen("/proc/self/statm", "r");
            if (!statm || std::fscanf(statm, "%lu", &pages) != 1)
                _exit(3);
            std::fclose(statm);
            const rlim_t bound = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + out.library_bytes;
            const struct rlimit limit = {bound, bound};
            setrlimit(RLIMIT_AS, &limit);
            _exit(load_datafile(path) ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::remove(path);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " : "status ")
            << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
}

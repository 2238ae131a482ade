// make_fuzz_seeds.cpp -- the fuzzers' starting inputs, all a few kilobytes: the smallest
// zumbla.dat the fuzz build's check accepts (pictures at a twentieth of their size, 8-bit, and
// 24-bit in the smallest of all), with tunes
// that play both instruments, the drums, pitch bends and tempo changes, plain, packed object by
// object and packed whole; and the instruments for pat2dat to make the smallest patches.dat from:
// three short GF1 patches (a looped 8-bit wave, a ping-pong 16-bit wave, a one-shot drum) and
// their index, and an index of the two without a ping-pong loop.
// Usage: make_fuzz_seeds ZUMBLA_SEED_DIR INSTRUMENT_DIR
#include <cstdio>
#include <string>

#include "../datafile_bytes.h"
#include "datafile/gf1.h"

static void put_le(Bytes &out, std::uint32_t v, int bytes)
{
    for (int k = 0; k < bytes; k++)
        out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

// A one-sample GF1 patch. `mode`: 1 16-bit, 4 looped, 8 ping-pong, 32 sustained.
static Bytes gf1_patch(const Bytes &data, int mode, std::uint32_t root_millihertz)
{
    Bytes p;
    for (const char *text : {"GF1PATCH110", "ID#000002"})
        p.insert(p.end(), text, text + std::string(text).size() + 1);
    p.resize(22 + 60, 0);                                   // description
    p.push_back(1), p.push_back(14), p.push_back(0);         // instruments, voices, channels
    put_le(p, 1, 2), put_le(p, 127, 2), put_le(p, std::uint32_t(data.size()), 4);
    p.resize(GF1_INSTRUMENT, 0);
    put_le(p, 0, 2);                                         // instrument: id, name, size, layers
    p.resize(GF1_INSTRUMENT_DATA_SIZE, 0);
    put_le(p, std::uint32_t(data.size()), 4);
    p.push_back(1);
    p.resize(GF1_LAYER, 0);
    p.push_back(0), p.push_back(0);                          // layer: duplicate, id, size, samples
    put_le(p, std::uint32_t(data.size()), 4);
    p.push_back(1);
    p.resize(GF1_FIRST_SOUND, 0);
    const std::size_t sample = p.size();
    p.resize(sample + 8, 0);                                 // name and loop fractions
    put_le(p, std::uint32_t(data.size()), 4);
    put_le(p, 0, 4);                                         // loop start and end, in bytes
    put_le(p, std::uint32_t(data.size()), 4);
    put_le(p, 8000, 2);                                      // rate, Hz
    put_le(p, 8176, 4), put_le(p, 12543854, 4), put_le(p, root_millihertz, 4);
    put_le(p, 0, 2), p.push_back(7);                         // tune, balance (centre)
    for (int k = 0; k < 6; k++)
        p.push_back(63);                                     // envelope rates
    for (const int level : {250, 250, 250, 10, 10, 10})
        p.push_back(static_cast<unsigned char>(level));
    p.resize(p.size() + 6, 0);                               // tremolo and vibrato
    p.push_back(static_cast<unsigned char>(mode));
    put_le(p, 60, 2), put_le(p, 1024, 2);                    // scale frequency and factor
    p.resize(sample + GF1_SOUND_HEADER, 0);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// A tune over two instruments and the drums: tempo, programs, notes, a pitch bend either way.
static Bytes rich_tune()
{
    const Bytes events = {
        0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,          // 120 beats a minute
        0x00, 0xc0, 0x00, 0x00, 0xc1, 0x01,                // programs 1 and 2
        0x00, 0xb0, 0x07, 0x64,                            // volume
        0x00, 0x90, 0x3c, 0x60, 0x00, 0x91, 0x43, 0x50, 0x00, 0x99, 0x23, 0x70,
        0x30, 0xe1, 0x00, 0x50, 0x30, 0xe1, 0x00, 0x30, 0x00, 0x99, 0x26, 0x60,
        0x30, 0x80, 0x3c, 0x40, 0x00, 0x81, 0x43, 0x40, 0x00, 0xe1, 0x00, 0x40,
        0x30, 0x90, 0x48, 0x60, 0x60, 0x80, 0x48, 0x00,
        0x00, 0xff, 0x2f, 0x00,
    };
    return tune_with_track(events);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds ZUMBLA_SEED_DIR INSTRUMENT_DIR\n");
        return 2;
    }
    const std::string seeds = argv[1], instruments = argv[2];

    // Pictures of 8-bit pixels, a third the bytes of 24-bit ones: a 4 KB file.
    std::vector<Object> objects = valid_objects();
    for (Object &o : objects) {
        if (o.kind == kind("BMP ")) {
            const std::size_t pixels = (o.data.size() - 6) / 3;
            o.data[1] = 8;
            o.data.resize(6 + pixels);
        }
    }
    for (int tune : {MUSIC_GAME, MUSIC_TITLE, MUSIC_GAMEOVER})
        objects[tune].data = rich_tune();
    const Bytes plain = datafile_bytes(objects);
    write_bytes(seeds + "/small.dat", plain);
    write_bytes(seeds + "/small-packed-objects.dat", datafile_with_packed_objects(objects));
    write_bytes(seeds + "/small-packed.dat", packed_datafile(plain));
    write_bytes(seeds + "/smallest.dat", datafile_bytes(valid_objects()));

    Bytes wave, wave16, hit;
    // Loops of 128 samples: the mixer steps up to 65 samples at a time, so shorter loops are refused.
    for (int k = 0; k < 128; k++)
        wave.push_back(static_cast<unsigned char>(k < 64 ? k * 4 : (128 - k) * 4) ^ 0x80);   // signed triangle
    for (int k = 0; k < 128; k++)
        put_le(wave16, std::uint32_t(k < 64 ? k * 500 : (128 - k) * 500), 2);
    for (int k = 0; k < 24; k++)
        hit.push_back(static_cast<unsigned char>((k % 3 ? 100 : -100) * (24 - k) / 24));
    write_bytes(instruments + "/wave.pat", gf1_patch(wave, 4 | 32, 261626));
    write_bytes(instruments + "/wave16.pat", gf1_patch(wave16, 1 | 4 | 8 | 32, 261626));
    write_bytes(instruments + "/hit.pat", gf1_patch(hit, 0, 261626));
    const std::string index = "# The fuzzers' instruments: two melodic, two drums sharing one patch\n"
                              "1 wave\n2 wave16\n\n129-256 begin_multipatch default blank\n"
                              "\t35 hit\n\t38 hit\nend_multipatch\n";
    write_bytes(instruments + "/default.cfg", Bytes(index.begin(), index.end()));
    // The same without the ping-pong loop, which the game's copy holds unrolled: the set the
    // zumbla.dat fuzzer plays its tunes with, loaded by the library as it is.
    std::string forward = index;
    forward.replace(forward.find("2 wave16"), 8, "2 wave");
    write_bytes(instruments + "/forward.cfg", Bytes(forward.begin(), forward.end()));
    return 0;
}

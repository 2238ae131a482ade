// gf1.h -- the layout of an instrument patch as the synthesiser reads it (the GF1 format,
// little-endian): where each header starts, how long it is, and the fields the game reads or
// writes, with one little-endian read and write. The checks, the unrolling of loops, the tests
// and the fuzzers all read a patch through it.
#pragma once

#include <cstddef>
#include <cstdint>

// A patch: its own header, an instrument header, a layer header, then each sound as a header
// followed by its data. The layer header counts the sounds.
constexpr std::size_t GF1_PATCH_HEADER = 129;
constexpr std::size_t GF1_INSTRUMENT_HEADER = 63;
constexpr std::size_t GF1_LAYER_HEADER = 47;
constexpr std::size_t GF1_SOUND_HEADER = 96;
constexpr std::size_t GF1_INSTRUMENT = GF1_PATCH_HEADER;                       // where each header starts
constexpr std::size_t GF1_LAYER = GF1_INSTRUMENT + GF1_INSTRUMENT_HEADER;
constexpr std::size_t GF1_FIRST_SOUND = GF1_LAYER + GF1_LAYER_HEADER;
static_assert(GF1_FIRST_SOUND == 239, "the three headers before the first sound take 239 bytes");

// Fields of the headers before the sounds, from the patch's start: the magic text "GF1PATCH110"
// and its NUL (12 bytes), the id "ID#000002" and its NUL, and the bytes of sound data each
// header counts, which an unrolled loop grows.
constexpr std::size_t GF1_MAGIC_SIZE = 12;
constexpr std::size_t GF1_ID = 12;
constexpr std::size_t GF1_ID_SIZE = 10;
constexpr std::size_t GF1_PATCH_DATA_SIZE = 89;                                // 32 bits
constexpr std::size_t GF1_INSTRUMENT_DATA_SIZE = GF1_INSTRUMENT + 18;           // 32 bits
constexpr std::size_t GF1_LAYER_DATA_SIZE = GF1_LAYER + 2;                     // 32 bits
constexpr std::size_t GF1_LAYER_SOUNDS = GF1_LAYER + 6;                        // 8 bits

// Fields of a sound's header, from the header's start. Lengths and loop ends are in bytes, which
// the synthesiser halves for a 16-bit sound.
constexpr std::size_t GF1_SOUND_LENGTH = 8;            // 32 bits
constexpr std::size_t GF1_SOUND_LOOP_START = 12;       // 32 bits
constexpr std::size_t GF1_SOUND_LOOP_END = 16;         // 32 bits
constexpr std::size_t GF1_SOUND_RATE = 20;             // 16 bits, Hz
constexpr std::size_t GF1_SOUND_LOW_FREQUENCY = 22;    // 32 bits, mHz
constexpr std::size_t GF1_SOUND_HIGH_FREQUENCY = 26;   // 32 bits, mHz
constexpr std::size_t GF1_SOUND_ROOT_FREQUENCY = 30;   // 32 bits, mHz: the pitch it sounds at
constexpr std::size_t GF1_SOUND_MODE = 55;             // 8 bits, the GF1_MODE_ bits
constexpr std::size_t GF1_SOUND_SCALE_FREQUENCY = 56;  // 16 bits
constexpr std::size_t GF1_SOUND_SCALE_FACTOR = 58;     // 16 bits, 1024 for none

// The bits of a sound's mode.
constexpr unsigned GF1_MODE_16_BIT = 1;
constexpr unsigned GF1_MODE_LOOPED = 4;
constexpr unsigned GF1_MODE_PING_PONG = 8;
constexpr unsigned GF1_MODE_BACKWARD = 16;

// The little-endian value of `bytes` bytes (2 or 4) at `at`.
inline std::uint32_t gf1_get(const unsigned char *patch, std::size_t at, int bytes = 4)
{
    std::uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; k--)
        v = v << 8 | patch[at + static_cast<std::size_t>(k)];
    return v;
}

inline void gf1_set(unsigned char *patch, std::size_t at, std::uint32_t v, int bytes = 4)
{
    for (int k = 0; k < bytes; k++)
        patch[at + static_cast<std::size_t>(k)] = static_cast<unsigned char>(v >> (8 * k));
}

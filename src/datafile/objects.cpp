// objects.cpp -- zumbla.dat's pictures, palette and landing sound as the game parses them, and
// written afresh into the copy from the parsed values alone: pictures at the screen's 15 bits
// and the size the game uses them at, the palette with its spare bytes zeroed, the sound with a
// pitch the mixer plays and a length it holds.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/formats.h"

// The library's tables that scale 5 and 6 bits of colour to 8 (graphics.c).
static constexpr unsigned char SCALE_5[32] = {
    0,   8,   16,  24,  33,  41,  49,  57,  66,  74,  82,  90,  99,  107, 115, 123,
    132, 140, 148, 156, 165, 173, 181, 189, 198, 206, 214, 222, 231, 239, 247, 255};
static constexpr unsigned char SCALE_6[64] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  60,
    65,  69,  73,  77,  81,  85,  89,  93,  97,  101, 105, 109, 113, 117, 121, 125,
    130, 134, 138, 142, 146, 150, 154, 158, 162, 166, 170, 174, 178, 182, 186, 190,
    195, 199, 203, 207, 211, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251, 255};

// The library's default palette, red, green and blue of 0 to 63 (allegro.c). The library loads
// zumbla.dat while it is the current one (the window sets it; the game selects GAME_PAL only
// after loading), so it gave an 8-bit picture its colours: the copy keeps them.
static constexpr unsigned char DEFAULT_PALETTE[256][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    {0, 0, 0},    {5, 5, 5},    {8, 8, 8},    {11, 11, 11}, {14, 14, 14}, {17, 17, 17}, {20, 20, 20}, {24, 24, 24},
    {28, 28, 28}, {32, 32, 32}, {36, 36, 36}, {40, 40, 40}, {45, 45, 45}, {50, 50, 50}, {56, 56, 56}, {63, 63, 63},
    {0, 0, 63},   {16, 0, 63},  {31, 0, 63},  {47, 0, 63},  {63, 0, 63},  {63, 0, 47},  {63, 0, 31},  {63, 0, 16},
    {63, 0, 0},   {63, 16, 0},  {63, 31, 0},  {63, 47, 0},  {63, 63, 0},  {47, 63, 0},  {31, 63, 0},  {16, 63, 0},
    {0, 63, 0},   {0, 63, 16},  {0, 63, 31},  {0, 63, 47},  {0, 63, 63},  {0, 47, 63},  {0, 31, 63},  {0, 16, 63},
    {31, 31, 63}, {39, 31, 63}, {47, 31, 63}, {55, 31, 63}, {63, 31, 63}, {63, 31, 55}, {63, 31, 47}, {63, 31, 39},
    {63, 31, 31}, {63, 39, 31}, {63, 47, 31}, {63, 55, 31}, {63, 63, 31}, {55, 63, 31}, {47, 63, 31}, {39, 63, 31},
    {31, 63, 31}, {31, 63, 39}, {31, 63, 47}, {31, 63, 55}, {31, 63, 63}, {31, 55, 63}, {31, 47, 63}, {31, 39, 63},
    {45, 45, 63}, {49, 45, 63}, {54, 45, 63}, {58, 45, 63}, {63, 45, 63}, {63, 45, 58}, {63, 45, 54}, {63, 45, 49},
    {63, 45, 45}, {63, 49, 45}, {63, 54, 45}, {63, 58, 45}, {63, 63, 45}, {58, 63, 45}, {54, 63, 45}, {49, 63, 45},
    {45, 63, 45}, {45, 63, 49}, {45, 63, 54}, {45, 63, 58}, {45, 63, 63}, {45, 58, 63}, {45, 54, 63}, {45, 49, 63},
    {0, 0, 28},   {7, 0, 28},   {14, 0, 28},  {21, 0, 28},  {28, 0, 28},  {28, 0, 21},  {28, 0, 14},  {28, 0, 7},
    {28, 0, 0},   {28, 7, 0},   {28, 14, 0},  {28, 21, 0},  {28, 28, 0},  {21, 28, 0},  {14, 28, 0},  {7, 28, 0},
    {0, 28, 0},   {0, 28, 7},   {0, 28, 14},  {0, 28, 21},  {0, 28, 28},  {0, 21, 28},  {0, 14, 28},  {0, 7, 28},
    {14, 14, 28}, {17, 14, 28}, {21, 14, 28}, {24, 14, 28}, {28, 14, 28}, {28, 14, 24}, {28, 14, 21}, {28, 14, 17},
    {28, 14, 14}, {28, 17, 14}, {28, 21, 14}, {28, 24, 14}, {28, 28, 14}, {24, 28, 14}, {21, 28, 14}, {17, 28, 14},
    {14, 28, 14}, {14, 28, 17}, {14, 28, 21}, {14, 28, 24}, {14, 28, 28}, {14, 24, 28}, {14, 21, 28}, {14, 17, 28},
    {20, 20, 28}, {22, 20, 28}, {24, 20, 28}, {26, 20, 28}, {28, 20, 28}, {28, 20, 26}, {28, 20, 24}, {28, 20, 22},
    {28, 20, 20}, {28, 22, 20}, {28, 24, 20}, {28, 26, 20}, {28, 28, 20}, {26, 28, 20}, {24, 28, 20}, {22, 28, 20},
    {20, 28, 20}, {20, 28, 22}, {20, 28, 24}, {20, 28, 26}, {20, 28, 28}, {20, 26, 28}, {20, 24, 28}, {20, 22, 28},
    {0, 0, 16},   {4, 0, 16},   {8, 0, 16},   {12, 0, 16},  {16, 0, 16},  {16, 0, 12},  {16, 0, 8},   {16, 0, 4},
    {16, 0, 0},   {16, 4, 0},   {16, 8, 0},   {16, 12, 0},  {16, 16, 0},  {12, 16, 0},  {8, 16, 0},   {4, 16, 0},
    {0, 16, 0},   {0, 16, 4},   {0, 16, 8},   {0, 16, 12},  {0, 16, 16},  {0, 12, 16},  {0, 8, 16},   {0, 4, 16},
    {8, 8, 16},   {10, 8, 16},  {12, 8, 16},  {14, 8, 16},  {16, 8, 16},  {16, 8, 14},  {16, 8, 12},  {16, 8, 10},
    {16, 8, 8},   {16, 10, 8},  {16, 12, 8},  {16, 14, 8},  {16, 16, 8},  {14, 16, 8},  {12, 16, 8},  {10, 16, 8},
    {8, 16, 8},   {8, 16, 10},  {8, 16, 12},  {8, 16, 14},  {8, 16, 16},  {8, 14, 16},  {8, 12, 16},  {8, 10, 16},
    {11, 11, 16}, {12, 11, 16}, {13, 11, 16}, {15, 11, 16}, {16, 11, 16}, {16, 11, 15}, {16, 11, 13}, {16, 11, 12},
    {16, 11, 11}, {16, 12, 11}, {16, 13, 11}, {16, 15, 11}, {16, 16, 11}, {15, 16, 11}, {13, 16, 11}, {12, 16, 11},
    {11, 16, 11}, {11, 16, 12}, {11, 16, 13}, {11, 16, 15}, {11, 16, 16}, {11, 15, 16}, {11, 13, 16}, {11, 12, 16},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {63, 63, 63},
};

static std::uint16_t pixel15(int r8, int g8, int b8)
{
    return static_cast<std::uint16_t>((r8 >> 3) << 10 | (g8 >> 3) << 5 | (b8 >> 3));
}

std::string read_picture(const std::string &label, Stream &contents, std::size_t size, int keep_w, int keep_h,
                         ParsedPicture *picture)
{
    unsigned char header[6];
    if (size < 6 || !take(contents, header, 6))
        return label + " is damaged";
    const std::int32_t bits = static_cast<std::int16_t>(header[0] << 8 | header[1]);
    const std::int32_t w = static_cast<std::int16_t>(header[2] << 8 | header[3]);
    const std::int32_t h = static_cast<std::int16_t>(header[4] << 8 | header[5]);
    std::size_t bytes_per_pixel = 0;
    switch (bits) {
    case 8:   bytes_per_pixel = 1; break;
    case 15:
    case 16:  bytes_per_pixel = 2; break;
    case 24:
    case 32:  bytes_per_pixel = 3; break;
    case -32: bytes_per_pixel = 4; break;
    default:  return label + " has an unknown colour depth (" + std::to_string(bits) + ")";
    }
    if (w <= 0 || h <= 0 || static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * bytes_per_pixel != size - 6)
        return label + " is damaged";
    if (!picture)
        return "";
    picture->file_w = w;
    picture->file_h = h;
    picture->w = std::min(w, keep_w);
    picture->h = std::min(h, keep_h);
    picture->pixels.assign(static_cast<std::size_t>(picture->w) * static_cast<std::size_t>(picture->h), 0);
    // Row by row, the kept part of each row of the kept rows; the rest is only read past.
    std::vector<unsigned char> row(static_cast<std::size_t>(picture->w) * bytes_per_pixel);
    const std::size_t rest_of_row = (static_cast<std::size_t>(w) - static_cast<std::size_t>(picture->w)) * bytes_per_pixel;
    for (int y = 0; y < picture->h; y++) {
        if (!take(contents, row.data(), row.size()) || !skip(contents, rest_of_row))
            return label + " is damaged";
        std::uint16_t *out = picture->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->w);
        // Each pixel as the library makes it at the screen's depth: 15 and 16 bits are both
        // stored as 5-6-5 words, low byte first; 24 and 32 bits as red, green, blue (and an
        // alpha that a 15-bit screen drops).
        for (int x = 0; x < picture->w; x++) {
            const unsigned char *p = row.data() + static_cast<std::size_t>(x) * bytes_per_pixel;
            if (bytes_per_pixel == 1) {
                const unsigned char *c = DEFAULT_PALETTE[p[0]];
                out[x] = pixel15(SCALE_6[c[0]], SCALE_6[c[1]], SCALE_6[c[2]]);
            } else if (bytes_per_pixel == 2) {
                const unsigned c = p[0] | p[1] << 8;
                out[x] = pixel15(SCALE_5[c >> 11 & 31], SCALE_6[c >> 5 & 63], SCALE_5[c & 31]);
            } else {
                out[x] = pixel15(p[0], p[1], p[2]);
            }
        }
    }
    return "";
}

void write_picture(std::vector<unsigned char> &out, const ParsedPicture &picture)
{
    out.assign(6 + picture.pixels.size() * 2, 0);
    unsigned char *at = out.data();
    for (const int v : {15, picture.w, picture.h}) {
        *at++ = static_cast<unsigned char>(v >> 8);
        *at++ = static_cast<unsigned char>(v);
    }
    // The library reads a 15-bit picture's words as 5-6-5 and scales green up from 6 bits:
    // green's top bit repeated below it gives back the same 5.
    for (const std::uint16_t p : picture.pixels) {
        const unsigned r = p >> 10 & 31, g = p >> 5 & 31, b = p & 31;
        const unsigned word = r << 11 | (g << 1 | g >> 4) << 5 | b;
        *at++ = static_cast<unsigned char>(word);
        *at++ = static_cast<unsigned char>(word >> 8);
    }
}

std::string read_palette(const std::string &label, const unsigned char *contents, std::size_t size,
                         std::vector<unsigned char> &palette)
{
    if (size != 256 * 4)
        return label + " should hold 256 colours";
    // Red, green and blue of 0 to 63 each: the library indexes 64-entry tables by them.
    for (std::size_t colour = 0; colour < 256; colour++)
        for (std::size_t c = 0; c < 3; c++)
            if (contents[colour * 4 + c] > 63)
                return label + ": colour " + std::to_string(colour) + " has a component of " +
                       std::to_string(contents[colour * 4 + c]) + ", above 63";
    palette.assign(contents, contents + size);
    for (std::size_t colour = 0; colour < 256; colour++)
        palette[colour * 4 + 3] = 0;
    return "";
}

std::string read_sound(const std::string &label, Stream &contents, std::size_t size, ParsedSound *sound)
{
    unsigned char header[8];
    if (size < 8 || !take(contents, header, 8))
        return label + " is damaged";
    const std::int32_t bits = static_cast<std::int16_t>(header[0] << 8 | header[1]);
    const std::uint32_t frequency = std::uint32_t(header[2]) << 8 | header[3];
    const std::uint32_t length = std::uint32_t(header[4]) << 24 | std::uint32_t(header[5]) << 16 |
                                 std::uint32_t(header[6]) << 8 | header[7];
    const bool stereo = bits < 0;
    const std::int32_t depth = stereo ? -bits : bits;
    const std::size_t bytes_per_frame = (stereo ? 2 : 1) * static_cast<std::size_t>(depth / 8);
    if ((depth != 8 && depth != 16) || static_cast<std::size_t>(length) * bytes_per_frame != size - 8)
        return label + " is damaged";
    // The mixer reads a sample's first element before it looks at the length.
    if (length == 0)
        return label + " is a sample of no sound (length 0)";
    if (!sound)
        return "";
    sound->bits = depth;
    sound->stereo = stereo;
    sound->frequency = std::clamp<std::uint32_t>(frequency, LOWEST_SOUND_FREQUENCY, 65535);
    sound->frames = std::min<std::uint32_t>(length, LONGEST_SOUND_FRAMES);
    sound->data.resize(sound->frames * bytes_per_frame);
    if (!take(contents, sound->data.data(), sound->data.size()))
        return label + " is damaged";
    return "";
}

void write_sound(std::vector<unsigned char> &out, const ParsedSound &sound)
{
    out.clear();
    const std::uint32_t bits = sound.stereo ? 0x10000u - static_cast<std::uint32_t>(sound.bits)
                                            : static_cast<std::uint32_t>(sound.bits);
    for (const std::uint32_t v : {bits >> 8, bits, sound.frequency >> 8, sound.frequency, sound.frames >> 24,
                                  sound.frames >> 16, sound.frames >> 8, sound.frames})
        out.push_back(static_cast<unsigned char>(v));
    out.insert(out.end(), sound.data.begin(), sound.data.end());
}

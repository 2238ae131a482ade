// make_icons.cpp -- writes the desktop icons at build time: the game's own bevelled blocks,
// stacked as landed pieces, in square PNG files of 16 to 256 pixels.
// Usage: make_icons OUTPUT_DIR SIZE...   (writes OUTPUT_DIR/<size>x<size>/apps/brikovane.png)
// Small icons hold 2x2 big cells so the blocks still read at 16 pixels; larger ones 4x4.
// The PNG files are uncompressed (deflate's stored blocks), which needs no image library.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets.h"

using Bytes = std::vector<std::uint8_t>;

void fail(const std::string &what)
{
    std::fprintf(stderr, "make_icons: %s\n", what.c_str());
    std::exit(1);
}

// Cells from the top row down: a letter is a block of that piece, '.' is left clear.
// Four cells: the corner of a stack. Sixteen: a T piece come to rest on a Z, beside an upright I.
static const std::vector<std::string> SMALL_ICON = {
    "TI",
    "ZZ",
};
static const std::vector<std::string> LARGE_ICON = {
    "TTTI",
    ".T.I",
    "ZZ.I",
    ".ZZI",
};

// 4 bytes a pixel, red, green, blue, alpha; clear where no block is.
static Bytes draw_icon(int size)
{
    const std::vector<std::string> &cells = size < 48 ? SMALL_ICON : LARGE_ICON;
    const int pitch = size / int(cells.size());
    Bytes rgba(std::size_t(size) * size * 4, 0);
    for (int r = 0; r < int(cells.size()); r++)
        for (int c = 0; c < int(cells[r].size()); c++) {
            if (cells[r][c] == '.')
                continue;
            const Picture block = make_block_picture(piece_named(cells[r][c]), pitch);
            for (int y = 0; y < pitch; y++)
                for (int x = 0; x < pitch; x++) {
                    const std::uint8_t *in = &block.rgb[(std::size_t(y) * pitch + x) * 3];
                    if (in[0] == MASK_RED && in[1] == MASK_GREEN && in[2] == MASK_BLUE)
                        continue;
                    std::uint8_t *out = &rgba[(std::size_t(r * pitch + y) * size + c * pitch + x) * 4];
                    out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
                }
        }
    return rgba;
}

static void put32(Bytes &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

static std::uint32_t crc32(const std::uint8_t *data, std::size_t size)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; n++) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < size; i++)
        c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

static std::uint32_t adler32(const Bytes &data)
{
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// A chunk: length, type, data, and the CRC of type and data.
static void put_chunk(Bytes &png, const char *type, const Bytes &data)
{
    put32(png, std::uint32_t(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc32(&png[start], png.size() - start));
}

// A zlib stream of stored blocks, each at most 65535 bytes.
static Bytes zlib_stored(const Bytes &raw)
{
    Bytes z = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + length == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(std::uint8_t(length)), z.push_back(std::uint8_t(length >> 8));
        z.push_back(std::uint8_t(~length)), z.push_back(std::uint8_t(~length >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + length));
        at += length;
    } while (at < raw.size());
    put32(z, adler32(raw));
    return z;
}

static Bytes png_bytes(int size, const Bytes &rgba)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put32(header, std::uint32_t(size));
    put32(header, std::uint32_t(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});   // 8 bits a channel, RGBA, no interlace
    put_chunk(png, "IHDR", header);
    Bytes raw;   // each row behind filter byte 0, none
    for (int y = 0; y < size; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + std::ptrdiff_t(y) * size * 4, rgba.begin() + std::ptrdiff_t(y + 1) * size * 4);
    }
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", {});
    return png;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        fail("usage: make_icons OUTPUT_DIR SIZE...");
    for (int k = 2; k < argc; k++) {
        const int size = std::atoi(argv[k]);
        if (size < 16 || size > 1024 || size % 4 != 0)
            fail(std::string("icon size ") + argv[k] + " is not a multiple of 4 from 16 to 1024");
        const std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error)
            fail("cannot create " + dir + ": " + error.message());
        const Bytes png = png_bytes(size, draw_icon(size));
        std::ofstream out(dir + "/brikovane.png", std::ios::binary);
        out.write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
        if (!out)
            fail("cannot write " + dir + "/brikovane.png");
    }
    return 0;
}

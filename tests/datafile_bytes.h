// datafile_bytes.h -- builds small datafiles byte by byte, so tests can break them on purpose.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/resources.h"

using Bytes = std::vector<unsigned char>;

inline void put32(Bytes &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}
inline void put16(Bytes &out, std::uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}
inline std::uint32_t kind(const char (&id)[5])
{
    return std::uint32_t(id[0]) << 24 | std::uint32_t(id[1]) << 16 | std::uint32_t(id[2]) << 8 | std::uint32_t(id[3]);
}

// One object's kind and contents, without its header.
struct Object { std::uint32_t kind; Bytes data; };

inline Object bitmap_object(int w, int h)
{
    Object o{kind("BMP "), {}};
    put16(o.data, 24);
    put16(o.data, w);
    put16(o.data, h);
    o.data.resize(o.data.size() + std::size_t(w) * h * 3, 0x40);
    return o;
}
inline Object sample_object()
{
    Object o{kind("SAMP"), {}};
    put16(o.data, 8);
    put16(o.data, 22050);
    put32(o.data, 100);
    o.data.resize(o.data.size() + 100, 0x80);
    return o;
}
inline Object midi_object()
{
    Object o{kind("MIDI"), {}};
    put16(o.data, 96);
    for (int track = 0; track < 32; track++)
        put32(o.data, 0);
    return o;
}
inline Object palette_object()
{
    return {kind("PAL "), Bytes(256 * 4, 0)};
}

// The 25 objects the game expects, each in its smallest valid form.
inline std::vector<Object> valid_objects()
{
    std::vector<Object> objects;
    for (int n = 0; n < RESOURCE_COUNT; n++) {
        switch (n) {
        case BLOCK_O: case BLOCK_T: case BLOCK_Z: case BLOCK_J: case BLOCK_S: case BLOCK_I: case BLOCK_L:
            objects.push_back(bitmap_object(20, 20)); break;
        case SND_LAND: objects.push_back(sample_object()); break;
        case MUSIC_GAME: case MUSIC_TITLE: case MUSIC_GAMEOVER: objects.push_back(midi_object()); break;
        case GAME_PAL: objects.push_back(palette_object()); break;
        case MOUSE_BMP: objects.push_back(bitmap_object(16, 16)); break;
        case PANEL_LEFT: case PANEL_RIGHT: objects.push_back(bitmap_object(220, 317)); break;
        case PANEL_BOTTOM: objects.push_back(bitmap_object(440, 163)); break;
        case TITLE_BMP: case GAMEOVER_BMP: objects.push_back(bitmap_object(640, 480)); break;
        default: objects.push_back(bitmap_object(80, 80)); break;   // the previews
        }
    }
    return objects;
}

// An uncompressed datafile; each object carries a NAME property, as the dat tool writes.
inline Bytes datafile_bytes(const std::vector<Object> &objects, std::int32_t count)
{
    Bytes out;
    put32(out, kind("slh."));
    put32(out, kind("ALL."));
    put32(out, static_cast<std::uint32_t>(count));
    for (const Object &o : objects) {
        put32(out, kind("prop"));
        put32(out, kind("NAME"));
        put32(out, 4);
        for (char ch : {'T', 'E', 'S', 'T'})
            out.push_back(static_cast<unsigned char>(ch));
        put32(out, o.kind);
        put32(out, static_cast<std::uint32_t>(o.data.size()));
        put32(out, static_cast<std::uint32_t>(o.data.size()));
        out.insert(out.end(), o.data.begin(), o.data.end());
    }
    return out;
}
inline Bytes datafile_bytes(const std::vector<Object> &objects)
{
    return datafile_bytes(objects, static_cast<std::int32_t>(objects.size()));
}

inline Bytes read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void write_bytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

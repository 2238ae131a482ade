// datafile_bytes.h -- builds small datafiles byte by byte, so tests can break them on purpose.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzss_literals.h"
#include "resources/resources.h"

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
// The big-endian word at `at`, as put32 writes it.
inline std::uint32_t get32(const Bytes &b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline std::uint32_t kind(const char (&id)[5])
{
    return datafile_kind(id);
}

// One object's kind and contents, without its header, and the NAME property it is stored with.
struct Object { std::uint32_t kind; Bytes data; std::string name = "TEST"; };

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
// A tune the player can loop: one note of a quarter note (96 ticks) in track 0, the other 31
// tracks empty.
inline Bytes tune_with_track(const Bytes &events, std::int32_t divisions = 96)
{
    Bytes tune;
    put16(tune, static_cast<std::uint32_t>(divisions));
    put32(tune, static_cast<std::uint32_t>(events.size()));
    tune.insert(tune.end(), events.begin(), events.end());
    for (int track = 1; track < 32; track++)
        put32(tune, 0);
    return tune;
}
// A track of `notes` notes at one instant (after `first_delta` ticks), then a quarter note's
// rest: a flood of events for the music player.
inline Bytes notes_at_once(int notes, unsigned char first_delta = 0x00)
{
    Bytes events{first_delta};
    for (int k = 0; k < notes; k++) {
        if (k > 0)
            events.push_back(0x00);
        events.insert(events.end(), {0x90, static_cast<unsigned char>(0x20 + k % 64), 0x40});
    }
    events.insert(events.end(), {0x60, 0xff, 0x2f, 0x00});
    return events;
}

inline Object midi_object()
{
    return {kind("MIDI"), tune_with_track({0x00, 0x90, 0x3c, 0x40, 0x60, 0x80, 0x3c, 0x40, 0x00, 0xff, 0x2f, 0x00})};
}
inline Object palette_object()
{
    return {kind("PAL "), Bytes(256 * 4, 0)};
}

// A side of a picture the check takes: the fuzz build's check (small_pictures.h) takes smaller ones.
#ifndef FUZZ_PICTURE_SCALE
#define FUZZ_PICTURE_SCALE 1
#endif
constexpr int picture_pixels(int pixels)
{
    return (pixels + FUZZ_PICTURE_SCALE - 1) / FUZZ_PICTURE_SCALE;
}

// The 25 objects the game expects, each in its smallest valid form.
inline std::vector<Object> valid_objects()
{
    std::vector<Object> objects;
    for (const Resource &object : RESOURCE_TABLE) {
        const std::uint32_t id = datafile_kind(object.kind);
        if (id == kind("BMP "))
            objects.push_back(bitmap_object(picture_pixels(object.w), picture_pixels(object.h)));
        else if (id == kind("SAMP"))
            objects.push_back(sample_object());
        else if (id == kind("MIDI"))
            objects.push_back(midi_object());
        else
            objects.push_back(palette_object());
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
        put32(out, static_cast<std::uint32_t>(o.name.size()));
        out.insert(out.end(), o.name.begin(), o.name.end());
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

// The same objects, each packed on its own (a negative unpacked size marks it packed).
inline Bytes datafile_with_packed_objects(const std::vector<Object> &objects)
{
    Bytes out;
    put32(out, kind("slh."));
    put32(out, kind("ALL."));
    put32(out, static_cast<std::uint32_t>(objects.size()));
    for (const Object &o : objects) {
        const Bytes packed = lzss_literals(o.data);
        put32(out, kind("prop"));
        put32(out, kind("NAME"));
        put32(out, static_cast<std::uint32_t>(o.name.size()));
        out.insert(out.end(), o.name.begin(), o.name.end());
        put32(out, o.kind);
        put32(out, static_cast<std::uint32_t>(packed.size()));
        put32(out, static_cast<std::uint32_t>(-static_cast<std::int32_t>(o.data.size())));
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// The whole file after its magic number packed as one stream.
inline Bytes packed_datafile(const Bytes &plain)
{
    Bytes out;
    put32(out, kind("slh!"));
    const Bytes packed = lzss_literals(Bytes(plain.begin() + 4, plain.end()));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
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

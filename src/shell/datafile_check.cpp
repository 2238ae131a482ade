// datafile_check.cpp -- walks zumbla.dat's bytes before the library loads it.
// The library trusts a datafile's sizes and crashes on a truncated one, and the game trusts
// every object's kind and size; checking them once here turns a broken file into one clear line.
// The file must be stored uncompressed, as the build writes it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shell/resources.h"
#include "shell/shell.h"

static constexpr std::uint32_t id4(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}

static constexpr std::uint32_t NOPACK_MAGIC = id4('s', 'l', 'h', '.');
static constexpr std::uint32_t PACK_MAGIC   = id4('s', 'l', 'h', '!');
static constexpr std::uint32_t ALL_MAGIC    = id4('A', 'L', 'L', '.');
static constexpr std::uint32_t PROPERTY     = id4('p', 'r', 'o', 'p');
static constexpr std::uint32_t BITMAP_KIND  = id4('B', 'M', 'P', ' ');
static constexpr std::uint32_t MIDI_KIND    = id4('M', 'I', 'D', 'I');
static constexpr std::uint32_t SAMPLE_KIND  = id4('S', 'A', 'M', 'P');
static constexpr std::uint32_t PALETTE_KIND = id4('P', 'A', 'L', ' ');

// What the game needs at each object number: kind, and for pictures the area it draws
// (block pictures exactly, since they are the pitch of the well's cells).
struct Expected {
    const char *name;
    std::uint32_t kind;
    int w, h;
    bool exact;
};
static const Expected EXPECTED[RESOURCE_COUNT] = {
    // name              kind          w    h    exact
    {"BLOCK_O",        BITMAP_KIND,   20,  20, true },
    {"NEXT_O",         BITMAP_KIND,   80,  80, false},
    {"SND_LAND",       SAMPLE_KIND,    0,   0, false},
    {"PANEL_LEFT",     BITMAP_KIND,  220, 317, false},
    {"GAMEOVER_BMP",   BITMAP_KIND,  640, 480, false},
    {"BLOCK_T",        BITMAP_KIND,   20,  20, true },
    {"NEXT_T",         BITMAP_KIND,   80,  80, false},
    {"MUSIC_GAME",     MIDI_KIND,      0,   0, false},
    {"MUSIC_TITLE",    MIDI_KIND,      0,   0, false},
    {"BLOCK_Z",        BITMAP_KIND,   20,  20, true },
    {"NEXT_Z",         BITMAP_KIND,   80,  80, false},
    {"BLOCK_J",        BITMAP_KIND,   20,  20, true },
    {"NEXT_J",         BITMAP_KIND,   80,  80, false},
    {"MUSIC_GAMEOVER", MIDI_KIND,      0,   0, false},
    {"GAME_PAL",       PALETTE_KIND,   0,   0, false},
    {"MOUSE_BMP",      BITMAP_KIND,    1,   1, false},
    {"BLOCK_S",        BITMAP_KIND,   20,  20, true },
    {"NEXT_S",         BITMAP_KIND,   80,  80, false},
    {"BLOCK_I",        BITMAP_KIND,   20,  20, true },
    {"NEXT_I",         BITMAP_KIND,   80,  80, false},
    {"TITLE_BMP",      BITMAP_KIND,  640, 480, false},
    {"PANEL_BOTTOM",   BITMAP_KIND,  440, 163, false},
    {"PANEL_RIGHT",    BITMAP_KIND,  220, 317, false},
    {"BLOCK_L",        BITMAP_KIND,   20,  20, true },
    {"NEXT_L",         BITMAP_KIND,   80,  80, false},
};

static std::string kind_name(std::uint32_t kind)
{
    switch (kind) {
    case BITMAP_KIND:  return "a bitmap";
    case MIDI_KIND:    return "MIDI music";
    case SAMPLE_KIND:  return "a sample";
    case PALETTE_KIND: return "a palette";
    }
    std::string name = "an object of kind '";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char ch = static_cast<char>(kind >> shift & 0xff);
        name += (ch >= 32 && ch < 127) ? ch : '?';
    }
    return name + "'";
}

// Big-endian reads that refuse to run past the end of the bytes.
struct Reader {
    const std::vector<unsigned char> &bytes;
    std::size_t at;

    bool has(std::size_t n) const { return n <= bytes.size() - at; }
    std::uint32_t u32()
    {
        const std::uint32_t v = static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 |
                                bytes[at + 2] << 8 | bytes[at + 3];
        at += 4;
        return v;
    }
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }
    std::int32_t s16()
    {
        const std::int16_t v = static_cast<std::int16_t>(bytes[at] << 8 | bytes[at + 1]);
        at += 2;
        return v;
    }
};

static std::string object_label(int n)
{
    return "object " + std::to_string(n) + " (" + EXPECTED[n].name + ")";
}

static std::string size_text(long w, long h)
{
    return std::to_string(w) + " by " + std::to_string(h) + " pixels";
}

// The music player reads a track's events without bounds, so every event must be whole and
// the last one must end exactly at the track's end: delta times and lengths of at most four
// bytes, meta events and system exclusive messages within the track, channel messages with
// their data bytes (running status allowed).
static bool track_is_whole(const unsigned char *track, std::size_t length)
{
    std::size_t at = 0;
    auto read_number = [&](std::size_t &value) {
        value = 0;
        for (int k = 0; k < 4; k++) {
            if (at >= length)
                return false;
            const unsigned char b = track[at++];
            value = value << 7 | (b & 0x7f);
            if (!(b & 0x80))
                return true;
        }
        return false;
    };
    unsigned char running = 0;
    while (at < length) {
        std::size_t delta, size;
        if (!read_number(delta) || at >= length)
            return false;
        const unsigned char status = track[at];
        if (status == 0xff) {
            at += 2;   // the meta event's type
            if (at > length || !read_number(size) || size > length - at)
                return false;
            at += size;
        } else if (status == 0xf0 || status == 0xf7) {
            at += 1;
            if (!read_number(size) || size > length - at)
                return false;
            at += size;
        } else if (status >= 0xf0) {
            return false;
        } else {
            if (status & 0x80) {
                running = status;
                at += 1;
            } else if (!running) {
                return false;
            }
            const std::size_t data_bytes = ((running & 0xf0) == 0xc0 || (running & 0xf0) == 0xd0) ? 1 : 2;
            if (data_bytes > length - at)
                return false;
            for (std::size_t k = 0; k < data_bytes; k++)
                if (track[at + k] & 0x80)
                    return false;
            at += data_bytes;
        }
    }
    return true;
}

// Checks one object's contents against what the game does with it; "" when fine.
static std::string check_contents(int n, const std::vector<unsigned char> &bytes, std::size_t start,
                                  std::size_t size)
{
    const Expected &want = EXPECTED[n];
    Reader data{bytes, start};
    const std::string label = object_label(n);
    const std::string broken = label + " is damaged";

    if (want.kind == BITMAP_KIND) {
        if (size < 6)
            return broken;
        const std::int32_t bits = data.s16();
        const std::int32_t w = data.s16();
        const std::int32_t h = data.s16();
        int bytes_per_pixel = 0;
        switch (bits) {
        case 8:   bytes_per_pixel = 1; break;
        case 15:
        case 16:  bytes_per_pixel = 2; break;
        case 24:
        case 32:  bytes_per_pixel = 3; break;
        case -32: bytes_per_pixel = 4; break;
        default:  return label + " has an unknown colour depth (" + std::to_string(bits) + ")";
        }
        if (w <= 0 || h <= 0 || static_cast<std::size_t>(w) * h * bytes_per_pixel != size - 6)
            return broken;
        if (want.exact ? (w != want.w || h != want.h) : (w < want.w || h < want.h))
            return label + " should be " + (want.exact ? "" : "at least ") + size_text(want.w, want.h) +
                   ", found " + size_text(w, h);
        return "";
    }
    if (want.kind == PALETTE_KIND)
        return size == 256 * 4 ? "" : label + " should hold 256 colours";
    if (want.kind == SAMPLE_KIND) {
        if (size < 8)
            return broken;
        std::int32_t bits = data.s16();
        const int channels = bits < 0 ? 2 : 1;
        bits = bits < 0 ? -bits : bits;
        data.s16();   // frequency
        const std::int32_t length = data.s32();
        if ((bits != 8 && bits != 16) || length < 0 ||
            static_cast<std::size_t>(length) * channels * (bits / 8) != size - 8)
            return broken;
        return "";
    }
    // MIDI: the beat divisions, then 32 tracks, each its length and its events.
    if (size < 2)
        return broken;
    data.s16();
    const std::size_t end = start + size;
    for (int track = 0; track < 32; track++) {
        if (end - data.at < 4)
            return broken;
        const std::int32_t length = data.s32();
        if (length < 0 || static_cast<std::size_t>(length) > end - data.at)
            return broken;
        if (!track_is_whole(&bytes[data.at], static_cast<std::size_t>(length)))
            return label + " has a damaged track";
        data.at += length;
    }
    return data.at == end ? "" : broken;
}

std::string check_datafile(const std::vector<unsigned char> &bytes)
{
    Reader file{bytes, 0};
    if (!file.has(12))
        return "is not a datafile (too short)";
    const std::uint32_t magic = file.u32();
    if (magic == PACK_MAGIC)
        return "is compressed; the game reads only uncompressed datafiles";
    if (magic != NOPACK_MAGIC || file.u32() != ALL_MAGIC)
        return "is not a datafile";
    const std::int32_t count = file.s32();
    if (count > RESOURCE_COUNT)
        return "holds " + std::to_string(count) + " objects, expected " + std::to_string(RESOURCE_COUNT);

    for (int n = 0; n < RESOURCE_COUNT; n++) {
        if (n >= count)
            return object_label(n) + " is missing: the file holds " + std::to_string(count) + " objects";
        const std::string truncated = object_label(n) + " is cut short: the file is truncated";
        // Properties (name, origin and such) come first; the game has no use for them.
        for (;;) {
            if (!file.has(4))
                return truncated;
            if (file.u32() != PROPERTY) {
                file.at -= 4;
                break;
            }
            if (!file.has(8))
                return truncated;
            file.u32();
            const std::int32_t length = file.s32();
            if (length < 0 || !file.has(static_cast<std::size_t>(length)))
                return truncated;
            file.at += length;
        }
        if (!file.has(12))
            return truncated;
        const std::uint32_t kind = file.u32();
        const std::int32_t stored = file.s32();
        const std::int32_t expanded = file.s32();
        if (expanded < 0)
            return object_label(n) + " is compressed; the game reads only uncompressed datafiles";
        if (stored != expanded)
            return object_label(n) + " is damaged";
        if (!file.has(static_cast<std::size_t>(stored)))
            return truncated;
        if (kind != EXPECTED[n].kind)
            return object_label(n) + " should be " + kind_name(EXPECTED[n].kind) + ", found " + kind_name(kind);
        const std::string problem = check_contents(n, bytes, file.at, stored);
        if (!problem.empty())
            return problem;
        file.at += stored;
    }
    return "";
}

bool read_file(const char *path, std::vector<unsigned char> &bytes, std::string &reason)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(f) != 0;
    if (failed)
        reason = std::strerror(errno);
    std::fclose(f);
    return !failed;
}

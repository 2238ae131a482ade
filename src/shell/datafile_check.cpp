// datafile_check.cpp -- walks zumbla.dat's bytes before the library loads it.
// The library trusts a datafile's sizes and crashes on a truncated one, its music player trusts
// every tune, and the game trusts every object's kind and size; checking them once here turns a
// broken file into one clear line. Files packed by the library's own tools (the whole file, or
// each object) are unpacked here and their unpacked bytes walked the same way. The synth's
// patch set, patches.dat, which the library loads just as trustingly, is checked here too.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "resources/resources.h"
#include "shell/shell.h"

static constexpr std::uint32_t NOPACK_MAGIC = datafile_kind("slh.");
static constexpr std::uint32_t PACK_MAGIC   = datafile_kind("slh!");
static constexpr std::uint32_t ALL_MAGIC    = datafile_kind("ALL.");
static constexpr std::uint32_t PROPERTY     = datafile_kind("prop");
static constexpr std::uint32_t BITMAP_KIND  = datafile_kind("BMP ");
static constexpr std::uint32_t MIDI_KIND    = datafile_kind("MIDI");
static constexpr std::uint32_t SAMPLE_KIND  = datafile_kind("SAMP");
static constexpr std::uint32_t PALETTE_KIND = datafile_kind("PAL ");
static constexpr std::uint32_t PATCH_KIND   = datafile_kind("PAT ");

// Kinds whose contents the library decodes into structures of its own when it loads them;
// an extra object of one of these would be decoded unchecked, so only the game's own kinds
// (checked like the game's objects) and plain data may follow the game's objects.
static const std::uint32_t DECODED_KINDS[] = {
    datafile_kind("FILE"), datafile_kind("FONT"), datafile_kind("RLE "),
    datafile_kind("CMP "), datafile_kind("XCMP"),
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
    const unsigned char *bytes;
    std::size_t size;
    std::size_t at;

    bool has(std::size_t n) const { return n <= size - at; }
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
    if (n >= RESOURCE_COUNT)
        return "object " + std::to_string(n);   // after the game's objects: no name of ours
    return "object " + std::to_string(n) + " (" + RESOURCE_TABLE[n].name + ")";
}

static std::string size_text(long w, long h)
{
    return std::to_string(w) + " by " + std::to_string(h) + " pixels";
}

// The library's LZSS: each flag byte, lowest bit first, marks the next eight items as a literal
// byte (1) or a two-byte reference (0) to 3 to 18 earlier bytes in a 4096-byte ring whose first
// 4078 bytes start as zeros; the rest of the ring is undefined until written, so a reference
// into it is refused. Unpacking stops after `want` bytes (as the library does for a packed
// object) or, when `want` is 0, at the end of the input; more than `limit` bytes is refused.
// `used` tells how many packed bytes were read.
static bool unpack_lzss(const unsigned char *in, std::size_t in_size, std::size_t want, std::size_t limit,
                        std::vector<unsigned char> &out, std::size_t &used)
{
    constexpr std::size_t RING = 4096, LONGEST = 18;
    unsigned char ring[RING] = {};
    bool written[RING];
    for (std::size_t k = 0; k < RING; k++)
        written[k] = k < RING - LONGEST;
    std::size_t r = RING - LONGEST, at = 0;
    out.clear();
    auto put = [&](unsigned char c) {
        ring[r] = c;
        written[r] = true;
        r = (r + 1) & (RING - 1);
        out.push_back(c);
    };
    unsigned flags = 0;
    for (;;) {
        if (want && out.size() >= want)
            break;
        flags >>= 1;
        if (!(flags & 0x100)) {
            if (at >= in_size)
                break;
            flags = in[at++] | 0xff00u;
        }
        if (flags & 1) {
            if (at >= in_size)
                break;
            if (out.size() >= limit)
                return false;
            put(in[at++]);
        } else {
            if (in_size - at < 2)
                break;
            const std::size_t from = in[at] | (in[at + 1] & 0xf0u) << 4;
            const std::size_t length = (in[at + 1] & 0x0fu) + 3;
            at += 2;
            for (std::size_t k = 0; k < length; k++) {
                if (want && out.size() >= want)
                    break;
                if (out.size() >= limit)
                    return false;
                const std::size_t p = (from + k) & (RING - 1);
                if (!written[p])
                    return false;
                put(ring[p]);
            }
        }
    }
    used = at;
    return true;
}

// The music player reads a track's events without bounds and trusts what it finds, so every
// event must be whole, in a track that starts with a one-byte delta time and ends with its
// end-of-track event (ff 2f 00) exactly at the track's end: delta times and lengths of at most
// four bytes, meta events and system exclusive messages within the track, tempo events of 3
// bytes, channel messages with their data bytes (running status allowed). "" when whole;
// `ticks` gets the track's length in ticks.
static std::string check_track(const unsigned char *track, std::size_t length, std::uint64_t &ticks)
{
    ticks = 0;
    if (length == 0)
        return "";
    if (track[0] & 0x80)
        return "starts with a delta time longer than one byte";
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
    const std::string damaged = "is damaged";
    unsigned char running = 0;
    bool ended = false;
    while (at < length) {
        std::size_t delta, size;
        if (!read_number(delta) || at >= length)
            return damaged;
        ticks += delta;
        ended = false;
        const unsigned char status = track[at];
        if (status == 0xff) {
            if (length - at < 2)
                return damaged;
            const unsigned char type = track[at + 1];
            at += 2;
            if (!read_number(size) || size > length - at)
                return damaged;
            if (type == 0x51 && size != 3)
                return "has a tempo event of " + std::to_string(size) + " bytes, not 3";
            ended = type == 0x2f && size == 0;
            at += size;
        } else if (status == 0xf0 || status == 0xf7) {
            at += 1;
            if (!read_number(size) || size > length - at)
                return damaged;
            at += size;
        } else if (status >= 0xf0) {
            return damaged;
        } else {
            if (status & 0x80) {
                running = status;
                at += 1;
            } else if (!running) {
                return damaged;
            }
            const std::size_t data_bytes = ((running & 0xf0) == 0xc0 || (running & 0xf0) == 0xd0) ? 1 : 2;
            if (data_bytes > length - at)
                return damaged;
            for (std::size_t k = 0; k < data_bytes; k++)
                if (track[at + k] & 0x80)
                    return damaged;
            at += data_bytes;
        }
    }
    return ended ? "" : "does not end with an end-of-track event";
}

// A tune: its beat divisions, then 32 tracks, each its length and its events. The player
// divides by the divisions, and a tune of 0 ticks would have it loop forever at one instant.
static std::string check_tune(const std::string &label, const unsigned char *tune, std::size_t size)
{
    const std::string broken = label + " is damaged";
    if (size < 2)
        return broken;
    Reader data{tune, size, 0};
    const std::int32_t divisions = data.s16();
    if (divisions <= 0)
        return label + " has " + std::to_string(divisions) + " beat divisions; it needs more than 0";
    std::uint64_t longest = 0;
    for (int track = 0; track < 32; track++) {
        if (!data.has(4))
            return broken;
        const std::int32_t length = data.s32();
        if (length < 0 || !data.has(static_cast<std::size_t>(length)))
            return broken;
        std::uint64_t ticks;
        const std::string problem = check_track(tune + data.at, static_cast<std::size_t>(length), ticks);
        if (!problem.empty())
            return label + ": track " + std::to_string(track) + " " + problem;
        longest = std::max(longest, ticks);
        data.at += length;
    }
    if (data.at != size)
        return broken;
    return longest > 0 ? "" : label + " lasts 0 ticks";
}

// Checks one object's contents against what the game does with it; "" when fine. Objects
// after the game's own (`want` null) have no size to meet.
static std::string check_contents(const std::string &label, const Resource *want, std::uint32_t kind,
                                  const unsigned char *contents, std::size_t size)
{
    const std::string broken = label + " is damaged";
    Reader data{contents, size, 0};

    if (kind == BITMAP_KIND) {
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
        if (!want)
            return "";
        if (!size_fits(*want, w, h))
            return label + " should be " + (want->exact ? "" : "at least ") + size_text(want->w, want->h) +
                   ", found " + size_text(w, h);
        return "";
    }
    if (kind == PALETTE_KIND)
        return size == 256 * 4 ? "" : label + " should hold 256 colours";
    if (kind == SAMPLE_KIND) {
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
    if (kind == MIDI_KIND)
        return check_tune(label, contents, size);
    for (const std::uint32_t decoded : DECODED_KINDS)
        if (kind == decoded)
            return label + " is " + kind_name(kind) + ", which the game has no use for";
    return "";
}

// One object as the walk finds it: its kind and its contents, unpacked when stored packed.
struct Found {
    std::uint32_t kind;
    const unsigned char *contents;
    std::size_t size;
    std::size_t stored;   // bytes it takes in the file after its header
};

// Reads an object's properties (name, origin, date and such, which the game has no use for),
// then its kind, its stored and unpacked sizes (a negative unpacked size marks a packed object)
// and finds its contents, unpacking them into `unpacked` when packed; "" when whole.
static std::string find_object(Reader &file, const std::string &label, Found &found,
                               std::vector<unsigned char> &unpacked, std::size_t &unpacked_total)
{
    const std::string truncated = label + " is cut short: the file is truncated";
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
    found.kind = file.u32();
    const std::int32_t stored = file.s32();
    const std::int32_t expanded = file.s32();
    if (stored < 0 || expanded == INT32_MIN)
        return label + " is damaged";
    if (!file.has(static_cast<std::size_t>(stored)))
        return truncated;
    found.contents = file.bytes + file.at;
    found.size = found.stored = static_cast<std::size_t>(stored);
    if (expanded < 0) {
        const std::size_t want = static_cast<std::size_t>(-static_cast<std::int64_t>(expanded));
        std::size_t used = 0;
        if (want > MAX_RESOURCE_BYTES - unpacked_total ||
            !unpack_lzss(found.contents, found.size, want, want, unpacked, used) || unpacked.size() != want ||
            used != found.size)
            return label + " is packed and damaged";
        unpacked_total += want;
        found.contents = unpacked.data();
        found.size = want;
    } else if (stored != expanded) {
        return label + " is damaged";
    }
    return "";
}

// Walks the objects after the magic number, each against what the game does with it.
static std::string check_objects(const unsigned char *bytes, std::size_t size, std::size_t &unpacked_total)
{
    Reader file{bytes, size, 0};
    if (!file.has(8) || file.u32() != ALL_MAGIC)
        return "is not a datafile";
    const std::int32_t count = file.s32();
    if (count < RESOURCE_COUNT)
        return object_label(std::max(count, 0)) + " is missing: the file holds " + std::to_string(count) + " objects";

    std::vector<unsigned char> unpacked;
    for (std::int32_t n = 0; n < count; n++) {
        const std::string label = object_label(n);
        const Resource *want = n < RESOURCE_COUNT ? &RESOURCE_TABLE[n] : nullptr;
        Found found;
        std::string problem = find_object(file, label, found, unpacked, unpacked_total);
        if (!problem.empty())
            return problem;
        if (want && found.kind != datafile_kind(want->kind))
            return label + " should be " + kind_name(datafile_kind(want->kind)) + ", found " + kind_name(found.kind);
        problem = check_contents(label, want, found.kind, found.contents, found.size);
        if (!problem.empty())
            return problem;
        file.at += found.stored;
    }
    if (file.at != size)
        return "has " + std::to_string(size - file.at) + " bytes after its last object";
    return "";
}

// The magic number, then the objects: stored as they are ("slh.") or the whole file packed as
// one stream after the magic number ("slh!").
static std::string check_file(const std::vector<unsigned char> &bytes,
                              std::string (*walk)(const unsigned char *, std::size_t, std::size_t &))
{
    if (bytes.size() < 12)
        return "is not a datafile (too short)";
    if (bytes.size() > MAX_RESOURCE_BYTES)
        return "is larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
    Reader file{bytes.data(), bytes.size(), 0};
    const std::uint32_t magic = file.u32();
    std::size_t unpacked_total = 0;
    if (magic == NOPACK_MAGIC)
        return walk(bytes.data() + 4, bytes.size() - 4, unpacked_total);
    if (magic != PACK_MAGIC)
        return "is not a datafile";
    std::vector<unsigned char> unpacked;
    std::size_t used = 0;
    if (!unpack_lzss(bytes.data() + 4, bytes.size() - 4, 0, MAX_RESOURCE_BYTES, unpacked, used))
        return "is packed and damaged, or unpacks to more than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
    unpacked_total = unpacked.size();
    return walk(unpacked.data(), unpacked.size(), unpacked_total);
}

std::string check_datafile(const std::vector<unsigned char> &bytes)
{
    return check_file(bytes, check_objects);
}

// A patch as the software synth reads it (the GF1 format, little-endian): a 129-byte header,
// a 63-byte instrument header, a 47-byte layer header whose byte 6 counts the samples, then
// each sample as a 96-byte header (its length in bytes at 8, its loop's start and end at 12 and
// 16) followed by its data. The synth plays the loop from inside the data.
static std::string check_patch(const std::string &label, const unsigned char *patch, std::size_t size)
{
    constexpr std::size_t HEADERS = 129 + 63 + 47, SAMPLE_HEADER = 96;
    if (size < HEADERS ||
        (std::memcmp(patch, "GF1PATCH110", 12) != 0 && std::memcmp(patch, "GF1PATCH100", 12) != 0) ||
        std::memcmp(patch + 12, "ID#000002", 10) != 0)
        return label + " is not a patch";
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(patch[at]) | std::uint32_t(patch[at + 1]) << 8 | std::uint32_t(patch[at + 2]) << 16 |
               std::uint32_t(patch[at + 3]) << 24;
    };
    const int samples = patch[129 + 63 + 6];
    if (samples == 0)
        return label + " is a patch without sounds";
    std::size_t at = HEADERS;
    for (int k = 0; k < samples; k++) {
        if (size - at < SAMPLE_HEADER)
            return label + " is a damaged patch";
        const std::uint32_t length = le32(at + 8), loop_start = le32(at + 12), loop_end = le32(at + 16);
        at += SAMPLE_HEADER;
        if (length > size - at || loop_start > loop_end || loop_end > length)
            return label + " is a damaged patch";
        at += length;
    }
    return at == size ? "" : label + " is a damaged patch";
}

// The objects of a patch set: patches, and plain data such as the synth's index of them.
static std::string check_patch_objects(const unsigned char *bytes, std::size_t size, std::size_t &unpacked_total)
{
    Reader file{bytes, size, 0};
    if (!file.has(8) || file.u32() != ALL_MAGIC)
        return "is not a datafile";
    const std::int32_t count = file.s32();
    std::vector<unsigned char> unpacked;
    int patches = 0;
    for (std::int32_t n = 0; n < count; n++) {
        const std::string label = "object " + std::to_string(n);
        Found found;
        std::string problem = find_object(file, label, found, unpacked, unpacked_total);
        if (!problem.empty())
            return problem;
        if (found.kind == PATCH_KIND) {
            problem = check_patch(label, found.contents, found.size);
            patches++;
        } else {
            problem = check_contents(label, nullptr, found.kind, found.contents, found.size);
        }
        if (!problem.empty())
            return problem;
        file.at += found.stored;
    }
    if (file.at != size)
        return "has " + std::to_string(size - file.at) + " bytes after its last object";
    return patches > 0 ? "" : "holds no patches";
}

std::string check_patches(const char *path)
{
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!read_file(path, bytes, reason))
        return "cannot be read (" + reason + ")";
    return check_file(bytes, check_patch_objects);
}

bool read_file(const char *path, std::vector<unsigned char> &bytes, std::string &reason)
{
    // Opened without waiting, so that a FIFO put in the file's place cannot stall the start,
    // and read only when it is a regular file of a size the game can hold.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        close(fd);
        return false;
    }
    const std::string too_large = "larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
    if (static_cast<std::uint64_t>(info.st_size) > MAX_RESOURCE_BYTES) {
        reason = too_large;
        close(fd);
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        // A file that grows while it is read is held to the same bound.
        if (static_cast<std::size_t>(got) > MAX_RESOURCE_BYTES - bytes.size()) {
            reason = too_large;
            close(fd);
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return true;
}

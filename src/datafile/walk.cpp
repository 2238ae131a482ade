// walk.cpp -- walks a datafile's objects, checking each for what it is, and writes a datafile
// in the copy's one fixed form; the rules of each file are resource_file.cpp's (zumbla.dat) and
// instrument_set.cpp's (patches.dat).
// The library trusts a datafile's sizes and crashes on a truncated one, its music player trusts
// every tune, its synthesiser every instrument, and the game every object's kind and size;
// checking them once here turns a broken file into one clear line. Files packed by the library's
// own tools (the whole file, or each object) are unpacked here and their unpacked bytes walked
// the same way. The library then loads only the copy: the objects the game uses, unpacked, each
// with one plain name and no other property, whatever names, properties or extra objects the
// player's file holds, and however the library's own reader would have taken them.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/formats.h"
#include "datafile/walk.h"
#include "resources/resources.h"

static constexpr std::uint32_t NOPACK_MAGIC = datafile_kind("slh.");
static constexpr std::uint32_t PACK_MAGIC   = datafile_kind("slh!");
static constexpr std::uint32_t ALL_MAGIC    = datafile_kind("ALL.");
static constexpr std::uint32_t PROPERTY     = datafile_kind("prop");
static constexpr std::uint32_t NAME_PROPERTY = datafile_kind("NAME");

// Kinds whose contents the library decodes into structures of its own when it loads them;
// an extra object of one of these would be decoded unchecked, so only the game's own kinds
// (checked like the game's objects) and plain data may follow the game's objects.
static const std::uint32_t DECODED_KINDS[] = {
    datafile_kind("FILE"), datafile_kind("FONT"), datafile_kind("RLE "),
    datafile_kind("CMP "), datafile_kind("XCMP"),
};

std::string kind_name(std::uint32_t kind)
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

static std::string size_text(long w, long h)
{
    return std::to_string(w) + " by " + std::to_string(h) + " pixels";
}

static std::string check_bitmap(const std::string &label, const Resource *want, const unsigned char *contents,
                                std::size_t size)
{
    if (size < 6)
        return label + " is damaged";
    Reader data{contents, size, 0};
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
        return label + " is damaged";
    if (want && !size_fits(*want, w, h))
        return label + " should be " + (want->exact ? "" : "at least ") + size_text(want->w, want->h) + ", found " +
               size_text(w, h);
    return "";
}

static std::string check_palette(const std::string &label, const unsigned char *contents, std::size_t size)
{
    if (size != 256 * 4)
        return label + " should hold 256 colours";
    // Red, green and blue of 0 to 63 each: the library indexes 64-entry tables by them.
    for (std::size_t colour = 0; colour < 256; colour++)
        for (std::size_t c = 0; c < 3; c++)
            if (contents[colour * 4 + c] > 63)
                return label + ": colour " + std::to_string(colour) + " has a component of " +
                       std::to_string(contents[colour * 4 + c]) + ", above 63";
    return "";
}

static std::string check_sample(const std::string &label, const unsigned char *contents, std::size_t size)
{
    if (size < 8)
        return label + " is damaged";
    Reader data{contents, size, 0};
    std::int32_t bits = data.s16();
    const int channels = bits < 0 ? 2 : 1;
    bits = bits < 0 ? -bits : bits;
    data.s16();   // frequency
    const std::int32_t length = data.s32();
    if ((bits != 8 && bits != 16) || length < 0 ||
        static_cast<std::size_t>(length) * channels * (bits / 8) != size - 8)
        return label + " is damaged";
    // The mixer reads a sample's first element before it looks at the length.
    if (length == 0)
        return label + " is a sample of no sound (length 0)";
    return "";
}

// Checks one object's contents for what it is; objects after the game's own (`want` null) have
// no size to meet. A tune is written as the copy holds it.
std::string check_contents(const std::string &label, const Resource *want, Found &found)
{
    switch (found.kind) {
    case BITMAP_KIND:  return check_bitmap(label, want, found.contents, found.size);
    case PALETTE_KIND: return check_palette(label, found.contents, found.size);
    case SAMPLE_KIND:  return check_sample(label, found.contents, found.size);
    case MIDI_KIND:    return copy_tune(label, found.contents, found.size, found.copy);
    }
    for (const std::uint32_t decoded : DECODED_KINDS)
        if (found.kind == decoded)
            return label + " is " + kind_name(found.kind) + ", which the game has no use for";
    return "";
}

// ASCII letters compared without regard to case; every other byte as it is.
bool same_name(const std::string &a, const char *b)
{
    std::size_t k = 0;
    for (; k < a.size() && b[k]; k++)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return k == a.size() && !b[k];
}

// Reads an object's properties (name, origin, date and such: only the name counts, for the
// instrument set's patches and index), then its kind, its stored and unpacked sizes (a negative
// unpacked size marks a packed object) and finds its contents, unpacking them when packed; ""
// when whole.
static std::string find_object(Reader &file, const std::string &label, Found &found, std::size_t &unpacked_total)
{
    const std::string truncated = label + " is cut short: the file is truncated";
    found.name.clear();
    for (;;) {
        if (!file.has(4))
            return truncated;
        if (file.u32() != PROPERTY) {
            file.at -= 4;
            break;
        }
        if (!file.has(8))
            return truncated;
        const std::uint32_t property = file.u32();
        const std::int32_t length = file.s32();
        if (length < 0 || !file.has(static_cast<std::size_t>(length)))
            return truncated;
        if (property == NAME_PROPERTY)
            found.name.assign(reinterpret_cast<const char *>(file.bytes + file.at), static_cast<std::size_t>(length));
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
            !unpack_lzss(found.contents, found.size, want, want, found.unpacked, used) ||
            found.unpacked.size() != want || used != found.size)
            return label + " is packed and damaged";
        unpacked_total += want;
        found.contents = found.unpacked.data();
        found.size = want;
    } else if (stored != expanded) {
        return label + " is damaged";
    }
    return "";
}

// Walks the objects after the magic number, each against the file's rules, and keeps in `kept`
// those the copy may need.
static std::string walk_objects(const unsigned char *bytes, std::size_t size, std::size_t &unpacked_total,
                                const FileRules &rules, std::vector<Found> &kept)
{
    Reader file{bytes, size, 0};
    if (!file.has(8) || file.u32() != ALL_MAGIC)
        return "is not a datafile";
    const std::int32_t count = file.s32();
    if (count < rules.objects_needed)
        return rules.object_label(std::max(count, 0)) + " is missing: the file holds " + std::to_string(count) +
               " objects";

    bool kind_found = rules.kind_needed == 0;
    std::size_t copied_total = 0;
    for (std::int32_t n = 0; n < count; n++) {
        const std::string label = rules.object_label(n);
        Found found;
        found.number = n;
        std::string problem = find_object(file, label, found, unpacked_total);
        if (problem.empty())
            problem = rules.check_object(label, n, found);
        if (!problem.empty())
            return problem;
        // The objects written afresh (tunes, patches with their loops unrolled) are all held until
        // the copy is written, and the copy holds them.
        copied_total += found.copy.size();
        if (copied_total > MAX_RESOURCE_BYTES)
            return label + " takes the objects written afresh for the copy past " +
                   std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
        kind_found = kind_found || found.kind == rules.kind_needed;
        file.at += found.stored;
        if (rules.kept(n, found))
            kept.push_back(std::move(found));
    }
    if (file.at != size)
        return "has " + std::to_string(size - file.at) + " bytes after its last object";
    return kind_found ? "" : rules.without_kind;
}

// The magic number, then the objects: stored as they are ("slh.") or the whole file packed as
// one stream after the magic number ("slh!"). `unpacked` holds the whole file unpacked.
std::string walk_file(const unsigned char *bytes, std::size_t size, const FileRules &rules,
                             std::vector<unsigned char> &unpacked, std::vector<Found> &kept)
{
    if (size < 12)
        return "is not a datafile (too short)";
    if (size > MAX_RESOURCE_BYTES)
        return "is larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
    Reader file{bytes, size, 0};
    const std::uint32_t magic = file.u32();
    std::size_t unpacked_total = 0;
    if (magic == NOPACK_MAGIC)
        return walk_objects(bytes + 4, size - 4, unpacked_total, rules, kept);
    if (magic != PACK_MAGIC)
        return "is not a datafile";
    std::size_t used = 0;
    if (!unpack_lzss(bytes + 4, size - 4, 0, MAX_RESOURCE_BYTES, unpacked, used))
        return "is packed and damaged, or unpacks to more than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
    unpacked_total = unpacked.size();
    return walk_objects(unpacked.data(), unpacked.size(), unpacked_total, rules, kept);
}

static void put32(CopyOut &out, std::uint32_t v)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out.put(bytes, 4);
}

// The copy: one fixed form, unpacked, each object with its NAME property alone.
void start_copy(CopyOut &out, std::size_t objects)
{
    put32(out, NOPACK_MAGIC);
    put32(out, ALL_MAGIC);
    put32(out, static_cast<std::uint32_t>(objects));
}

void copy_object(CopyOut &out, const std::string &name, std::uint32_t kind, const unsigned char *contents,
                        std::size_t size)
{
    put32(out, PROPERTY);
    put32(out, NAME_PROPERTY);
    put32(out, static_cast<std::uint32_t>(name.size()));
    out.put(reinterpret_cast<const unsigned char *>(name.data()), name.size());
    put32(out, kind);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size));
    out.put(contents, size);
}

// walk.cpp -- walks a datafile's objects before the library loads them: zumbla.dat, and the
// synthesiser's instrument set, patches.dat.
// The library trusts a datafile's sizes and crashes on a truncated one, its music player trusts
// every tune, its synthesiser every instrument, and the game every object's kind and size;
// checking them once here turns a broken file into one clear line. Files packed by the library's
// own tools (the whole file, or each object) are unpacked here and their unpacked bytes walked
// the same way.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/formats.h"
#include "resources/resources.h"

static constexpr std::uint32_t NOPACK_MAGIC = datafile_kind("slh.");
static constexpr std::uint32_t PACK_MAGIC   = datafile_kind("slh!");
static constexpr std::uint32_t ALL_MAGIC    = datafile_kind("ALL.");
static constexpr std::uint32_t PROPERTY     = datafile_kind("prop");
static constexpr std::uint32_t NAME_PROPERTY = datafile_kind("NAME");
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

static std::string object_label(std::int32_t n)
{
    if (n >= RESOURCE_COUNT)
        return "object " + std::to_string(n);   // after the game's objects: no name of ours
    return "object " + std::to_string(n) + " (" + RESOURCE_TABLE[n].name + ")";
}

static std::string size_text(long w, long h)
{
    return std::to_string(w) + " by " + std::to_string(h) + " pixels";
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
    if (kind == PALETTE_KIND) {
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
        // The mixer reads a sample's first element before it looks at the length.
        if (length == 0)
            return label + " is a sample of no sound (length 0)";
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
    bool index;           // named default_cfg: the synthesiser's index
};

// The name the synthesiser looks its index up by. The library compares names without regard to
// case, up to the first zero byte.
static bool names_index(const unsigned char *name, std::size_t length)
{
    static const char INDEX_NAME[] = "default_cfg";
    std::size_t k = 0;
    for (; k < length && name[k] != 0; k++)
        if (k >= sizeof INDEX_NAME - 1 || std::tolower(name[k]) != INDEX_NAME[k])
            return false;
    return k == sizeof INDEX_NAME - 1;
}

// The library reads a name into a 512-byte buffer on its stack, with its closing zero, when it
// looks for an object by name (the synthesiser's index in patches.dat).
constexpr std::int32_t MAX_NAME_BYTES = 511;

// Reads an object's properties (name, origin, date and such, which the game has no use for),
// then its kind, its stored and unpacked sizes (a negative unpacked size marks a packed object)
// and finds its contents, unpacking them into `unpacked` when packed; "" when whole.
static std::string find_object(Reader &file, const std::string &label, Found &found,
                               std::vector<unsigned char> &unpacked, std::size_t &unpacked_total)
{
    const std::string truncated = label + " is cut short: the file is truncated";
    found.index = false;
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
        if (property == NAME_PROPERTY && length > MAX_NAME_BYTES)
            return label + " has a name of " + std::to_string(length) + " bytes; the library takes at most " +
                   std::to_string(MAX_NAME_BYTES);
        if (property == NAME_PROPERTY && names_index(file.bytes + file.at, static_cast<std::size_t>(length)))
            found.index = true;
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

// What one kind of datafile asks of its objects: how many it must hold, what each is called in a
// message, what object n must be, and a kind of which it must hold at least one (0 for none).
struct FileRules {
    std::int32_t objects_needed;
    std::string (*label)(std::int32_t n);
    std::string (*check_object)(const std::string &label, std::int32_t n, const Found &found);
    std::uint32_t kind_needed;
    const char *without_kind;   // what is wrong with a file that holds none of it
    bool needs_index;           // the synthesiser's index, whose text is checked too
};

// Walks the objects after the magic number, each against the file's rules.
static std::string walk_objects(const unsigned char *bytes, std::size_t size, std::size_t &unpacked_total,
                                const FileRules &rules)
{
    Reader file{bytes, size, 0};
    if (!file.has(8) || file.u32() != ALL_MAGIC)
        return "is not a datafile";
    const std::int32_t count = file.s32();
    if (count < rules.objects_needed)
        return rules.label(std::max(count, 0)) + " is missing: the file holds " + std::to_string(count) + " objects";

    std::vector<unsigned char> unpacked;
    bool kind_found = rules.kind_needed == 0, index_found = !rules.needs_index;
    for (std::int32_t n = 0; n < count; n++) {
        const std::string label = rules.label(n);
        Found found;
        std::string problem = find_object(file, label, found, unpacked, unpacked_total);
        if (problem.empty())
            problem = rules.check_object(label, n, found);
        // The synthesiser reads the first object named default_cfg as its index.
        if (problem.empty() && found.index && !index_found) {
            problem = check_patch_index(label, found.contents, found.size);
            index_found = true;
        }
        if (!problem.empty())
            return problem;
        kind_found = kind_found || found.kind == rules.kind_needed;
        file.at += found.stored;
    }
    if (file.at != size)
        return "has " + std::to_string(size - file.at) + " bytes after its last object";
    if (!kind_found)
        return rules.without_kind;
    return index_found ? "" : "holds no index of its patches (an object named default_cfg)";
}

// The magic number, then the objects: stored as they are ("slh.") or the whole file packed as
// one stream after the magic number ("slh!").
static std::string check_file(const unsigned char *bytes, std::size_t size, const FileRules &rules)
{
    if (size < 12)
        return "is not a datafile (too short)";
    if (size > MAX_RESOURCE_BYTES)
        return "is larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
    Reader file{bytes, size, 0};
    const std::uint32_t magic = file.u32();
    std::size_t unpacked_total = 0;
    if (magic == NOPACK_MAGIC)
        return walk_objects(bytes + 4, size - 4, unpacked_total, rules);
    if (magic != PACK_MAGIC)
        return "is not a datafile";
    std::vector<unsigned char> unpacked;
    std::size_t used = 0;
    if (!unpack_lzss(bytes + 4, size - 4, 0, MAX_RESOURCE_BYTES, unpacked, used))
        return "is packed and damaged, or unpacks to more than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
    unpacked_total = unpacked.size();
    return walk_objects(unpacked.data(), unpacked.size(), unpacked_total, rules);
}

// zumbla.dat: the game's objects by number, of their kinds and sizes; objects after them are
// checked for what they are, with no size to meet.
static std::string game_object(const std::string &label, std::int32_t n, const Found &found)
{
    const Resource *want = n < RESOURCE_COUNT ? &RESOURCE_TABLE[n] : nullptr;
    if (want && found.kind != datafile_kind(want->kind))
        return label + " should be " + kind_name(datafile_kind(want->kind)) + ", found " + kind_name(found.kind);
    return check_contents(label, want, found.kind, found.contents, found.size);
}

std::string check_datafile(const unsigned char *bytes, std::size_t size)
{
    return check_file(bytes, size, {RESOURCE_COUNT, object_label, game_object, 0, nullptr, false});
}

// patches.dat: patches, and plain data such as the synthesiser's index of them.
static std::string patch_label(std::int32_t n)
{
    return "object " + std::to_string(n);
}

static std::string patch_set_object(const std::string &label, std::int32_t, const Found &found)
{
    if (found.kind == PATCH_KIND)
        return check_patch(label, found.contents, found.size);
    return check_contents(label, nullptr, found.kind, found.contents, found.size);
}

std::string check_patch_set(const unsigned char *bytes, std::size_t size)
{
    return check_file(bytes, size, {0, patch_label, patch_set_object, PATCH_KIND, "holds no patches", true});
}

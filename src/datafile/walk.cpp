// walk.cpp -- walks a datafile's objects and writes the game's copy of those it uses: zumbla.dat,
// and the synthesiser's instrument set, patches.dat.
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
static constexpr std::uint32_t DATA_KIND    = datafile_kind("DATA");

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

// One object as the walk finds it: its name, kind and contents, unpacked when stored packed.
struct Found {
    std::int32_t number;               // its place in the file, from 0
    std::string name;                  // its last NAME property's bytes, "" for none
    std::uint32_t kind;
    const unsigned char *contents;     // in the file's bytes, or in `unpacked`
    std::size_t size;
    std::size_t stored;                // bytes it takes in the file after its header
    std::vector<unsigned char> unpacked;
    std::vector<unsigned char> copy;   // a tune, or a patch whose loops were unrolled, as the copy holds it
};

// Checks one object's contents for what it is; objects after the game's own (`want` null) have
// no size to meet. A tune is written as the copy holds it.
static std::string check_contents(const std::string &label, const Resource *want, Found &found)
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
static bool same_name(const std::string &a, const char *b)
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

// What one kind of datafile asks of its objects: how many it must hold, what each is called in a
// message, what object n must be, which objects the copy may need, and a kind of which it must
// hold at least one (0 for none).
struct FileRules {
    std::int32_t objects_needed;
    std::string (*object_label)(std::int32_t n);
    std::string (*check_object)(const std::string &label, std::int32_t n, Found &found);
    bool (*kept)(std::int32_t n, const Found &found);
    std::uint32_t kind_needed;
    const char *without_kind;   // what is wrong with a file that holds none of it
};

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
static std::string walk_file(const unsigned char *bytes, std::size_t size, const FileRules &rules,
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
static void start_copy(CopyOut &out, std::size_t objects)
{
    put32(out, NOPACK_MAGIC);
    put32(out, ALL_MAGIC);
    put32(out, static_cast<std::uint32_t>(objects));
}

static void copy_object(CopyOut &out, const std::string &name, std::uint32_t kind, const unsigned char *contents,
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

// zumbla.dat: the game's objects by number, of their kinds and sizes; objects after them are
// checked for what they are, with no size to meet, and left out of the copy.
static std::string game_object(const std::string &label, std::int32_t n, Found &found)
{
    const Resource *want = n < RESOURCE_COUNT ? &RESOURCE_TABLE[n] : nullptr;
    if (want && found.kind != datafile_kind(want->kind))
        return label + " should be " + kind_name(datafile_kind(want->kind)) + ", found " + kind_name(found.kind);
    return check_contents(label, want, found);
}

static bool game_object_kept(std::int32_t n, const Found &)
{
    return n < RESOURCE_COUNT;
}

std::string copy_datafile(const unsigned char *bytes, std::size_t size, CopyOut &copy)
{
    std::vector<unsigned char> unpacked;
    std::vector<Found> kept;
    const std::string problem =
        walk_file(bytes, size, {RESOURCE_COUNT, object_label, game_object, game_object_kept, 0, nullptr}, unpacked, kept);
    if (!problem.empty())
        return problem;
    start_copy(copy, kept.size());
    for (std::int32_t n = 0; n < RESOURCE_COUNT; n++) {
        const Found &found = kept[static_cast<std::size_t>(n)];
        if (found.kind == MIDI_KIND)
            copy_object(copy, RESOURCE_TABLE[n].name, found.kind, found.copy.data(), found.copy.size());
        else
            copy_object(copy, RESOURCE_TABLE[n].name, found.kind, found.contents, found.size);
    }
    return copy.failed ? "cannot be copied (" + copy.failure + ")" : "";
}

std::string copy_datafile(const unsigned char *bytes, std::size_t size, std::vector<unsigned char> &copy)
{
    copy.clear();
    CopyOut out{&copy, -1, false, ""};
    return copy_datafile(bytes, size, out);
}

std::string check_datafile(const unsigned char *bytes, std::size_t size)
{
    std::vector<unsigned char> copy;
    return copy_datafile(bytes, size, copy);
}

// patches.dat: patches, and plain data such as the synthesiser's index of them.
static std::string patch_label(std::int32_t n)
{
    return "object " + std::to_string(n);
}

// A patch is checked as the copy holds it: each ping-pong loop unrolled into a forward one.
static std::string patch_set_object(const std::string &label, std::int32_t, Found &found)
{
    if (found.kind == PATCH_KIND) {
        const std::string problem = unroll_ping_pong_loops(label, found.contents, found.size, found.copy);
        if (!problem.empty())
            return problem;
        if (!found.copy.empty()) {
            found.contents = found.copy.data();
            found.size = found.copy.size();
            std::vector<unsigned char>().swap(found.unpacked);
        }
        return check_patch(label, found.contents, found.size);
    }
    return check_contents(label, nullptr, found);
}

static bool patch_set_object_kept(std::int32_t, const Found &found)
{
    return found.kind == PATCH_KIND || same_name(found.name, INDEX_OBJECT_NAME);
}

std::string copy_patch_set(const unsigned char *bytes, std::size_t size, CopyOut &copy)
{
    std::vector<unsigned char> unpacked;
    std::vector<Found> kept;
    const std::string problem = walk_file(
        bytes, size, {0, patch_label, patch_set_object, patch_set_object_kept, PATCH_KIND, "holds no patches"},
        unpacked, kept);
    if (!problem.empty())
        return problem;
    // The index is the first object named default_cfg (in ASCII, without regard to case).
    const Found *index = nullptr;
    for (const Found &found : kept)
        if (!index && same_name(found.name, INDEX_OBJECT_NAME))
            index = &found;
    if (!index)
        return "holds no index of its patches (an object named default_cfg)";
    std::vector<std::string> entries;
    const std::string index_problem = read_patch_index(patch_label(index->number), index->contents, index->size, entries);
    if (!index_problem.empty())
        return index_problem;

    // Each entry's patch is the first patch of its name; the copy names them p0, p1 and on, in
    // the order of the set, and holds each once however many entries share it. An entry whose
    // patch the set lacks stays silent, as the synthesiser leaves it.
    std::vector<const Found *> used;
    std::vector<int> entry_patch(entries.size(), -1);
    for (std::size_t entry = 0; entry < entries.size(); entry++) {
        if (entries[entry].empty())
            continue;
        for (const Found &found : kept) {
            if (found.kind != PATCH_KIND || !same_name(entries[entry], found.name.c_str()) ||
                found.name.size() != entries[entry].size())
                continue;
            const auto at = std::find(used.begin(), used.end(), &found);
            entry_patch[entry] = static_cast<int>(at - used.begin());
            if (at == used.end())
                used.push_back(&found);
            break;
        }
    }

    // A set none of whose patches its index names would play no music and say nothing.
    if (used.empty())
        return "its index names none of the patches it holds";
    std::vector<CopiedPatch> patches;
    for (const Found *found : used)
        patches.push_back({found->contents, found->size});
    return write_patch_copy(copy, entry_patch, patches);
}

std::string write_patch_copy(CopyOut &copy, const std::vector<int> &entry_patch, const std::vector<CopiedPatch> &patches)
{
    // Instruments 1 to 128 are entries 0 to 127; drum keys 0 to 127 are entries 128 to 255.
    std::string text;
    for (std::size_t entry = 0; entry < 128; entry++)
        if (entry_patch[entry] >= 0)
            text += std::to_string(entry + 1) + " p" + std::to_string(entry_patch[entry]) + "\n";
    text += "129 begin_multipatch\n";
    for (std::size_t entry = 128; entry < 256; entry++)
        if (entry_patch[entry] >= 0)
            text += std::to_string(entry - 128) + " p" + std::to_string(entry_patch[entry]) + "\n";
    text += "end_multipatch\n";

    // The index first: the library looks for it from the start of the file, twice.
    start_copy(copy, patches.size() + 1);
    copy_object(copy, INDEX_OBJECT_NAME, DATA_KIND, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    for (std::size_t k = 0; k < patches.size(); k++)
        copy_object(copy, "p" + std::to_string(k), PATCH_KIND, patches[k].bytes, patches[k].size);
    return copy.failed ? "cannot be copied (" + copy.failure + ")" : "";
}

std::string copy_patch_set(const unsigned char *bytes, std::size_t size, std::vector<unsigned char> &copy)
{
    copy.clear();
    CopyOut out{&copy, -1, false, ""};
    return copy_patch_set(bytes, size, out);
}

std::string check_patch_set(const unsigned char *bytes, std::size_t size)
{
    std::vector<unsigned char> copy;
    return copy_patch_set(bytes, size, copy);
}

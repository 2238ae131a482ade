// walk.cpp -- walks a datafile's objects, checking each for what it is, and writes a datafile
// in the copy's one fixed form; the rules of each file are resource_file.cpp's (zumbla.dat) and
// instrument_set.cpp's (patches.dat).
// The library trusts a datafile's sizes and crashes on a truncated one, its music player trusts
// every tune, its synthesiser every instrument, and the game every object's kind and size;
// checking them once here turns a broken file into one clear line. Files packed by the library's
// own tools (the whole file, or each object) are unpacked as they are walked, never held whole:
// what the game keeps of an object is bounded by what it uses of it. The library then loads only the copy: the objects the game uses, unpacked, each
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

// The area of a picture that the game shows, and that its copy keeps: a block whole, as it is
// drawn; a preview, a panel, the title and the game-over picture their top-left area of the
// size the game copies to the screen; the pointer at most the screen, its top-left too, since
// the window system shows no more of it.
static void kept_area(const Resource &want, int &w, int &h)
{
    w = want.exact || want.number != MOUSE_BMP ? want.w : WINDOW_W;
    h = want.exact || want.number != MOUSE_BMP ? want.h : WINDOW_H;
}

// Reads the rest of an object's contents whole: in place in a file stored plain, or into
// `held`. False when they end first.
bool hold_contents(Found &found)
{
    Stream &s = *found.stream;
    const std::size_t size = found.size - s.produced;
    if (!s.packed && !s.outer && s.produced == 0) {
        found.contents = s.in + s.at;
        return skip(s, size);
    }
    found.held.resize(size);
    found.contents = found.held.data();
    return take(s, found.held.data(), size);
}

// Checks one object's contents for what it is; objects after the game's own (`want` null) have
// no size to meet, and nothing of them is kept. What the copy holds of a game's object is parsed
// into `found`: a picture's kept area, the palette, the sound, a tune written afresh.
std::string check_contents(const std::string &label, const Resource *want, Found &found)
{
    const std::string damaged = label + " is damaged";
    // Contents already held whole (an instrument index) are read from where they are held.
    Stream held;
    if (found.contents)
        start_stream(held, found.contents, found.size, nullptr);
    Stream &source = found.contents ? held : *found.stream;
    switch (found.kind) {
    case BITMAP_KIND: {
        int w = 0, h = 0;
        if (want)
            kept_area(*want, w, h);
        std::string problem = read_picture(label, source, found.size, w, h, want ? &found.picture : nullptr);
        if (problem.empty() && want && !size_fits(*want, found.picture.file_w, found.picture.file_h))
            problem = label + " should be " + (want->exact ? "" : "at least ") + size_text(want->w, want->h) +
                      ", found " + size_text(found.picture.file_w, found.picture.file_h);
        return problem;
    }
    case PALETTE_KIND:
        if (found.size != 256 * 4)
            return label + " should hold 256 colours";
        return found.contents || hold_contents(found) ? read_palette(label, found.contents, found.size, found.copy) : damaged;
    case SAMPLE_KIND:
        return read_sound(label, source, found.size, want ? &found.sound : nullptr);
    case MIDI_KIND:
        if (found.size > MAX_TUNE_BYTES)
            return label + " is a tune of " + std::to_string(found.size) + " bytes; the game takes tunes of up to " +
                   std::to_string(MAX_TUNE_BYTES >> 20) + " MiB";
        return found.contents || hold_contents(found) ? copy_tune(label, found.contents, found.size, found.copy) : damaged;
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

static std::string packed_file_damaged()
{
    return "is packed and damaged, or unpacks to more than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
}

// Why the file ended inside an object: cut short, or a packed file damaged there.
static std::string cut_short(const Stream &file, const std::string &label)
{
    return file.broken ? packed_file_damaged() : label + " is cut short: the file is truncated";
}

// Reads an object's properties (name, origin, date and such: only the name counts, for the
// instrument set's patches and index), then its kind, its stored and unpacked sizes (a negative
// unpacked size marks a packed object), and starts `contents` on them, unpacking them on the
// way when packed; "" when whole.
static std::string find_object(Stream &file, const std::string &label, Found &found, Stream &contents,
                               std::size_t &unpacked_total)
{
    found.name.clear();
    std::uint32_t word = 0;
    for (;;) {
        if (!take32(file, word))
            return cut_short(file, label);
        if (word != PROPERTY)
            break;
        std::uint32_t property = 0, length = 0;
        if (!take32(file, property) || !take32(file, length))
            return cut_short(file, label);
        if (length > INT32_MAX)
            return cut_short(file, label);
        // A name longer than an index line can match no entry: its first 1001 bytes tell that.
        std::string name(std::min<std::size_t>(length, 1001), '\0');
        if (!take(file, reinterpret_cast<unsigned char *>(&name[0]), name.size()) ||
            !skip(file, length - name.size()))
            return cut_short(file, label);
        if (property == NAME_PROPERTY)
            found.name = name;
    }
    found.kind = word;
    std::uint32_t stored_word = 0, expanded_word = 0;
    if (!take32(file, stored_word) || !take32(file, expanded_word))
        return cut_short(file, label);
    const std::int32_t stored = static_cast<std::int32_t>(stored_word);
    const std::int32_t expanded = static_cast<std::int32_t>(expanded_word);
    if (stored < 0 || expanded == INT32_MIN)
        return label + " is damaged";
    // In a file stored plain the contents are read in place; in a packed one, through it.
    const bool in_place = !file.packed && !file.outer;
    if (in_place && file.size - file.at < static_cast<std::size_t>(stored))
        return cut_short(file, label);
    const unsigned char *at = in_place ? file.in + file.at : nullptr;
    Stream *outer = in_place ? nullptr : &file;
    if (expanded < 0) {
        const std::size_t want = static_cast<std::size_t>(-static_cast<std::int64_t>(expanded));
        if (want > MAX_RESOURCE_BYTES - unpacked_total)
            return label + " is packed and damaged";
        unpacked_total += want;
        // Unpacked once through before it is read, when it lies in place: damage anywhere in it
        // is told as such, before anything read from it is judged.
        if (in_place) {
            start_packed_stream(contents, at, static_cast<std::size_t>(stored), nullptr, want);
            if (!skip(contents, want) || contents.at != contents.size)
                return label + " is packed and damaged";
        }
        start_packed_stream(contents, at, static_cast<std::size_t>(stored), outer, want);
        found.size = want;
    } else if (stored != expanded) {
        return label + " is damaged";
    } else {
        start_stream(contents, at, static_cast<std::size_t>(stored), outer);
        found.size = static_cast<std::size_t>(stored);
    }
    found.stored_size = found.size;
    found.stream = &contents;
    found.contents = nullptr;
    return "";
}

// Why an object's contents ended before their size: a packed object damaged, a packed file
// damaged there, or the file cut short.
static std::string stream_problem(const Stream &file, const std::string &label, const Stream &contents)
{
    if (file.broken)
        return packed_file_damaged();
    return contents.packed ? label + " is packed and damaged" : cut_short(file, label);
}

// Reads past what is left of an object once checked: all of its contents, and for a packed one
// all of its packed bytes, or it is damaged.
static std::string finish_object(Stream &file, const std::string &label, Found &found)
{
    Stream &s = *found.stream;
    const bool whole = skip(s, found.stored_size - s.produced);
    found.stream = nullptr;
    // Contents read in place in a plain file: the file goes on after their stored bytes.
    if (!s.outer) {
        file.at += s.size;
        file.produced += s.size;
    }
    if (s.packed && whole && s.at != s.size)
        return file.broken ? packed_file_damaged() : label + " is packed and damaged";
    return whole ? "" : stream_problem(file, label, s);
}

// Walks the objects after the magic number, each against the file's rules, and keeps in `kept`
// those the copy may need.
static std::string walk_objects(Stream &file, const FileRules &rules, std::vector<Found> &kept)
{
    std::uint32_t magic = 0, count_word = 0;
    if (!take32(file, magic) || magic != ALL_MAGIC || !take32(file, count_word))
        return file.broken ? packed_file_damaged() : "is not a datafile";
    const std::int32_t count = static_cast<std::int32_t>(count_word);
    if (count < rules.objects_needed)
        return rules.object_label(std::max(count, 0)) + " is missing: the file holds " + std::to_string(count) +
               " objects";

    bool kind_found = rules.kind_needed == 0;
    std::size_t copied_total = 0, unpacked_total = 0;
    Stream contents;
    const unsigned char *passed = file.in;
    for (std::int32_t n = 0; n < count; n++) {
        // What was read of the file so far is let go, 64 KiB at least at a time. A fault maps
        // the pages around it too (64 KiB of them, by default), the last ones let go among
        // them: each time, twice that is let go again.
        if (rules.source && file.in + file.at - passed >= 65536) {
            const unsigned char *from = passed - std::min<std::size_t>(131072, static_cast<std::size_t>(passed - file.in));
            rules.source->let_go(from, static_cast<std::size_t>(file.in + file.at - from));
            passed = file.in + file.at;
        }
        const std::string label = rules.object_label(n);
        Found found;
        found.number = n;
        std::string problem = find_object(file, label, found, contents, unpacked_total);
        if (problem.empty()) {
            problem = rules.check_object(label, n, found);
            if (!problem.empty() && found.stream && found.stream->ran_short)
                problem = stream_problem(file, label, *found.stream);
        }
        if (problem.empty())
            problem = finish_object(file, label, found);
        if (!problem.empty())
            return problem;
        kind_found = kind_found || found.kind == rules.kind_needed;
        if (!rules.kept(n, found))
            continue;
        // What is held for the copy (tunes, patches, pictures) is all held until it is written.
        copied_total += found.held.size() + found.copy.size() + found.picture.pixels.size() * 2 + found.sound.data.size();
        if (copied_total > MAX_RESOURCE_BYTES)
            return label + " takes the objects held for the copy past " + std::to_string(MAX_RESOURCE_BYTES >> 20) +
                   " MiB";
        kept.push_back(std::move(found));
    }
    if (!file.packed) {
        if (file.at != file.size)
            return "has " + std::to_string(file.size - file.at) + " bytes after its last object";
    } else {
        std::size_t after = 0;
        while (next_byte(file) >= 0)
            after++;
        if (file.broken)
            return packed_file_damaged();
        if (after > 0)
            return "has " + std::to_string(after) + " bytes after its last object";
    }
    return kind_found ? "" : rules.without_kind;
}

// The magic number, then the objects: stored as they are ("slh.") or the whole file packed as
// one stream after the magic number ("slh!"), unpacked as it is walked.
std::string walk_file(const unsigned char *bytes, std::size_t size, const FileRules &rules,
                             std::vector<Found> &kept)
{
    if (size < 12)
        return "is not a datafile (too short)";
    if (size > MAX_RESOURCE_BYTES)
        return "is larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
    const std::uint32_t magic = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
                                std::uint32_t(bytes[2]) << 8 | bytes[3];
    Stream file;
    if (magic == NOPACK_MAGIC)
        start_stream(file, bytes + 4, size - 4, nullptr);
    else if (magic == PACK_MAGIC) {
        // Unpacked once through first: damage anywhere in the stream is told as such, before
        // anything read from it is judged.
        start_packed_stream(file, bytes + 4, size - 4, nullptr, MAX_RESOURCE_BYTES);
        while (next_byte(file) >= 0) {
        }
        if (file.broken)
            return packed_file_damaged();
        if (rules.source)
            rules.source->let_go(bytes, size);
        start_packed_stream(file, bytes + 4, size - 4, nullptr, MAX_RESOURCE_BYTES);
    } else
        return "is not a datafile";
    return walk_objects(file, rules, kept);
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

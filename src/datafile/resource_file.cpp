// resource_file.cpp -- the rules of zumbla.dat, the game's resource file, and the game's copy of
// it: the game's objects by number, of their kinds and sizes, each under its constant's name and
// written from the values the game parsed (objects.cpp), so that the library reads no byte of
// the player's file.
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/formats.h"
#include "datafile/walk.h"
#include "resources/resources.h"

static std::string object_label(std::int32_t n)
{
    if (n >= RESOURCE_COUNT)
        return "object " + std::to_string(n);   // after the game's objects: no name of ours
    return "object " + std::to_string(n) + " (" + RESOURCE_TABLE[n].name + ")";
}

// zumbla.dat: the game's objects by number, of their kinds and sizes; objects after them are
// checked for what they are, with no size to meet, and left out of the copy.
static std::string game_object(const std::string &label, std::int32_t n, Found &found)
{
    const Resource *want = n < RESOURCE_COUNT ? &RESOURCE_TABLE[n] : nullptr;
    if (want && found.kind != datafile_kind(want->kind))
        return label + " should be " + kind_name(datafile_kind(want->kind)) + ", found " + kind_name(found.kind);
    const std::string problem = check_contents(label, want, found);
    // The copy is written from the parsed values alone.
    std::vector<unsigned char>().swap(found.held);
    found.contents = nullptr;
    return problem;
}

static bool game_object_kept(std::int32_t n, const Found &)
{
    return n < RESOURCE_COUNT;
}

static std::string parse_objects(const unsigned char *bytes, std::size_t size, ParsedObjects &objects,
                                 const FileBytes *source = nullptr)
{
    std::vector<Found> kept;
    const std::string problem = walk_file(
        bytes, size, {RESOURCE_COUNT, object_label, game_object, game_object_kept, 0, nullptr, source}, kept);
    if (!problem.empty())
        return problem;
    for (std::int32_t n = 0; n < RESOURCE_COUNT; n++) {
        Found &found = kept[static_cast<std::size_t>(n)];
        switch (found.kind) {
        case BITMAP_KIND:  objects.pictures[n] = std::move(found.picture); break;
        case PALETTE_KIND: objects.palette = std::move(found.copy); break;
        case SAMPLE_KIND:  objects.sound = std::move(found.sound); break;
        case MIDI_KIND:    objects.tunes[n] = std::move(found.copy); break;
        }
    }
    return "";
}

std::string parse_datafile(const unsigned char *bytes, std::size_t size, ParsedObjects &objects)
{
    return within_memory([&] { return parse_objects(bytes, size, objects); });
}

static std::string copy_objects(const unsigned char *bytes, std::size_t size, CopyOut &copy)
{
    ParsedObjects objects;
    const std::string problem = parse_objects(bytes, size, objects, copy.source);
    if (!problem.empty())
        return problem;
    start_copy(copy, RESOURCE_COUNT);
    std::vector<unsigned char> written;
    for (std::int32_t n = 0; n < RESOURCE_COUNT; n++) {
        const std::uint32_t kind = datafile_kind(RESOURCE_TABLE[n].kind);
        const std::vector<unsigned char> *contents = &written;
        switch (kind) {
        case BITMAP_KIND:
            write_picture(written, objects.pictures[n]);
            // Written, a picture's pixels are needed no more.
            std::vector<std::uint16_t>().swap(objects.pictures[n].pixels);
            break;
        case PALETTE_KIND: contents = &objects.palette; break;
        case SAMPLE_KIND:  write_sound(written, objects.sound); break;
        case MIDI_KIND:    contents = &objects.tunes[n]; break;
        }
        copy_object(copy, RESOURCE_TABLE[n].name, kind, contents->data(), contents->size());
    }
    copy.library_bytes = datafile_load_cost(objects);
    return copy.failed ? "cannot be copied (" + copy.failure + ")" : "";
}

std::string copy_datafile(const unsigned char *bytes, std::size_t size, CopyOut &copy)
{
    return within_memory([&] { return copy_objects(bytes, size, copy); });
}

std::string copy_datafile(const unsigned char *bytes, std::size_t size, std::vector<unsigned char> &copy)
{
    copy.clear();
    CopyOut out{&copy, -1, false, ""};
    return copy_datafile(bytes, size, out);
}

std::string check_datafile(const unsigned char *bytes, std::size_t size)
{
    ParsedObjects objects;
    return parse_datafile(bytes, size, objects);
}

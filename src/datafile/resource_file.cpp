// resource_file.cpp -- the rules of zumbla.dat, the game's resource file, and the game's copy of
// it: the game's objects by number, of their kinds and sizes, each under its constant's name.
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/datafile.h"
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

// instrument_set.cpp -- the rules of the synthesiser's instrument set, patches.dat, and the game's
// copy of it: the patches its index uses, loops unrolled, and an index of them written afresh.
// write_patch_copy writes the same copy for a set of patch files (patch_files.cpp).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/formats.h"
#include "datafile/walk.h"

// patches.dat: patches, and plain data such as the synthesiser's index of them.
static std::string patch_label(std::int32_t n)
{
    return "object " + std::to_string(n);
}

// A patch is checked as the copy holds it: each ping-pong loop unrolled into a forward one.
static std::string patch_set_object(const std::string &label, std::int32_t, Found &found)
{
    if (found.kind == PATCH_KIND) {
        if (found.size > MAX_INSTRUMENT_BYTES)
            return label + " is a patch of " + std::to_string(found.size) + " bytes; the game loads up to " +
                   std::to_string(MAX_INSTRUMENT_BYTES >> 20) + " MiB of instruments";
        if (!hold_contents(found))
            return label + " is damaged";
        const std::string problem = unroll_ping_pong_loops(label, found.contents, found.size, found.copy);
        if (!problem.empty())
            return problem;
        if (!found.copy.empty()) {
            found.contents = found.copy.data();
            found.size = found.copy.size();
            std::vector<unsigned char>().swap(found.held);
        }
        return check_patch(label, found.contents, found.size);
    }
    // The index is read whole, whatever its kind.
    if (same_name(found.name, INDEX_OBJECT_NAME)) {
        if (found.size > MAX_INDEX_BYTES)
            return label + " is an index of " + std::to_string(found.size) + " bytes; the game reads up to " +
                   std::to_string(MAX_INDEX_BYTES >> 20) + " MiB";
        if (!hold_contents(found))
            return label + " is damaged";
    }
    return check_contents(label, nullptr, found);
}

static bool patch_set_object_kept(std::int32_t, const Found &found)
{
    return found.kind == PATCH_KIND || same_name(found.name, INDEX_OBJECT_NAME);
}

static std::string copy_patches(const unsigned char *bytes, std::size_t size, CopyOut &copy)
{
    std::vector<Found> kept;
    const std::string problem = walk_file(
        bytes, size, {0, patch_label, patch_set_object, patch_set_object_kept, PATCH_KIND, "holds no patches"}, kept);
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

std::string copy_patch_set(const unsigned char *bytes, std::size_t size, CopyOut &copy)
{
    return within_memory([&] { return copy_patches(bytes, size, copy); });
}

std::string write_patch_copy(CopyOut &copy, const std::vector<int> &entry_patch, const std::vector<CopiedPatch> &patches)
{
    // The library holds every patch of the copy in memory.
    std::size_t total = 0;
    for (const CopiedPatch &patch : patches)
        total += patch.size;
    if (total > MAX_INSTRUMENT_BYTES)
        return "its index names " + std::to_string((total + (std::size_t(1) << 20) - 1) >> 20) +
               " MiB of patches; the game loads up to " + std::to_string(MAX_INSTRUMENT_BYTES >> 20) + " MiB";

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
    copy.library_bytes = patch_set_load_cost(patches);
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

// instrument_set.cpp -- the rules of the synthesiser's instrument set, patches.dat, and the game's
// copy of it: the patches its index names that can play, each written afresh with loops long
// enough for the mixer, and an index of them written afresh. write_patch_copy writes the same
// copy for a set of patch files (patch_files.cpp).
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/formats.h"
#include "datafile/walk.h"

// patches.dat: patches, and plain data such as the synthesiser's index of them.
static std::string patch_label(std::int32_t n)
{
    return "object " + std::to_string(n);
}

// A patch is checked as the copy holds it once its index names it; here only its place counts.
static std::string patch_set_object(const std::string &label, std::int32_t, Found &found)
{
    // A patch is held until the index says whether it is named; one too large to load is not
    // held, and is left out if named.
    if (found.kind == PATCH_KIND) {
        if (found.size > MAX_INSTRUMENT_BYTES)
            return "";
        return hold_contents(found) ? "" : label + " is damaged";
    }
    // Any other object may be the index, which is read whole: up to 1 MiB of it.
    if (found.size <= MAX_INDEX_BYTES && !hold_contents(found))
        return label + " is damaged";
    return check_contents(label, nullptr, found);
}

// Every object is kept: the index may be any of them.
static bool patch_set_object_kept(std::int32_t, const Found &)
{
    return true;
}

// A patch's label in a message: its number, and its name when that is short printable text.
static std::string named_patch_label(const Found &found)
{
    std::string label = patch_label(found.number);
    const bool printable = !found.name.empty() && found.name.size() <= 64 &&
                           std::all_of(found.name.begin(), found.name.end(), [](char c) { return c >= 32 && c < 127; });
    return printable ? label + " (" + found.name + ")" : label;
}

static std::string copy_patches(const unsigned char *bytes, std::size_t size, const InstrumentRules &rules,
                                CopyOut &copy, std::string &left_out)
{
    left_out.clear();
    if (rules.stop && *rules.stop)
        return COPY_STOPPED;
    std::vector<Found> kept;
    const std::string problem = walk_file(
        bytes, size, {0, patch_label, patch_set_object, patch_set_object_kept, PATCH_KIND, "holds no patches", copy.source},
        kept);
    if (!problem.empty())
        return problem;
    // The index is the first object of its name (in ASCII, without regard to case).
    const Found *index = nullptr;
    for (const Found &found : kept)
        if (!index && same_name(found.name, rules.index_object.c_str()))
            index = &found;
    if (!index)
        return "holds no index of its patches (an object named " + rules.index_object + ")";
    if (!index->contents)
        return patch_label(index->number) + " is an index of " + std::to_string(index->size) +
               " bytes; the game reads up to " + std::to_string(MAX_INDEX_BYTES >> 20) + " MiB";
    std::vector<std::string> entries, folders;
    const std::string index_problem = read_patch_index(patch_label(index->number), index->contents, index->size,
                                                       entries, folders);
    if (!index_problem.empty())
        return index_problem;

    // Each entry's patch is the first patch of its name, looked up in one pass; the copy names
    // them p0, p1 and on, in the order of their first entries, and holds each once however many
    // entries share it. An entry whose patch the set lacks stays silent, as the synthesiser leaves
    // it; so does one whose patch cannot play, which is left out (-1).
    std::unordered_map<std::string, const Found *> by_name;
    for (const Found &found : kept)
        if (found.kind == PATCH_KIND)
            by_name.emplace(name_key(found.name), &found);
    const std::uint32_t shortest = shortest_loop(rules.mixing_rate);
    std::unordered_map<const Found *, int> number;
    std::vector<PatchSource> used;
    std::vector<int> entry_patch(entries.size(), -1);
    std::size_t measured = 0;
    LeftOut left;
    std::size_t total = 0;
    for (std::size_t entry = 0; entry < entries.size(); entry++) {
        if (entries[entry].empty())
            continue;
        if (rules.stop && *rules.stop)
            return COPY_STOPPED;
        const auto named = by_name.find(name_key(entries[entry]));
        if (named == by_name.end())
            continue;
        const Found &found = *named->second;
        const auto seen = number.find(&found);
        if (seen != number.end()) {
            entry_patch[entry] = seen->second;
            continue;
        }
        const std::string label = named_patch_label(found);
        const std::string patch_problem =
            found.contents ? measure_patch(label, found.contents, found.size, shortest, measured)
                           : label + " is a patch of " + std::to_string(found.size) + " bytes; the game loads up to " +
                                 std::to_string(MAX_INSTRUMENT_BYTES >> 20) + " MiB of instruments";
        if (!patch_problem.empty()) {
            left.add(patch_problem);
            number[&found] = -1;
            continue;
        }
        total += measured;
        if (total > MAX_RESOURCE_BYTES)
            return "takes its patches past " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB once their loops are unrolled";
        entry_patch[entry] = number[&found] = static_cast<int>(used.size());
        used.push_back({label, found.contents, found.size});
    }
    // A set none of whose patches its index names would play no music and say nothing.
    if (used.empty())
        return left.count ? left.none_plays() : "its index names none of the patches it holds";
    left_out = left.line();
    const std::string written = write_patch_copy(copy, entry_patch, used, shortest);
    if (!written.empty())
        left_out.clear();
    return written;
}

std::string copy_patch_set(const unsigned char *bytes, std::size_t size, const InstrumentRules &rules, CopyOut &copy,
                           std::string &left_out)
{
    return within_memory([&] { return copy_patches(bytes, size, rules, copy, left_out); });
}

std::string write_patch_copy(CopyOut &copy, const std::vector<int> &entry_patch, const std::vector<PatchSource> &patches,
                             std::uint32_t shortest)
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

    // The index first: the library looks for it from the start of the file, twice. Then each
    // patch written again as checked, one at a time, so the copies are never all held at once.
    start_copy(copy, patches.size() + 1);
    copy_object(copy, INDEX_OBJECT_NAME, DATA_KIND, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    // The library holds every patch of the copy in memory.
    std::vector<unsigned char> written;
    std::size_t total = 0;
    copy.library_bytes = patch_set_load_base();
    for (std::size_t k = 0; k < patches.size(); k++) {
        const std::string problem = copy_patch(patches[k].label, patches[k].bytes, patches[k].size, shortest, written);
        if (!problem.empty())
            return problem;
        total += written.size();
        if (total > MAX_INSTRUMENT_BYTES)
            return "its index names more than " + std::to_string(MAX_INSTRUMENT_BYTES >> 20) +
                   " MiB of patches; the game loads up to " + std::to_string(MAX_INSTRUMENT_BYTES >> 20) + " MiB";
        copy.library_bytes += patch_load_cost(written.data(), written.size());
        copy_object(copy, "p" + std::to_string(k), PATCH_KIND, written.data(), written.size());
        if (copy.source)
            copy.source->let_go(patches[k].bytes, patches[k].size);
    }
    return copy.failed ? "cannot be copied (" + copy.failure + ")" : "";
}

std::string copy_patch_set(const unsigned char *bytes, std::size_t size, const InstrumentRules &rules,
                           std::vector<unsigned char> &copy, std::string &left_out)
{
    copy.clear();
    CopyOut out{&copy, -1, false, ""};
    const std::string problem = copy_patch_set(bytes, size, rules, out, left_out);
    if (!problem.empty())
        copy.clear();
    return problem;
}

std::string copy_patch_set(const unsigned char *bytes, std::size_t size, CopyOut &copy)
{
    std::string left_out;
    return copy_patch_set(bytes, size, InstrumentRules(), copy, left_out);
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
    std::string left_out;
    const std::string problem = copy_patch_set(bytes, size, InstrumentRules(), copy, left_out);
    return problem.empty() ? left_out : problem;
}

bool datafile_holds_object(const unsigned char *bytes, std::size_t size, const std::string &name)
{
    std::vector<Found> kept;
    if (!walk_file(bytes, size, {0, patch_label, patch_set_object, patch_set_object_kept, 0, nullptr}, kept).empty())
        return true;
    for (const Found &found : kept)
        if (same_name(found.name, name.c_str()))
            return true;
    return false;
}

// patch_files.cpp -- an instrument set as the synthesiser's text index (default.cfg) and the
// patch files it names, read once each and copied into the same datafile as a patches.dat.
#include <strings.h>

#include "datafile/datafile.h"
#include "datafile/formats.h"

// The synthesiser's path for a patch named in an index in `folder` (ending in '/', or "" for the
// current one): the name as written when it starts with '/', otherwise below the folder, with
// ".pat" added when the part after its last '/' has no '.' followed by more.
static std::string patch_path(const std::string &folder, const std::string &name)
{
    std::string path = name[0] == '/' ? name : folder + name;
    const std::size_t mark = path.find_last_of("./");
    if (mark == std::string::npos || path[mark] == '/' || mark + 1 == path.size())
        path += ".pat";
    return path;
}

static std::string copy_files(const std::string &path, CopyOut &copy)
{
    FileBytes text;
    std::string problem = read_resource_file(path.c_str(), text);
    if (!problem.empty())
        return problem;
    std::vector<std::string> entries;
    problem = read_patch_index("", text.data(), text.size(), entries);
    if (!problem.empty())
        return problem;
    const std::string folder = path.substr(0, path.rfind('/') + 1);

    // Entries whose names differ only in case share the patch of the first of them, as the
    // synthesiser shares them; each file is read once. The copy names the patches p0, p1 and
    // on, in the order of their first entries.
    // Each patch as read, or as unrolled when it loops ping-pong.
    struct Patch {
        FileBytes read;
        std::vector<unsigned char> unrolled;
        CopiedPatch bytes() const
        {
            return unrolled.empty() ? CopiedPatch{read.data(), read.size()} : CopiedPatch{unrolled.data(), unrolled.size()};
        }
    };
    std::vector<Patch> patches;
    std::vector<std::string> names;
    std::vector<int> entry_patch(entries.size(), -1);
    std::size_t total = 0;
    for (std::size_t entry = 0; entry < entries.size(); entry++) {
        const std::string &name = entries[entry];
        if (name.empty())
            continue;
        for (std::size_t k = 0; k < names.size() && entry_patch[entry] < 0; k++)
            if (strcasecmp(names[k].c_str(), name.c_str()) == 0)
                entry_patch[entry] = static_cast<int>(k);
        if (entry_patch[entry] >= 0)
            continue;
        // The library would open a name with '#' as an object inside a datafile.
        if (name.find('#') != std::string::npos)
            return "names the patch " + name + ", inside a datafile, which the game does not read";
        const std::string file = "patch " + patch_path(folder, name);
        Patch patch;
        problem = read_resource_file(patch_path(folder, name).c_str(), patch.read);
        if (!problem.empty())
            return file + " " + problem;
        problem = unroll_ping_pong_loops(file, patch.read.data(), patch.read.size(), patch.unrolled);
        if (problem.empty())
            problem = check_patch(file, patch.bytes().bytes, patch.bytes().size);
        if (!problem.empty())
            return problem;
        total += patch.bytes().size;
        if (total > MAX_RESOURCE_BYTES)
            return "names patches of more than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB in all";
        entry_patch[entry] = static_cast<int>(names.size());
        names.push_back(name);
        patches.push_back(std::move(patch));
    }
    // An index that names no patch would play no music and say nothing.
    if (patches.empty())
        return "names no patches";
    std::vector<CopiedPatch> copied;
    for (const Patch &patch : patches)
        copied.push_back(patch.bytes());
    return write_patch_copy(copy, entry_patch, copied);
}

std::string copy_patch_files(const std::string &path, CopyOut &copy)
{
    return within_memory([&] { return copy_files(path, copy); });
}

std::string copy_patch_files(const std::string &path, std::vector<unsigned char> &copy)
{
    copy.clear();
    CopyOut out{&copy, -1, false, ""};
    return copy_patch_files(path, out);
}

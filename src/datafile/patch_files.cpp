// patch_files.cpp -- an instrument set as an index of patch files, in the library's text form
// (default.cfg) or in timidity's, with the patch files it names, read once each and copied into
// the same datafile as a patches.dat.
#include <sys/stat.h>

#include <cerrno>
#include <unordered_map>

#include "datafile/datafile.h"
#include "datafile/formats.h"

// The path of `name` below `folder` (ending in '/', or "" for the current one): the name as
// written when it starts with '/', otherwise below the folder, with ".pat" added when the part
// after its last '/' has no '.' followed by more.
static std::string patch_path(const std::string &folder, const std::string &name)
{
    std::string path = name[0] == '/' ? name : folder + name;
    const std::size_t mark = path.find_last_of("./");
    if (mark == std::string::npos || path[mark] == '/' || mark + 1 == path.size())
        path += ".pat";
    return path;
}

// Where a patch named in the index is read: for the library's form, below the index's folder;
// for timidity's, in the first of its `dir` folders, the last named first, that holds it, else
// below the index's folder.
static std::string find_patch(const std::string &index_folder, const std::vector<std::string> &folders,
                              const std::string &name)
{
    if (name[0] != '/')
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
            const std::string path = patch_path(*folder + (folder->back() == '/' ? "" : "/"), name);
            struct stat about;
            if (stat(path.c_str(), &about) == 0 || (errno != ENOENT && errno != ENOTDIR))
                return path;
        }
    return patch_path(index_folder, name);
}

static std::string copy_files(const std::string &path, const InstrumentRules &rules, CopyOut &copy,
                              std::string &left_out)
{
    left_out.clear();
    FileBytes text;
    std::string problem = read_resource_file(path.c_str(), text);
    if (!problem.empty())
        return problem;
    std::vector<std::string> entries, folders;
    problem = read_patch_index("", text.data(), text.size(), entries, folders);
    if (!problem.empty())
        return problem;
    const std::string index_folder = path.substr(0, path.rfind('/') + 1);
    const std::uint32_t shortest = shortest_loop(rules.mixing_rate);

    // Each file is read once, however many entries name it: entries whose names differ only in
    // case share the patch of the first of them, as the synthesiser shares them, and so do names
    // that lead to one file. The copy names the patches p0, p1 and on, in the order of their
    // first entries; a patch that cannot play is left out (-1) and its entries stay silent.
    std::vector<FileBytes> patches;
    std::vector<std::string> labels;
    std::unordered_map<std::string, int> by_name, by_path;
    std::vector<int> entry_patch(entries.size(), -1);
    std::size_t measured = 0;
    LeftOut left;
    std::size_t total = 0;
    for (std::size_t entry = 0; entry < entries.size(); entry++) {
        const std::string &name = entries[entry];
        if (name.empty())
            continue;
        if (rules.stop && *rules.stop)
            return COPY_STOPPED;
        const std::string key = name_key(name);
        const auto named = by_name.find(key);
        if (named != by_name.end()) {
            entry_patch[entry] = named->second;
            continue;
        }
        // The library would open a name with '#' as an object inside a datafile.
        if (name.find('#') != std::string::npos) {
            left.add("names the patch " + name + ", inside a datafile, which the game does not read");
            by_name[key] = -1;
            continue;
        }
        const std::string file = find_patch(index_folder, folders, name);
        const auto found = by_path.find(file);
        if (found != by_path.end()) {
            entry_patch[entry] = by_name[key] = found->second;
            continue;
        }
        FileBytes bytes;
        const std::string label = "patch " + file;
        problem = read_resource_file(file.c_str(), bytes);
        if (!problem.empty())
            problem = label + " " + problem;
        else if (bytes.size() > MAX_INSTRUMENT_BYTES)
            problem = label + " is a patch of " + std::to_string(bytes.size()) + " bytes; the game loads up to " +
                      std::to_string(MAX_INSTRUMENT_BYTES >> 20) + " MiB of instruments";
        else
            problem = measure_patch(label, bytes.data(), bytes.size(), shortest, measured);
        if (!problem.empty()) {
            left.add(problem);
            by_name[key] = by_path[file] = -1;
            continue;
        }
        total += measured;
        if (total > MAX_RESOURCE_BYTES)
            return "names patches of more than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB in all";
        entry_patch[entry] = by_name[key] = by_path[file] = static_cast<int>(patches.size());
        patches.push_back(std::move(bytes));
        labels.push_back(label);
    }
    // An index that names no patch that plays would play no music.
    if (patches.empty())
        return left.count ? left.none_plays() : "names no patches";
    std::vector<PatchSource> sources;
    for (std::size_t k = 0; k < patches.size(); k++)
        sources.push_back({labels[k], patches[k].data(), patches[k].size()});
    left_out = left.line();
    problem = write_patch_copy(copy, entry_patch, sources, shortest);
    if (!problem.empty())
        left_out.clear();
    return problem;
}

std::string copy_patch_files(const std::string &path, const InstrumentRules &rules, CopyOut &copy,
                             std::string &left_out)
{
    return within_memory([&] { return copy_files(path, rules, copy, left_out); });
}

std::string copy_patch_files(const std::string &path, const InstrumentRules &rules, std::vector<unsigned char> &copy,
                             std::string &left_out)
{
    copy.clear();
    CopyOut out{&copy, -1, false, ""};
    const std::string problem = copy_patch_files(path, rules, out, left_out);
    if (!problem.empty())
        copy.clear();
    return problem;
}

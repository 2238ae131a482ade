// patch_index.cpp -- freepats' patch index rewritten for the library's pat2dat, which builds
// patches.dat from it, and the list of the instruments and drums that freepats has a patch for.
// The library's index differs from freepats' (timidity's): instruments are numbered 1 to 128
// (General MIDI program + 1), and drums are listed by key inside a block numbered 129-256.
// pat2dat also ignores a `dir` line and looks for each patch relative to the directory of the
// index it is given, and it keeps each patch's name from the index in patches.dat. So the index
// names every patch by its path below PATCH_LINK, a link beside the index to freepats' folder:
// the same names wherever the build folder lies, and so the same patches.dat. A patch with a
// ping-pong loop is named by a copy made beside the index with the loop unrolled.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets.h"
#include "datafile/datafile.h"

// Returns the name the index gives the patch `name`, its path below freepats' folder `dir`: the
// freepats file itself, through PATCH_LINK, when it has no ping-pong loop; otherwise a copy
// written beside the index, in `index_dir`, with each such loop unrolled as the game's copy of
// an instrument set unrolls it, since the library's mixer plays a ping-pong loop past its ends.
static std::string patch_with_forward_loops(const std::string &dir, const std::string &name,
                                            const std::string &index_dir)
{
    const std::filesystem::path patch = std::filesystem::path(dir) / name;
    FileBytes bytes;
    const std::string problem = read_resource_file(patch.c_str(), bytes);
    if (!problem.empty())
        fail(patch.string() + " " + problem);
    std::vector<unsigned char> out;
    const std::string damage = unroll_ping_pong_loops(patch.string(), bytes.data(), bytes.size(), out);
    if (!damage.empty())
        fail(damage);
    if (out.empty())
        return (std::filesystem::path(PATCH_LINK) / name).lexically_normal().string();
    // Named after its whole path below freepats' folder, so that two folders' patches of one
    // name cannot meet.
    std::string copy = "forward-" + std::filesystem::path(name).lexically_normal().string();
    std::replace(copy.begin(), copy.end(), '/', '-');
    std::ofstream file(std::filesystem::path(index_dir) / copy, std::ios::binary);
    file.write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file.flush())
        fail("cannot write " + (std::filesystem::path(index_dir) / copy).string());
    return copy;
}

PatchIndex make_patch_index(const std::string &from, const std::string &index_dir)
{
    PatchIndex index{};
    std::ifstream in(from);
    if (!in)
        fail("cannot read " + from + " (Debian package freepats)");
    enum { NONE, INSTRUMENTS, DRUMS } section = NONE;
    std::string line, dir, instruments, drums;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "dir")
            dir = second;
        else if (first == "bank")
            section = second == "0" ? INSTRUMENTS : NONE;
        else if (first == "drumset")
            section = second == "0" ? DRUMS : NONE;
        else if (section != NONE && !first.empty() && std::isdigit(static_cast<unsigned char>(first[0])) &&
                 second.size() > 4 && second.compare(second.size() - 4, 4, ".pat") == 0) {
            if (dir.empty())
                fail(from + " names patches before its dir line");
            const std::string where = patch_with_forward_loops(dir, second, index_dir);
            const int number = std::atoi(first.c_str());
            if (section == INSTRUMENTS && number >= 0 && number < 128) {
                instruments += std::to_string(number + 1) + " " + where + "\n";
                index.instrument[number] = true;
            } else if (section == DRUMS && number >= 0 && number < 128) {
                drums += std::to_string(number) + " " + where + "\n";
                index.drum[number] = true;
            }
        }
    }
    if (instruments.empty() || drums.empty())
        fail(from + " lists no instruments or no drums");
    index.patch_dir = dir;
    index.text = "# Patch index for the library's DIGMID synth, made from " + from + "\n" + instruments +
                 "129-256 begin_multipatch default blank\n" + drums + "end_multipatch\n";
    return index;
}

// patch_index.cpp -- freepats' patch index rewritten for the library's pat2dat, which builds
// patches.dat from it, and the list of the instruments and drums that freepats has a patch for.
// The library's index differs from freepats' (timidity's): instruments are numbered 1 to 128
// (General MIDI program + 1), and drums are listed by key inside a block numbered 129-256.
// pat2dat also ignores a `dir` line and looks for each patch relative to the directory of the
// index it is given, and it keeps each patch's name from the index in patches.dat. So the index
// names every patch by its path below PATCH_LINK, a link beside the index to freepats' folder:
// the same names wherever the build folder lies, and so the same patches.dat.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "assets.h"

PatchIndex make_patch_index(const std::string &from)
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
            const std::string where = (std::filesystem::path(PATCH_LINK) / second).lexically_normal().string();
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

// instrument_search.cpp -- where the synthesiser searches for its instruments, in the library's
// order: the first of them that exists is the one the library takes.
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "datafile/datafile.h"

// The places of one folder, in the library's order: its patches.dat (the index being the object
// default_cfg inside), then a text index, default.cfg, in it and in its midi folder.
static void add_folder(std::vector<InstrumentPlace> &places, std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    places.push_back({folder + "patches.dat", true});
    places.push_back({folder + "default.cfg", false});
    places.push_back({folder + "midi/default.cfg", false});
}

static bool ends_with_dat(const std::string &path)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           strcasecmp(path.c_str() + dot, ".dat") == 0;
}

std::vector<InstrumentPlace> instrument_places(const char *named, const std::string &program_dir,
                                               const char *allegro_dir, const char *ultra_dir, const char *home)
{
    std::vector<InstrumentPlace> places;
    if (named && *named) {
        const std::string name = named;
        if (name.back() == '/') {
            add_folder(places, name);
        } else if (name.find_first_of("/\\#") != std::string::npos) {
            places.push_back({name, name.find('#') == std::string::npos && ends_with_dat(name)});
        } else {
            // A bare name the library looks up in several folders, and reads as a text index
            // wherever it finds it, whatever its extension.
            places.push_back({name, false});
        }
        return places;
    }
    add_folder(places, program_dir);
    for (const char *folder : {allegro_dir, ultra_dir})
        if (folder)
            add_folder(places, folder);
    // Last, the system's places for a patches.dat: the first of them that exists is the one.
    if (home)
        places.push_back({std::string(home) + (*home && home[std::strlen(home) - 1] == '/' ? "" : "/") +
                          "patches.dat", true});
    for (const char *path : {"/etc/patches.dat", "/usr/share/allegro/patches.dat", "/usr/local/share/allegro/patches.dat"})
        places.push_back({path, true});
    return places;
}

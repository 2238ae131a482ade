// instrument_search.cpp -- where the synthesiser searches for its instruments, in the library's
// order (find_allegro_resource and the system's search beside it): the first place whose file it
// finds is the one the library takes.
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "datafile/datafile.h"

static bool ends_with(const std::string &name, const char *ending)
{
    const std::size_t n = std::strlen(ending);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ending) == 0;
}

// Whether the part of `path` after its last '/' ends in ".dat", in any case.
static bool ends_with_dat(const std::string &path)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           strcasecmp(path.c_str() + dot, ".dat") == 0;
}

// The name of an object inside a datafile that the library looks for by a file's name: its dots
// made underscores.
static std::string object_name(std::string name)
{
    for (char &c : name)
        if (c == '.')
            c = '_';
    return name;
}

// The places of one folder for a bare name `name` ("" for none), in the library's order: the
// file of that name, then, inside the folder's patches.dat, the object of that name (its dots
// made underscores) and the object default_cfg; then a text index, default.cfg, in the folder
// and in its midi folder.
static void add_folder(std::vector<InstrumentPlace> &places, std::string folder, const std::string &name)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    if (!name.empty()) {
        places.push_back({folder + name, ends_with_dat(name), ends_with_dat(name) ? INDEX_OBJECT_NAME : "", false, false});
        places.push_back({folder + "patches.dat", true, object_name(name), false, false});
    }
    places.push_back({folder + "patches.dat", true, INDEX_OBJECT_NAME, false, false});
    places.push_back({folder + "default.cfg", false, "", false, false});
    places.push_back({folder + "midi/default.cfg", false, "", false, false});
}

std::vector<InstrumentPlace> instrument_places(const char *named, const std::string &program_dir,
                                               const char *allegro_dir, const char *ultra_dir, const char *home)
{
    std::vector<InstrumentPlace> places;
    const std::string name = named ? named : "";
    if (!name.empty() && name.back() == '/') {
        add_folder(places, name, "");
        return places;
    }
    if (name.find_first_of("/\\#") != std::string::npos) {
        // A path: a datafile (with its index as default_cfg or as the object after '#'), or
        // a text index; the library looks nowhere else.
        const std::size_t hash = name.find('#');
        if (hash != std::string::npos)
            places.push_back({name.substr(0, hash), true, name.substr(hash + 1), true, false});
        else
            places.push_back({name, ends_with_dat(name), ends_with_dat(name) ? INDEX_OBJECT_NAME : "", true, false});
        return places;
    }
    add_folder(places, program_dir, name);
    for (const char *folder : {allegro_dir, ultra_dir})
        if (folder)
            add_folder(places, folder, name);
    // Then the system's places: the name in the home folder (a name.cfg also as ~/.namerc) and
    // in /etc, a name.dat in the shared folders; last, the first patches.dat of the home folder,
    // /etc and the shared folders that exists is the one, with the index inside it.
    std::string home_dir = home ? home : "";
    if (home && (home_dir.empty() || home_dir.back() != '/'))
        home_dir += '/';
    const bool cfg = ends_with(name, ".cfg"), dat = ends_with_dat(name);
    const std::string rc = name.substr(0, name.find('.')) + "rc";
    if (!name.empty()) {
        if (home) {
            places.push_back({home_dir + name, dat, dat ? INDEX_OBJECT_NAME : "", false, false});
            if (cfg)
                places.push_back({home_dir + "." + rc, false, "", false, true});
        }
        places.push_back({"/etc/" + name, dat, dat ? INDEX_OBJECT_NAME : "", false, false});
        if (cfg)
            places.push_back({"/etc/" + rc, false, "", false, false});
        if (dat)
            for (const char *folder : {"/usr/share/allegro/", "/usr/local/share/allegro/"})
                places.push_back({folder + name, true, INDEX_OBJECT_NAME, false, false});
    }
    const std::string object = name.empty() ? INDEX_OBJECT_NAME : object_name(name);
    if (home)
        places.push_back({home_dir + "patches.dat", true, object, true, false});
    for (const char *path : {"/etc/patches.dat", "/usr/share/allegro/patches.dat", "/usr/local/share/allegro/patches.dat"})
        places.push_back({path, true, object, true, false});
    return places;
}

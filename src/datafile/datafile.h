// datafile.h -- the file walks: zumbla.dat and the synthesiser's instrument set, read and checked
// byte by byte before the library sees them. Needs no library: the game, the tests and the fuzzer
// link it alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The most a resource file may hold, packed or unpacked: zumbla.dat is about 2.6 MB.
constexpr std::size_t MAX_RESOURCE_BYTES = std::size_t(64) << 20;

// Walks a datafile's bytes: "" when it holds the objects the game needs, of the right kinds and
// sizes; otherwise what is wrong, naming the first bad object.
std::string check_datafile(const unsigned char *bytes, std::size_t size);
inline std::string check_datafile(const std::vector<unsigned char> &bytes)
{
    return check_datafile(bytes.data(), bytes.size());
}

// Walks an instrument set (patches.dat) for the synthesiser, which loads it unchecked: "" when
// it is a whole datafile of patches with an index (the object named default_cfg) that puts
// every patch in the synthesiser's table; otherwise what is wrong, to follow the file's name.
std::string check_patch_set(const unsigned char *bytes, std::size_t size);

// A resource file opened once and walked: the library is then handed the open file, by
// library_path, so it reads exactly the bytes that were walked, whatever is renamed over the
// file's name meanwhile.
struct CheckedFile {
    int fd;                     // -1 when the file was refused
    std::string library_path;   // /proc/self/fd/<fd>
    std::string problem;        // "" when the file passed; otherwise what is wrong with it
};

// Opens `path` once without waiting (a FIFO in its place cannot stall the start), takes it only
// as a regular file of at most MAX_RESOURCE_BYTES, maps it read-only, walks the mapping with
// `check` and unmaps it. On a refusal the file is closed again. The caller closes `fd` once the
// library has loaded it.
CheckedFile open_checked(const char *path, std::string (*check)(const unsigned char *bytes, std::size_t size));

// check_patch_set over the file at `path`, closed again after the walk: "" when it passes.
std::string check_patches(const char *path);

// One place the synthesiser looks for its instruments: a patches.dat holding its index as the
// object default_cfg, or an index in the library's text format naming patch files, which the
// game cannot check before the library reads them one by one.
struct InstrumentPlace {
    std::string path;
    bool datafile;
};

// The places the synthesiser looks for its instruments, in the library's order: the one that
// allegro.cfg's [sound] patches names (a folder, a file, or a bare name the library looks up
// as a text index), else the program's folder, the folders named by $ALLEGRO and $ULTRADIR,
// then ~/patches.dat, /etc/patches.dat, /usr/share/allegro/ and /usr/local/share/allegro/.
// The first place that exists is the one the library takes.
std::vector<InstrumentPlace> instrument_places(const char *named, const std::string &program_dir,
                                               const char *allegro_dir, const char *ultra_dir, const char *home);

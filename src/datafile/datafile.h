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
std::string check_datafile(const std::vector<unsigned char> &bytes);

// Walks an instrument set (patches.dat) for the synthesiser, which loads it unchecked: "" when
// it is a regular file of at most MAX_RESOURCE_BYTES holding a whole datafile of patches;
// otherwise what is wrong, to follow the file's name.
std::string check_patches(const char *path);

// Reads a whole regular file of at most MAX_RESOURCE_BYTES; on failure gives the reason.
bool read_file(const char *path, std::vector<unsigned char> &bytes, std::string &reason);

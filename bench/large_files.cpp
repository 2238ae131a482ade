// large_files.cpp -- writes the zumbla.dat files that cost the game the most per byte of file,
// for bench/large_files.sh to start the game on: the built file with every picture but the title
// and the blocks stored again at 8 bits and as large as the 64 MiB the game unpacks allows
// (left plain here; the script packs them with the library's dat tool, whole or object by
// object, into a few hundred KiB), and the built file followed by as many small objects as fit.
// Usage: large_files <built zumbla.dat> <folder>
#include <cstdio>
#include <string>

#include "datafile_bytes.h"

namespace {

// The built file's objects, kinds and contents.
std::vector<Object> objects_of(const Bytes &file)
{
    std::vector<Object> objects;
    std::size_t at = 12;
    for (std::uint32_t n = 0; n < get32(file, 8); n++) {
        while (get32(file, at) == kind("prop"))
            at += 12 + get32(file, at + 8);
        const std::uint32_t size = get32(file, at + 4);
        objects.push_back({get32(file, at), Bytes(file.begin() + std::ptrdiff_t(at + 12),
                                                  file.begin() + std::ptrdiff_t(at + 12 + size))});
        at += 12 + size;
    }
    return objects;
}

Object flat_picture(int w, int h)
{
    Object o{kind("BMP "), {}};
    put16(o.data, 8);
    put16(o.data, static_cast<std::uint32_t>(w));
    put16(o.data, static_cast<std::uint32_t>(h));
    o.data.resize(o.data.size() + std::size_t(w) * std::size_t(h), 0x1f);
    return o;
}

}

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: large_files <built zumbla.dat> <folder>\n");
        return 2;
    }
    const Bytes built = read_bytes(argv[1]);
    const std::string folder = argv[2];
    if (built.size() < 12) {
        std::fprintf(stderr, "large_files: cannot read %s\n", argv[1]);
        return 1;
    }
    // Twelve pictures of 2200 by 2200 pixels: 58.1 MB, and 60 MB unpacked with the rest of the file.
    std::vector<Object> pictures = objects_of(built);
    for (int n = 0; n < RESOURCE_COUNT; n++)
        if (datafile_kind(RESOURCE_TABLE[n].kind) == kind("BMP ") && !RESOURCE_TABLE[n].exact && n != TITLE_BMP)
            pictures[std::size_t(n)] = flat_picture(2200, 2200);
    write_bytes(folder + "/pictures.dat", datafile_bytes(pictures));

    // Small objects of plain data after the game's, to the 64 MiB file limit: 26 bytes each
    // with a one-byte name and one byte of data.
    std::vector<Object> many = objects_of(built);
    const std::size_t room = (std::size_t(64) << 20) - built.size() - 1024;
    for (std::size_t k = 0; k < room / 26; k++)
        many.push_back({kind("DATA"), Bytes(1, 0), "x"});
    write_bytes(folder + "/many.dat", datafile_bytes(many));
    return 0;
}

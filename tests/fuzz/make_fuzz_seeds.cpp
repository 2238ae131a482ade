// make_fuzz_seeds.cpp -- the fuzzer's starting inputs: the built zumbla.dat, the file cut at
// every object boundary, its copies repacked by dat, and the smallest file the walk accepts,
// plain and packed, object by object and as a whole.
// Usage: make_fuzz_seeds OUTPUT_DIR zumbla.dat [REPACKED.dat ...]
#include <cstdio>
#include <string>

#include "../datafile_bytes.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUTPUT_DIR zumbla.dat [REPACKED.dat ...]\n");
        return 2;
    }
    const std::string out = argv[1];
    const Bytes built = read_bytes(argv[2]);
    if (built.size() < 12) {
        std::fprintf(stderr, "make_fuzz_seeds: %s is not the built datafile\n", argv[2]);
        return 1;
    }
    write_bytes(out + "/built.dat", built);
    for (int k = 3; k < argc; k++)
        write_bytes(out + "/repacked-" + std::to_string(k - 2) + ".dat", read_bytes(argv[k]));

    // Boundaries: before each object's properties, header and contents, and after its contents.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(built[at]) << 24 | std::uint32_t(built[at + 1]) << 16 | std::uint32_t(built[at + 2]) << 8 |
               built[at + 3];
    };
    std::size_t at = 12;
    for (int n = 0; n < RESOURCE_COUNT && at + 12 <= built.size(); n++) {
        while (at + 12 <= built.size() && u32(at) == kind("prop"))
            at += 12 + u32(at + 8);
        const std::size_t header = at;
        at += 12 + u32(at + 4);
        for (const std::size_t cut : {header, header + 12, at})
            if (cut < built.size())
                write_bytes(out + "/cut-" + std::to_string(cut) + ".dat",
                            Bytes(built.begin(), built.begin() + std::ptrdiff_t(cut)));
    }

    const Bytes smallest = datafile_bytes(valid_objects());
    write_bytes(out + "/smallest.dat", smallest);
    write_bytes(out + "/smallest-packed-objects.dat", datafile_with_packed_objects(valid_objects()));
    write_bytes(out + "/smallest-packed.dat", packed_datafile(smallest));
    return 0;
}

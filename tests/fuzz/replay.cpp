// replay.cpp -- runs files through a fuzzer's test of one input, each once, in a build without
// libFuzzer: the kept findings (regressions/) in every build with tests, against the Allegro
// library that build links. libFuzzer's own replay does the same in the fuzz build.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "mutate.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

// In the sanitizer build, against the system's library: the synthesiser opens its patch set and
// never closes it, and the leak checker, which cannot follow that library's frames (it is built
// without frame pointers), sees only the library's file reader. The library's own faults are
// the fuzz build's to find, in a copy built with the sanitizers.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:liballeg.so\n";
}

// A replay takes each file as it is: nothing mutates it.
std::size_t mutate_datafile(std::uint8_t *, std::size_t, std::size_t, unsigned)
{
    std::abort();
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (int k = 1; k < argc; k++) {
        std::ifstream in(argv[k], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[k]);
            return 1;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A finding aborts with its reason: the file is named first, so the line says which.
        std::fprintf(stderr, "%s\n", argv[k]);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%d files replayed without a finding\n", argc - 1);
    return 0;
}

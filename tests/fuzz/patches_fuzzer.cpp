// patches_fuzzer.cpp -- coverage-guided fuzzing of patches.dat from the game's check into the library.
// Every input, written where the game would find it, goes through the game's own check; built
// with FUZZ_CHECK_ONLY that is all. Otherwise a patch set the check accepts is then used as the
// game uses it: the library's software synthesiser installed with it and every instrument
// loaded, then a tune over two instruments and the drums played through the synthesiser and
// the library's mixer. The library is built with the sanitizers too, so a crash, an overrun or
// a hang anywhere on that path is a finding, as is a refusal that is not one line.
#include <allegro.h>

#include <cstdint>
#include <string>

#include "fuzz_library.h"
#include "mutate.h"
#include "resources/resources.h"
#include "datafile/datafile.h"

#ifndef FUZZ_CHECK_ONLY
static MIDI *tune;
static DATAFILE *music;
#endif

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
#ifndef FUZZ_CHECK_ONLY
    start_library();
    music = load_datafile(FUZZ_TUNES);
    if (!music)
        finding("cannot load the tune to play, " FUZZ_TUNES);
    tune = static_cast<MIDI *>(music[MUSIC_GAME].dat);
#endif
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data, std::size_t size, std::size_t max_size,
                                               unsigned int seed)
{
    return mutate_datafile(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = write_memory_file("patches.dat", data, size);
    const std::string problem = check_patches(path.c_str());
    if (!problem.empty()) {
        if (problem.find('\n') != std::string::npos)
            finding("a refusal of more than one line");
        return 0;
    }
#ifndef FUZZ_CHECK_ONLY
    // A patch set the library cannot use leaves the game without music, which is no fault.
    if (start_synthesiser(path))
        play_tune(tune, 400);
#endif
    return 0;
}

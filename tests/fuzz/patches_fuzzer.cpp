// patches_fuzzer.cpp -- coverage-guided fuzzing of patches.dat from the game's check into the library.
// Every input goes through the game's own check and copy; built with FUZZ_CHECK_ONLY that is
// all. Otherwise the copy of a patch set the check accepts is then used as the game uses it: the
// library's software synthesiser installed with it and every instrument loaded, then a tune over
// two instruments and the drums played through the synthesiser and the library's mixer, at the
// rate the copy was made for. The
// library is built with the sanitizers too, so a crash, an overrun or a hang anywhere on that
// path is a finding, as is a copy the library refuses, a copy that fails the game's own check,
// or a refusal that is not one line.
#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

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
    std::vector<unsigned char> copy;
    InstrumentRules rules;
    rules.mixing_rate = FUZZ_MIX_RATE;
    std::string left_out;
    const std::string problem = copy_patch_set(data, size, rules, copy, left_out);
    if (left_out.find('\n') != std::string::npos)
        finding("patches left out in more than one line");
    if (!problem.empty()) {
        if (problem.find('\n') != std::string::npos)
            finding("a refusal of more than one line");
        return 0;
    }
    std::vector<unsigned char> again;
    if (copy_patch_set(copy.data(), copy.size(), rules, again, left_out) != "" || !left_out.empty() || again != copy)
        finding("the game's own copy of an instrument set fails its check, or copies to other bytes");
#ifndef FUZZ_CHECK_ONLY
    // The library is handed the copy, and finds its index inside it by name, as in the game.
    const std::string path = write_memory_file("patches.dat", copy.data(), copy.size());
    if (!start_synthesiser(path + "#" + INDEX_OBJECT_NAME))
        finding("the game's own copy of an instrument set is refused by the library");
    play_tune(tune, 400);
#endif
    return 0;
}

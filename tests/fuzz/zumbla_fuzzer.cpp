// zumbla_fuzzer.cpp -- coverage-guided fuzzing of zumbla.dat from the game's check into the library.
// Every input goes through the game's own check and copy; built with FUZZ_CHECK_ONLY that is
// all, for speed. Otherwise the copy of whatever the check accepts is then used as the game uses
// it: loaded by the library's load_datafile, its palette set, every picture drawn into a 15-bit bitmap, the
// landing sample mixed, and each tune looped by the library's music player through the
// software synthesiser (with the fuzzers' small instrument set) and its mixer, no call of the
// player meeting more than 512 events. The library is
// built with the sanitizers too, so a crash, an overrun or a hang (libFuzzer's -timeout)
// anywhere on that path is a finding, as is a file the check accepts and the library refuses or
// loads as the wrong kind, a copy that is not in its fixed form, or a refusal that is not one line.
#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_library.h"
#include "mutate.h"
#include "resources/resources.h"
#include "datafile/datafile.h"

#ifndef FUZZ_CHECK_ONLY
static BITMAP *canvas;
#endif

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
#ifndef FUZZ_CHECK_ONLY
    start_library();
    if (!start_synthesiser(FUZZ_PATCHES))
        finding("the library cannot load the fuzzers' instruments, " FUZZ_PATCHES);
    canvas = create_bitmap(64, 48);
    if (!canvas)
        finding("cannot make the canvas");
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
    const std::string problem = copy_datafile(data, size, copy);
    if (!problem.empty()) {
        if (problem.find('\n') != std::string::npos)
            finding("a refusal of more than one line");
        return 0;
    }
    // The copy is in its one fixed form: copied again, it comes out the same.
    std::vector<unsigned char> again;
    if (copy_datafile(copy.data(), copy.size(), again) != "" || again != copy)
        finding("the game's own copy of a datafile is not in its fixed form");
#ifndef FUZZ_CHECK_ONLY
    DATAFILE *loaded = load_datafile(write_memory_file("zumbla.dat", copy.data(), copy.size()).c_str());
    if (!loaded)
        finding("accepted by the check but refused by the library");
    for (int n = 0; n < RESOURCE_COUNT; n++)
        if (loaded[n].type != static_cast<int>(datafile_kind(RESOURCE_TABLE[n].kind)) || !loaded[n].dat)
            finding("accepted by the check but loaded as the wrong kind");

    set_palette(static_cast<RGB *>(loaded[GAME_PAL].dat));
    for (int n = 0; n < RESOURCE_COUNT; n++) {
        if (loaded[n].type == DAT_BITMAP) {
            BITMAP *picture = static_cast<BITMAP *>(loaded[n].dat);
            draw_sprite(canvas, picture, 0, 0);
            blit(picture, canvas, 0, 0, 0, 0, picture->w, picture->h);
        }
    }
    play_landing(static_cast<SAMPLE *>(loaded[SND_LAND].dat), 4);
    // 200 steps of the player: every event of a short tune, looped several times. No call of
    // the player may meet more than the game's bound, 512 events, whatever the tune's tempos.
    for (const int tune : {MUSIC_TITLE, MUSIC_GAME, MUSIC_GAMEOVER})
        if (busiest_call(play_tune(static_cast<MIDI *>(loaded[tune].dat), 200)) > 512)
            finding("a call of the music player met more than 512 events");
    unload_datafile(loaded);
#endif
    return 0;
}

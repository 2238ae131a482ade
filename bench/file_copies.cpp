// file_copies.cpp -- what the game's copies of its files cost at start-up: each file read once
// into memory, checked, and written into sealed memory for the library to load, as the game
// does it before its window opens (zumbla.dat) and once a sound device is found (patches.dat).
// Run where zumbla.dat and patches.dat are (the build folder).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "datafile/datafile.h"

// The game's own sequence (seal_copy_of_file), as main.cpp and sound.cpp call it.
static void read_check_and_seal(benchmark::State &state, const char *path, CopyFunction copy_file)
{
    for (auto _ : state) {
        const SealedCopy copy = seal_copy_of_file(path, path, copy_file);
        if (!copy.problem.empty()) {
            state.SkipWithError((std::string(path) + ": " + copy.problem).c_str());
            break;
        }
        close(copy.fd);
    }
}

static void zumbla_dat(benchmark::State &state)
{
    read_check_and_seal(state, "zumbla.dat", copy_datafile);
}
BENCHMARK(zumbla_dat)->Unit(benchmark::kMillisecond);

// As sound.cpp copies the set it finds: read, then checked and written with each patch's pages
// of the read let go once copied, at the rate the file device's mixer gets.
static void patches_dat(benchmark::State &state)
{
    for (auto _ : state) {
        FileBytes bytes;
        std::string problem = read_resource_file("patches.dat", bytes);
        InstrumentRules rules;
        rules.mixing_rate = 44100;
        std::string left_out;
        const SealedCopy copy = problem.empty() ? seal_written_copy("patches.dat", [&](CopyOut &out) {
            out.source = &bytes;
            return copy_patch_set(bytes.data(), bytes.size(), rules, out, left_out);
        }) : SealedCopy{-1, "", problem};
        if (!copy.problem.empty()) {
            state.SkipWithError(("patches.dat: " + copy.problem).c_str());
            break;
        }
        close(copy.fd);
    }
}
BENCHMARK(patches_dat)->Unit(benchmark::kMillisecond);

// The read alone, for the share of the copy and the check.
static void patches_dat_read_only(benchmark::State &state)
{
    for (auto _ : state) {
        FileBytes bytes;
        if (!read_resource_file("patches.dat", bytes).empty()) {
            state.SkipWithError("patches.dat cannot be read");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(patches_dat_read_only)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

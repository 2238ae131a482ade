// fuzz_startup_test.cpp -- the start-up path over thousands of damaged copies of zumbla.dat.
// Each copy is either refused by the datafile walk with a message, or accepted and then loaded
// by the library with every object of the kind the game expects; nothing may crash, hang or
// trip a sanitizer. The mutations are seeded, so a failure names a case that can be replayed.
// Inputs that ever broke this path are kept in fuzz/regressions and run first.
#include <gtest/gtest.h>
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <random>
#include <unistd.h>

#include "datafile_bytes.h"
#include "datafile/datafile.h"
#include "test_seed.h"

namespace {

std::string scratch_file()
{
    return "/tmp/brikovane-fuzz-" + std::to_string(getpid()) + ".dat";
}

// Runs one input through the start-up path; returns "" when it behaved.
std::string start_up_with(const Bytes &bytes)
{
    const std::string problem = check_datafile(bytes);
    if (!problem.empty())
        return problem.find("object") != std::string::npos || problem.find("datafile") != std::string::npos
                   ? ""
                   : "unclear message: " + problem;
    write_bytes(scratch_file(), bytes);
    DATAFILE *loaded = load_datafile(scratch_file().c_str());
    if (!loaded)
        return "accepted by the walk but refused by the library";
    std::string wrong;
    for (int n = 0; n < RESOURCE_COUNT && wrong.empty(); n++) {
        if (loaded[n].type != static_cast<int>(datafile_kind(RESOURCE_TABLE[n].kind)) || !loaded[n].dat)
            wrong = "object " + std::to_string(n) + " loaded as the wrong kind";
    }
    unload_datafile(loaded);
    return wrong;
}

// One seeded mutation of the good file.
Bytes mutate(const Bytes &good, std::mt19937 &random)
{
    Bytes bytes = good;
    auto at = [&](std::size_t size) { return size ? random() % size : 0; };
    switch (random() % 6) {
    case 0:   // truncate anywhere
        bytes.resize(at(bytes.size()));
        break;
    case 1:   // flip a few bits anywhere
        for (int k = 1 + random() % 8; k > 0; k--)
            bytes[at(bytes.size())] ^= static_cast<unsigned char>(1u << (random() % 8));
        break;
    case 2:   // flip bits in the first 64 KiB, where the headers are dense
        for (int k = 1 + random() % 4; k > 0; k--)
            bytes[at(std::min<std::size_t>(bytes.size(), 65536))] ^= static_cast<unsigned char>(1u << (random() % 8));
        break;
    case 3: {   // overwrite a 32-bit or 16-bit field with a boundary value
        const std::uint32_t values[] = {0, 1, 24, 25, 26, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff};
        const std::uint32_t v = values[random() % (sizeof values / sizeof values[0])];
        const std::size_t p = at(bytes.size() - 4);
        if (random() % 2) {
            bytes[p] = v >> 24; bytes[p + 1] = v >> 16; bytes[p + 2] = v >> 8; bytes[p + 3] = v;
        } else {
            bytes[p] = v >> 8; bytes[p + 1] = v;
        }
        break;
    }
    case 4:   // the object count
        bytes[8 + random() % 4] = static_cast<unsigned char>(random());
        break;
    default: {   // cut a slice out of the middle
        const std::size_t from = at(bytes.size()), length = 1 + at(4096);
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + length)));
        break;
    }
    }
    return bytes;
}

class StartupFuzz : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(15);
    }
    void TearDown() override { std::remove(scratch_file().c_str()); }
};

} // namespace

TEST_F(StartupFuzz, kept_regression_inputs_are_handled)
{
    DIR *dir = opendir(SOURCE_DIR "/tests/fuzz/regressions");
    ASSERT_NE(dir, nullptr);
    int kept = 0;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".dat") != 0)
            continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(start_up_with(read_bytes(SOURCE_DIR "/tests/fuzz/regressions/" + name)), "");
        kept++;
    }
    closedir(dir);
    if (kept == 0)
        GTEST_SKIP() << "no regression input kept yet in tests/fuzz/regressions";
}

// Packed by the library's own tool: plain, object by object (with the tool's info object after
// the game's) and as a whole; and with the pictures at 24 bits, as older builds stored them.
TEST_F(StartupFuzz, files_repacked_by_the_librarys_tool_load)
{
    for (const char *name : {"c0", "c1", "c2", "24bit"}) {
        SCOPED_TRACE(name);
        const Bytes repacked = read_bytes(std::string(BUILD_DIR "/tests/zumbla-") + name + ".dat");
        ASSERT_EQ(check_datafile(repacked), "");
        EXPECT_EQ(start_up_with(repacked), "");
    }
}

TEST_F(StartupFuzz, thousands_of_damaged_files_are_refused_or_load_cleanly)
{
    const Bytes good = read_bytes(BUILD_DIR "/zumbla.dat");
    ASSERT_EQ(start_up_with(good), "");
    const int cases = std::getenv("FUZZ_CASES") ? std::atoi(std::getenv("FUZZ_CASES")) : 3000;
    std::mt19937 random(test_seed("damaged files", 4242));
    int accepted = 0;
    for (int n = 0; n < cases; n++) {
        const std::uint32_t seed = random();
        std::mt19937 case_random(seed);
        const Bytes bytes = mutate(good, case_random);
        const std::string verdict = start_up_with(bytes);
        if (!verdict.empty()) {
            write_bytes("fuzz-failure-" + std::to_string(seed) + ".dat", bytes);
            ADD_FAILURE() << "case " << n << " (seed " << seed << "): " << verdict
                          << "; input kept as fuzz-failure-" << seed << ".dat";
        }
        accepted += check_datafile(bytes).empty();
    }
    std::printf("fuzz: %d cases, %d accepted and loaded, %d refused\n", cases, accepted, cases - accepted);
}

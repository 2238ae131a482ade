// fuzz_startup_test.cpp -- the start-up path over thousands of damaged copies of zumbla.dat.
// Each copy is either refused by the datafile walk with a message, or accepted and then loaded
// by the library with every object of the kind the game expects; nothing may crash, hang or
// trip a sanitizer. The mutations are seeded, so a failure names a case that can be replayed.
// Inputs that ever broke the library, kept in fuzz/regressions, are refused by the game's check.
#include <gtest/gtest.h>
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <random>
#include <unistd.h>
#include <vector>

#include "datafile_bytes.h"
#include "datafile/datafile.h"
#include "datafile/gf1.h"
#include "test_seed.h"

namespace {

std::string scratch_file()
{
    return "/tmp/brikovane-test-fuzz-" + std::to_string(getpid()) + ".dat";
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

// The files kept in one folder of fuzz/regressions, by name.
std::vector<std::string> kept_inputs(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir((SOURCE_DIR "/tests/fuzz/regressions/" + folder).c_str())) {
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// The fuzzers' zumbla.dat files hold pictures a twentieth of the game's size each way. This
// makes the pictures of a plain file (neither packed whole nor by object) the game's size, of
// the same depth, so that the game's own check meets the fault the file was kept for rather than
// a picture too small. False when the file is not plain enough to be rebuilt.
bool at_game_size(const Bytes &small, Bytes &full)
{
    if (small.size() < 12 || get32(small, 0) != kind("slh.") || get32(small, 4) != kind("ALL."))
        return false;
    full.assign(small.begin(), small.begin() + 12);
    std::size_t at = 12;
    for (std::uint32_t n = 0; n < get32(small, 8); n++) {
        while (small.size() - at >= 12 && get32(small, at) == kind("prop")) {
            const std::uint32_t length = get32(small, at + 8);
            if (length > small.size() - at - 12)
                return false;
            full.insert(full.end(), small.begin() + at, small.begin() + at + 12 + length);
            at += 12 + length;
        }
        if (small.size() - at < 12)
            return false;
        const std::uint32_t id = get32(small, at), stored = get32(small, at + 4), unpacked = get32(small, at + 8);
        if (stored != unpacked || stored > small.size() - at - 12)
            return false;
        Bytes data(small.begin() + at + 12, small.begin() + at + 12 + stored);
        at += 12 + stored;
        if (id == kind("BMP ") && n < static_cast<std::uint32_t>(RESOURCE_COUNT) && data.size() >= 6) {
            const int depth = static_cast<std::int16_t>(data[0] << 8 | data[1]);
            const int bytes_per_pixel = depth == 8 ? 1 : depth == 15 || depth == 16 ? 2 : depth == 24 ? 3 : 4;
            const Resource &want = RESOURCE_TABLE[n];
            const int w = std::max(want.w, 2), h = std::max(want.h, 2);
            data.resize(6);
            data[2] = static_cast<unsigned char>(w >> 8);
            data[3] = static_cast<unsigned char>(w);
            data[4] = static_cast<unsigned char>(h >> 8);
            data[5] = static_cast<unsigned char>(h);
            data.resize(6 + std::size_t(w) * h * bytes_per_pixel, 0x10);
        }
        put32(full, id);
        put32(full, static_cast<std::uint32_t>(data.size()));
        put32(full, static_cast<std::uint32_t>(data.size()));
        full.insert(full.end(), data.begin(), data.end());
    }
    full.insert(full.end(), small.begin() + static_cast<std::ptrdiff_t>(at), small.end());
    return true;
}

// The sounds with the ping-pong bit in the patches of a plain instrument set, objects stored
// unpacked.
int kept_ping_pong_sounds(const Bytes &set)
{
    int count = 0;
    std::size_t at = 12;
    for (std::uint32_t n = 0; set.size() >= 12 && n < get32(set, 8) && set.size() - at >= 12; n++) {
        while (set.size() - at >= 12 && get32(set, at) == kind("prop"))
            at += 12 + get32(set, at + 8);
        if (set.size() - at < 12)
            break;
        const std::uint32_t id = get32(set, at), stored = std::min<std::size_t>(get32(set, at + 4), set.size() - at - 12);
        const Bytes patch(set.begin() + at + 12, set.begin() + at + 12 + stored);
        at += 12 + stored;
        if (id != kind("PAT ") || patch.size() < GF1_FIRST_SOUND)
            continue;
        std::size_t sound = GF1_FIRST_SOUND;
        for (int k = 0; k < patch[GF1_LAYER_SOUNDS] && patch.size() - sound >= GF1_SOUND_HEADER; k++) {
            count += (patch[sound + GF1_SOUND_MODE] & GF1_MODE_PING_PONG) != 0;
            const std::uint32_t length = gf1_get(patch.data(), sound + GF1_SOUND_LENGTH);
            if (length > patch.size() - sound - GF1_SOUND_HEADER)
                break;
            sound += GF1_SOUND_HEADER + length;
        }
    }
    return count;
}

} // namespace

// Every zumbla.dat that ever hung or crashed the library, at the game's picture sizes, is refused
// by the game's own check for what it was kept for, never for a picture's size; but the tempo
// sandwiches, whose copies the game now writes at one tempo, load and play.
TEST_F(StartupFuzz, kept_datafiles_are_refused_by_the_games_check)
{
    const std::vector<std::string> names = kept_inputs("zumbla");
    if (names.empty())
        GTEST_SKIP() << "no datafile kept yet in tests/fuzz/regressions/zumbla";
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const Bytes kept = read_bytes(SOURCE_DIR "/tests/fuzz/regressions/zumbla/" + name);
        Bytes full;
        const std::string problem = check_datafile(at_game_size(kept, full) ? full : kept);
        if (name.rfind("tune-tempo-sandwich", 0) == 0)
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem, "");
        EXPECT_EQ(problem.find(" pixels"), std::string::npos) << problem;
        EXPECT_EQ(start_up_with(full.empty() ? kept : full), "");
    }
}

// Every instrument set that ever broke the synthesiser is refused by the game's own check, or
// copied without the patch that broke it, said in one line; but those that broke it only by
// their patches' long names, by a ping-pong loop or by a loop too short for the mixer are copied
// whole: the game's copy names every patch afresh, unrolls each ping-pong loop into a forward one
// and repeats a short loop until the mixer's step fits, and the copy passes the check.
TEST_F(StartupFuzz, kept_instrument_sets_are_refused_by_the_games_check)
{
    const std::vector<std::string> names = kept_inputs("patches");
    if (names.empty())
        GTEST_SKIP() << "no instrument set kept yet in tests/fuzz/regressions/patches";
    InstrumentRules rules;
    rules.mixing_rate = 44100;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const Bytes kept = read_bytes(SOURCE_DIR "/tests/fuzz/regressions/patches/" + name);
        Bytes copy;
        std::string left_out;
        const std::string problem = copy_patch_set(kept.data(), kept.size(), rules, copy, left_out);
        if (problem.empty()) {
            EXPECT_EQ(check_patch_set(copy.data(), copy.size()), "");
        }
        if (name.rfind("patch-name-", 0) == 0) {
            EXPECT_EQ(problem + left_out, "");
            EXPECT_EQ(std::string(copy.begin(), copy.end()).find(std::string(600, 'w')), std::string::npos);   // the long name
        } else if (name.rfind("pingpong-", 0) == 0) {
            EXPECT_EQ(problem + left_out, "");
            EXPECT_EQ(kept_ping_pong_sounds(copy), 0);
            EXPECT_GT(kept_ping_pong_sounds(kept), 0);
        } else if (name.rfind("loop-", 0) == 0) {
            EXPECT_EQ(problem + left_out, "");
        } else {
            EXPECT_NE(problem + left_out, "");
            EXPECT_EQ((problem + left_out).find('\n'), std::string::npos);
        }
    }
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

// memory_limit_test.cpp -- the real game under address-space limits (ulimit -v) from far too low
// to plenty, with the built files and with a file whose pictures are larger than the game
// shows: at every limit it plays (at most saying in one line that it plays without music or
// sound), or says in one line why it cannot start, with status 1. Never an abort, a crash or a
// second line.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "datafile_bytes.h"
#include "e2e.h"

namespace {

// The built file with its pointer and game-over picture stored again as 8-bit pictures of `side` by `side`
// pixels, as a player's drawing program might leave them.
Bytes with_large_pictures(int side)
{
    std::vector<Object> objects;
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    Object large{kind("BMP "), {}};
    put16(large.data, 8);
    put16(large.data, static_cast<std::uint32_t>(side));
    put16(large.data, static_cast<std::uint32_t>(side));
    large.data.resize(large.data.size() + std::size_t(side) * std::size_t(side), 0x2c);
    // Object by object: the built file's, with the two pictures in their place.
    std::size_t at = 12;
    for (int n = 0; n < RESOURCE_COUNT; n++) {
        auto get32 = [&](std::size_t p) {
            return std::uint32_t(built[p]) << 24 | std::uint32_t(built[p + 1]) << 16 | std::uint32_t(built[p + 2]) << 8 |
                   built[p + 3];
        };
        while (get32(at) == kind("prop"))
            at += 12 + get32(at + 8);
        const std::uint32_t id = get32(at), size = get32(at + 4);
        if (n == MOUSE_BMP || n == GAMEOVER_BMP)
            objects.push_back(large);
        else
            objects.push_back({id, Bytes(built.begin() + std::ptrdiff_t(at + 12),
                                         built.begin() + std::ptrdiff_t(at + 12 + size))});
        at += 12 + size;
    }
    return datafile_bytes(objects);
}

}

TEST(memory_limit, the_game_plays_or_says_why_not_in_one_line_at_any_limit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space: a limit on it is the "
                    "normal build's to test";
#endif
    const struct { const char *what; Bytes file; } FILES[] = {
        {"the built files", read_bytes(BUILD_DIR "/zumbla.dat")},
        {"a 4000 by 4000 pointer and game-over picture", with_large_pictures(4000)},
    };
    // KiB of address space, as ulimit -v takes them: every MB where the game goes from refusing
    // to playing, where the last of its steps are the ones that run short, then a few plenty.
    std::vector<rlim_t> LIMITS;
    for (rlim_t limit = 20000; limit <= 60000; limit += 1000)
        LIMITS.push_back(limit);
    LIMITS.insert(LIMITS.end(), {80000, 100000, 140000, 180000, 250000, 400000});
    for (const auto &file : FILES) {
        for (const Sound sound : {Sound::TO_FILE, Sound::NO_DEVICE}) {
            for (const rlim_t limit : LIMITS) {
                SCOPED_TRACE(testing::Message() << file.what << (sound == Sound::NO_DEVICE ? ", no sound device" : "")
                                                << ", ulimit -v " << limit);
                const std::string dir = make_temp_dir("memory");
                write_bytes(dir + "/zumbla.dat", file.file);
                copy_file(BUILD_DIR "/patches.dat", dir + "/patches.dat", 0644);
                copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
                Launch how;
                how.wait_for_window = false;
                how.sound = sound;
                how.before_start = [limit] {
                    const struct rlimit bound = {limit * 1024, limit * 1024};
                    setrlimit(RLIMIT_AS, &bound);
                };
                Game game = start_game(dir, how);
                // The title screen, known by the pointer that it moves to the window's middle once
                // the title is drawn: a large pointer covers much of the title picture. A game that
                // refuses after its window opened ends meanwhile.
                bool title = false;
                if (find_window(game))
                    wait_until([&] {
                        int x, y;
                        x_pointer(game, x, y);
                        title = x == 320 && y == 240;
                        return title || !is_running(game);
                    }, 30);
                if (title)
                    press_close_button(game);
                const Ending result = wait_for_end(game, 30);
                finish_game(game);
                remove_temp_dir(dir);
                ASSERT_TRUE(result.ended) << "still running";
                EXPECT_LE(count_lines(result.err), 1) << result.err;
                if (!result.exited) {
                    ADD_FAILURE() << "killed by signal " << result.status << "; stderr: " << result.err;
                } else if (title) {
                    EXPECT_EQ(result.status, 0) << result.err;
                    EXPECT_TRUE(result.err.empty() || result.err.rfind("brikovane: no music (", 0) == 0 ||
                                result.err.rfind("brikovane: no sound device (", 0) == 0)
                        << result.err;
                } else {
                    EXPECT_EQ(result.status, 1) << result.err;
                    EXPECT_EQ(result.err.rfind("brikovane: ", 0), 0u) << result.err;
                }
            }
        }
    }
}

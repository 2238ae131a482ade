// startup_test.cpp -- the built program refuses a missing or broken zumbla.dat and a missing
// display with one clear line and status 1, and never dies of a signal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "datafile_bytes.h"
#include "run_program.h"

TEST(startup, refuses_what_it_cannot_run_with)
{
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    ASSERT_FALSE(built.empty());
    Bytes truncated(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(built.size() / 2));
    Bytes short_count = built;
    short_count[11] = 24;   // the object count, big-endian, in bytes 8 to 11
    auto objects = valid_objects();
    objects[MUSIC_GAMEOVER] = bitmap_object(20, 20);
    const Bytes wrong_kind = datafile_bytes(objects);

    // In place of the file: a folder, a FIFO that no one writes to (reading it would wait for
    // ever), a link to the endless /dev/zero, a file larger than the game takes.
    enum Other { NONE, FOLDER, FIFO, ZERO_LINK, HUGE_FILE };
    const std::string not_regular = "brikovane: zumbla.dat: cannot be read (not a regular file)\n";
    struct Case { const char *what; const Bytes *file; Other other; bool display; std::string message; };
    const Case cases[] = {
        {"missing", nullptr, NONE, true, "brikovane: zumbla.dat: cannot be read (No such file or directory)\n"},
        {"a folder", nullptr, FOLDER, true, not_regular},
        {"a FIFO", nullptr, FIFO, true, not_regular},
        {"a link to /dev/zero", nullptr, ZERO_LINK, true, not_regular},
        {"over 64 MiB", nullptr, HUGE_FILE, true, "brikovane: zumbla.dat: cannot be read (larger than 64 MiB)\n"},
        {"truncated", &truncated, NONE, true, "is cut short: the file is truncated\n"},
        {"24 objects", &short_count, NONE, true,
         "brikovane: zumbla.dat: object 24 (NEXT_L) is missing: the file holds 24 objects\n"},
        {"a wrong kind", &wrong_kind, NONE, true,
         "brikovane: zumbla.dat: object 13 (MUSIC_GAMEOVER) should be MIDI music, found a bitmap\n"},
        {"no display", &built, NONE, false, "brikovane: cannot open the X display (DISPLAY is not set)\n"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        const std::string dir = make_temp_dir();
        const std::string path = dir + "/zumbla.dat";
        if (t.file)
            write_bytes(path, *t.file);
        int made = 0;
        if (t.other == FOLDER)
            made = mkdir(path.c_str(), 0755);
        if (t.other == FIFO)
            made = mkfifo(path.c_str(), 0644);
        if (t.other == ZERO_LINK)
            made = symlink("/dev/zero", path.c_str());
        if (t.other == HUGE_FILE) {   // sparse: takes no room on the disk
            write_bytes(path, built);
            made = truncate(path.c_str(), 65 << 20);
        }
        ASSERT_EQ(made, 0);
        std::vector<std::string> env = game_environment(dir);
        if (!t.display)
            env.pop_back();
        const ProgramResult result = run_program(dir, env);
        EXPECT_TRUE(result.exited) << "killed by signal " << result.status;
        EXPECT_EQ(result.status, 1);
        // One line, and it is the message.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(t.message), std::string::npos) << result.err;
        remove_dir(dir);
    }
}

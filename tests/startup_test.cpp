// startup_test.cpp -- the built program refuses a missing or broken zumbla.dat and a missing
// display with one clear line and status 1, and never dies of a signal.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

    struct Case { const char *what; const Bytes *file; bool directory; bool display; std::string message; };
    const Case cases[] = {
        {"missing", nullptr, false, true, "brikovane: zumbla.dat: cannot be read (No such file or directory)\n"},
        {"a folder", nullptr, true, true, "brikovane: zumbla.dat: cannot be read (Is a directory)\n"},
        {"truncated", &truncated, false, true, "is cut short: the file is truncated\n"},
        {"24 objects", &short_count, false, true,
         "brikovane: zumbla.dat: object 24 (NEXT_L) is missing: the file holds 24 objects\n"},
        {"a wrong kind", &wrong_kind, false, true,
         "brikovane: zumbla.dat: object 13 (MUSIC_GAMEOVER) should be MIDI music, found a bitmap\n"},
        {"no display", &built, false, false, "brikovane: cannot open the X display (DISPLAY is not set)\n"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        const std::string dir = make_temp_dir();
        if (t.file)
            write_bytes(dir + "/zumbla.dat", *t.file);
        if (t.directory)
            mkdir((dir + "/zumbla.dat").c_str(), 0755);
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

// accepted_files_test.cpp -- the real game over files that once hung or crashed it with music on:
// each is either refused with one line naming the file and its fault, or plays (the title shows
// and the close button ends the game with status 0). The instruments are found where the
// library's synthesiser looks, and a broken set there costs the music only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "datafile_bytes.h"
#include "datafile/gf1.h"
#include "e2e.h"

namespace {

// A plain datafile's objects as the dat tool stores them: each one's properties, then its kind,
// sizes and contents. Enough to change an object of the built files.
struct Stored { std::size_t start, end; std::string name; };

std::vector<Stored> stored_objects(const Bytes &file)
{
    std::vector<Stored> objects;
    std::size_t at = 12;
    for (std::uint32_t n = 0; n < get32(file, 8); n++) {
        Stored o{at, 0, ""};
        while (get32(file, at) == kind("prop")) {
            const std::uint32_t length = get32(file, at + 8);
            if (get32(file, at + 4) == kind("NAME"))
                o.name.assign(file.begin() + std::ptrdiff_t(at + 12), file.begin() + std::ptrdiff_t(at + 12 + length));
            at += 12 + length;
        }
        at += 12 + get32(file, at + 4);
        o.end = at;
        objects.push_back(o);
    }
    return objects;
}

// The file with object `n` stored again as `object`, its name and all.
Bytes with_object(const Bytes &file, std::size_t n, const Object &object)
{
    const Stored o = stored_objects(file).at(n);
    Bytes one = datafile_bytes({object});
    Bytes out(file.begin(), file.begin() + std::ptrdiff_t(o.start));
    out.insert(out.end(), one.begin() + 12, one.end());
    out.insert(out.end(), file.begin() + std::ptrdiff_t(o.end), file.end());
    return out;
}

// The object of the built file named `name`, by number.
std::size_t object_named(const Bytes &file, const std::string &name)
{
    const auto objects = stored_objects(file);
    for (std::size_t n = 0; n < objects.size(); n++)
        if (objects[n].name == name)
            return n;
    ADD_FAILURE() << "no object named " << name;
    return 0;
}

Bytes contents_of(const Bytes &file, std::size_t n)
{
    const Stored o = stored_objects(file).at(n);
    std::size_t at = o.start;
    while (get32(file, at) == kind("prop"))
        at += 12 + get32(file, at + 8);
    return Bytes(file.begin() + std::ptrdiff_t(at + 12), file.begin() + std::ptrdiff_t(o.end));
}

// The file with `object` stored before object `n` (after the last one when `n` is the count),
// one object more in all.
Bytes with_inserted(const Bytes &file, std::size_t n, const Object &object)
{
    const std::vector<Stored> objects = stored_objects(file);
    const std::size_t start = n < objects.size() ? objects[n].start : file.size();
    Bytes one = datafile_bytes({object});
    Bytes out(file.begin(), file.begin() + std::ptrdiff_t(start));
    out.insert(out.end(), one.begin() + 12, one.end());
    out.insert(out.end(), file.begin() + std::ptrdiff_t(start), file.end());
    const std::uint32_t count = get32(file, 8) + 1;
    for (int k = 0; k < 4; k++)
        out[8 + k] = static_cast<unsigned char>(count >> (24 - 8 * k));
    return out;
}

// The game in `dir` shows its title, its title music reaches the sound file, and the close
// button ends it with status 0, with nothing said.
void plays_its_title_music_without_a_word(const std::string &dir)
{
    Game game = start_game(dir);
    EXPECT_TRUE(wait_until([&] { return shows_title(game); }, 30)) << "no title";
    const bool heard = wait_until([&] {
        const Wav wav = read_wav(game.home + "/out.wav");
        return std::any_of(wav.samples.begin(), wav.samples.end(), [](std::int16_t s) { return std::abs(int(s)) > 1000; });
    }, 30);
    EXPECT_TRUE(heard) << "no title music; stderr: " << stderr_of(game);
    press_close_button(game);
    const Ending result = wait_for_end(game, 20);
    finish_game(game);
    EXPECT_TRUE(result.exited && result.status == 0) << result.status;
    EXPECT_EQ(result.err, "");
}

// The title screen, known by the pointer, which the game moves to the window's middle once it
// has drawn the title picture: the picture itself may be the one the game read while its file
// was being rewritten, the old pixels with a stretch of the new ones.
bool on_title_screen(const Game &game)
{
    int x, y;
    x_pointer(game, x, y);
    return x == 320 && y == 240;
}

// A game whose files were swapped or changed while it started: either it shows its title screen
// and ends with status 0 on the close button, at most saying in one line (beginning `no_music`)
// that it plays without music, or it refuses zumbla.dat in one line with status 1. True when
// it played.
bool expect_plays_or_refuses(Game &game, const std::string &no_music)
{
    const bool title = find_window(game) && wait_until([&] { return on_title_screen(game); }, 30);
    if (title)
        press_close_button(game);
    const Ending result = wait_for_end(game, 20);
    finish_game(game);
    EXPECT_TRUE(result.ended && result.exited) << "still running or killed by signal " << result.status;
    if (title) {
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.err.empty() || result.err.find(no_music) == 0) << result.err;
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind("brikovane: zumbla.dat: ", 0), 0u) << result.err;
    }
    EXPECT_LE(count_lines(result.err), 1) << result.err;
    return title;
}

// Starts the game copied into `dir` beside the files (the library looks for instruments in the
// program's folder), waits for the title and presses the close button.
Ending play_until_closed(const std::string &dir, const Launch &how = Launch())
{
    copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
    Game game = start_game(dir, how);
    const bool title = wait_until([&] { return shows_title(game); }, 30);
    EXPECT_TRUE(title) << "no title";
    if (title)
        press_close_button(game);
    const Ending result = wait_for_end(game, 20);
    EXPECT_TRUE(result.ended) << "the close button was not answered";
    finish_game(game);
    return result;
}

}

TEST(accepted_files, a_datafile_the_library_cannot_play_is_refused_in_one_line)
{
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    ASSERT_FALSE(built.empty());
    Bytes palette = contents_of(built, GAME_PAL);
    palette[4 * 7 + 1] = 255;
    Bytes silence = contents_of(built, SND_LAND);
    silence.resize(8);
    std::fill(silence.begin() + 4, silence.end(), 0);
    const struct { const char *what; Bytes file; std::string message; } CASES[] = {
        {"a title tune that the player sees as 0 ticks",
         with_object(built, MUSIC_TITLE, {kind("MIDI"), tune_with_track({0x00, 0xff, 0x2f, 0x00, 0x60, 0xff, 0x2f, 0x00})}),
         "object 8 (MUSIC_TITLE): track 0 has an end-of-track event that is not ff 2f 00 at the track's end"},
        {"note 0 bent down",
         with_object(built, MUSIC_TITLE, {kind("MIDI"), tune_with_track({0x00, 0xe0, 0x00, 0x00, 0x00, 0x90, 0x00, 0x40,
                                                                         0x60, 0x80, 0x00, 0x40, 0x00, 0xff, 0x2f, 0x00})}),
         "object 8 (MUSIC_TITLE): track 0 plays note 0, below the synthesiser's lowest, 2"},
        // A tune of more events than the game writes.
        {"200000 notes at one instant",
         with_object(built, MUSIC_TITLE, {kind("MIDI"), tune_with_track(notes_at_once(200000))}),
         "object 8 (MUSIC_TITLE): track 0 has more than 65536 events"},
        {"a palette component of 255", with_object(built, GAME_PAL, {kind("PAL "), palette}),
         "object 14 (GAME_PAL): colour 7 has a component of 255, above 63"},
        {"a landing sound of length 0", with_object(built, SND_LAND, {kind("SAMP"), silence}),
         "object 2 (SND_LAND) is a sample of no sound (length 0)"},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        const std::string dir = make_temp_dir("refused");
        write_bytes(dir + "/zumbla.dat", t.file);
        copy_file(BUILD_DIR "/patches.dat", dir + "/patches.dat", 0644);
        copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
        // Refused before any window opens: no display is needed, and a game that took the file
        // and hung could not hold the test up.
        const Ending result = run_without_display(dir);
        EXPECT_TRUE(result.ended && result.exited) << "still running or killed by signal " << result.status;
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "brikovane: zumbla.dat: " + t.message + "\n");
        remove_temp_dir(dir);
    }
}

// Title tunes whose tempo tricks once had the library's music player meet thousands of events
// in one call on its timer thread, whose lock allegro_exit waits for: a fast tempo then the
// slowest a tick later, the reverse (65,000 events in under a millisecond, which the game's copy
// spreads 512 to a call of 25 ms, again at every loop), and a tempo of 0. The game plays each,
// and Exit and SIGTERM end it on the title with status 0 (within a second on an idle machine:
// the time is printed; the 20 s here only guard against a hang).
TEST(accepted_files, hostile_tunes_play_and_exit_and_sigterm_end_the_game)
{
    auto sandwich = [](unsigned first, unsigned then, int notes) {
        Bytes events{0x00, 0xff, 0x51, 0x03, static_cast<unsigned char>(first >> 16),
                     static_cast<unsigned char>(first >> 8), static_cast<unsigned char>(first),
                     0x01, 0xff, 0x51, 0x03, static_cast<unsigned char>(then >> 16),
                     static_cast<unsigned char>(then >> 8), static_cast<unsigned char>(then)};
        for (int k = 0; k < notes; k++)
            events.insert(events.end(), {0x01, static_cast<unsigned char>(k % 2 ? 0x80 : 0x90), 0x3c, 0x40});
        events.insert(events.end(), {0x60, 0xff, 0x2f, 0x00});
        return tune_with_track(events);
    };
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    const struct { const char *what; Bytes tune; } TUNES[] = {
        {"fast then slow", sandwich(1000, 0xffffff, 65000)},
        {"slow then fast", sandwich(0xffffff, 1000, 65000)},
        {"a tempo of 0", sandwich(0, 0, 65000)},
    };
    for (const auto &t : TUNES) {
        for (const bool by_signal : {false, true}) {
            SCOPED_TRACE(std::string(t.what) + (by_signal ? ", SIGTERM" : ", Exit"));
            const std::string dir = make_temp_dir("hostile");
            write_bytes(dir + "/zumbla.dat", with_object(built, MUSIC_TITLE, {kind("MIDI"), t.tune, "MUSIC_TITLE"}));
            copy_file(BUILD_DIR "/patches.dat", dir + "/patches.dat", 0644);
            copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
            Game game = start_game(dir);
            // The title shows once its tune plays.
            ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 30)) << "no title; " << stderr_of(game);
            const auto asked = std::chrono::steady_clock::now();
            if (by_signal)
                kill(game.pid, SIGTERM);
            else
                click_until(game, mid_x(EXIT_ZONE), mid_y(EXIT_ZONE), [&] { return !is_running(game); });
            const Ending result = wait_for_end(game, 20);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
            std::printf("%s, %s: ended %.3f s after it was asked\n", t.what, by_signal ? "SIGTERM" : "Exit", seconds);
            finish_game(game);
            EXPECT_TRUE(result.exited && result.status == 0) << result.status;
            EXPECT_EQ(result.err, "");
            remove_temp_dir(dir);
        }
    }
}

TEST(accepted_files, tunes_at_the_edges_of_what_is_taken_play)
{
    const Bytes built = read_bytes(BUILD_DIR "/zumbla.dat");
    // Note 2 under the deepest bend (two semitones down) sounds as note 0, the synthesiser's
    // lowest; a drum on key 0 plays at one pitch.
    const Bytes deepest = tune_with_track({0x00, 0xe0, 0x00, 0x00, 0x00, 0x90, 0x02, 0x40, 0x00, 0x99, 0x00, 0x40,
                                           0x60, 0x80, 0x02, 0x40, 0x00, 0x89, 0x00, 0x40, 0x00, 0xff, 0x2f, 0x00});
    const std::string dir = make_temp_dir("edges");
    write_bytes(dir + "/zumbla.dat", with_object(built, MUSIC_TITLE, {kind("MIDI"), deepest, "MUSIC_TITLE"}));
    copy_file(BUILD_DIR "/patches.dat", dir + "/patches.dat", 0644);
    const Ending result = play_until_closed(dir);
    EXPECT_TRUE(result.exited && result.status == 0) << result.status;
    EXPECT_EQ(result.err, "");
    remove_temp_dir(dir);
}

// Where the synthesiser would look (its own order: the program's folder, then $ALLEGRO, then
// $ULTRADIR; in each, patches.dat before a text index default.cfg), a broken instrument set
// costs the music, named in one line; the game plays on.
TEST(accepted_files, broken_instruments_where_the_synthesiser_looks_cost_the_music)
{
    const Bytes built = read_bytes(BUILD_DIR "/patches.dat");
    ASSERT_FALSE(built.empty());
    const std::size_t index = object_named(built, "default_cfg");
    const Bytes drums_past_the_table =
        with_object(built, index, {kind("DATA"), Bytes{'2', '5', '7', ' ', 'b', 'e', 'g', 'i', 'n', '_', 'm', 'u', 'l',
                                                       't', 'i', 'p', 'a', 't', 'c', 'h', '\n', '3', '5', ' ', 'p', '\n'},
                                   "default_cfg"});
    const Bytes damaged(built.begin(), built.begin() + std::ptrdiff_t(built.size() / 3));
    const std::string one_line_index = "1 piano.pat\n";

    enum Where { BESIDE, ULTRADIR };
    const struct { const char *what; const Bytes *patches; Where where; bool text_index; std::string reason; } CASES[] = {
        {"drums put past the table", &drums_past_the_table, BESIDE, false,
         "patches.dat: object " + std::to_string(index) + ": index line 2 puts drum key 35 at entry 291; "
         "the synthesiser has entries 0 to 255"},
        // The library takes patches.dat before default.cfg in the same folder.
        {"a damaged patches.dat beside a one-line default.cfg", &damaged, BESIDE, true,
         "patches.dat: object "},
        // The index is taken; the patch file it names is missing.
        {"a one-line default.cfg alone", nullptr, BESIDE, true,
         "/piano.pat cannot be read (No such file or directory)"},
        {"a damaged patches.dat in $ULTRADIR", &damaged, ULTRADIR, false, "patches.dat: object "},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        const std::string dir = make_temp_dir("instruments");
        copy_file(BUILD_DIR "/zumbla.dat", dir + "/zumbla.dat", 0644);
        Launch how;
        std::string folder = dir;
        if (t.where == ULTRADIR) {
            folder = dir + "/ultra";
            mkdir(folder.c_str(), 0755);
            how.env.push_back("ULTRADIR=" + folder);
        }
        if (t.patches)
            write_bytes(folder + "/patches.dat", *t.patches);
        if (t.text_index)
            write_bytes(folder + "/default.cfg", Bytes(one_line_index.begin(), one_line_index.end()));
        const Ending result = play_until_closed(dir, how);
        EXPECT_TRUE(result.exited && result.status == 0) << result.status;
        EXPECT_EQ(count_lines(result.err), 1) << result.err;
        EXPECT_EQ(result.err.rfind("brikovane: no music (" + folder + "/", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(t.reason), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("); playing without music\n"), std::string::npos) << result.err;
        remove_temp_dir(dir);
    }
}

// A set a player made with pat2dat from stock patches, whose looped sounds loop ping-pong: the
// game's copy holds those loops unrolled, so the title music plays, without a word.
TEST(accepted_files, a_pat2dat_set_with_ping_pong_loops_plays_its_music)
{
    Bytes patches = read_bytes(BUILD_DIR "/patches.dat");
    const std::vector<Stored> objects = stored_objects(patches);
    int turned = 0;
    for (std::size_t n = 0; n < objects.size(); n++) {
        if (objects[n].name == "default_cfg")
            continue;
        // Each sound of the GF1 patch: its header, then its data.
        Bytes patch = contents_of(patches, n);
        std::size_t at = GF1_FIRST_SOUND;
        for (int k = 0; k < patch[GF1_LAYER_SOUNDS]; k++) {
            unsigned char &mode = patch[at + GF1_SOUND_MODE];
            const bool sixteen = mode & GF1_MODE_16_BIT;
            if ((mode & GF1_MODE_LOOPED) && (!sixteen || (gf1_get(patch.data(), at + GF1_SOUND_LOOP_START) % 2 == 0 &&
                                                          gf1_get(patch.data(), at + GF1_SOUND_LOOP_END) % 2 == 0))) {
                mode |= GF1_MODE_PING_PONG;
                turned++;
            }
            at += GF1_SOUND_HEADER + gf1_get(patch.data(), at + GF1_SOUND_LENGTH);
        }
        patches = with_object(patches, n, {kind("PAT "), patch, objects[n].name});
    }
    ASSERT_GT(turned, 0);

    const std::string dir = make_temp_dir("ping-pong");
    copy_file(BUILD_DIR "/zumbla.dat", dir + "/zumbla.dat", 0644);
    write_bytes(dir + "/patches.dat", patches);
    copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
    plays_its_title_music_without_a_word(dir);
    remove_temp_dir(dir);
}

// The instruments as pat2dat's input beside the game: a text index, default.cfg, naming the
// patch files below its folder. The game reads each once and plays its title music from its
// copy, without a word.
TEST(accepted_files, a_text_index_with_its_patch_files_plays_its_music)
{
    const Bytes built = read_bytes(BUILD_DIR "/patches.dat");
    const std::string dir = make_temp_dir("text-index");
    const std::vector<Stored> objects = stored_objects(built);
    std::string index;
    for (std::size_t n = 0; n < objects.size(); n++) {
        const Stored &o = objects[n];
        const Bytes contents = contents_of(built, n);
        if (o.name == "default_cfg") {
            index.assign(contents.begin(), contents.end());
            continue;
        }
        // Each patch under the path its index names, folders made on the way.
        for (std::size_t slash = o.name.find('/'); slash != std::string::npos; slash = o.name.find('/', slash + 1))
            mkdir((dir + "/" + o.name.substr(0, slash)).c_str(), 0755);
        write_bytes(dir + "/" + o.name, contents);
    }
    // The built set holds only the patches its tunes play; its index names them all, and a
    // patch file missing would cost the music. The lines of the patches it lacks are left out.
    std::string kept;
    std::size_t lines = 0;
    for (std::size_t at = 0, end; at < index.size(); at = end + 1) {
        end = std::min(index.find('\n', at), index.size());
        const std::string line = index.substr(at, end - at);
        const std::size_t space = line.find(' ');
        const std::string name = space == std::string::npos ? "" : line.substr(space + 1);
        const bool held = std::any_of(objects.begin(), objects.end(), [&](const Stored &o) { return o.name == name; });
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) ||
            name.find("begin_multipatch") == 0 || held) {
            kept += line + "\n";
            lines += held;
        }
    }
    ASSERT_GT(lines, 0u);
    write_bytes(dir + "/default.cfg", Bytes(kept.begin(), kept.end()));
    copy_file(BUILD_DIR "/zumbla.dat", dir + "/zumbla.dat", 0644);
    copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
    plays_its_title_music_without_a_word(dir);
    remove_temp_dir(dir);
}

// A refused file renamed over zumbla.dat or patches.dat at once after the start: the game read
// one file or the other whole, so it either refuses in one line or plays with the file it
// checked; it never loads what it did not check.
TEST(accepted_files, a_file_renamed_over_at_start_is_never_read_unchecked)
{
    const Bytes datafile = read_bytes(BUILD_DIR "/zumbla.dat");
    const Bytes patches = read_bytes(BUILD_DIR "/patches.dat");
    const Bytes broken_datafile(datafile.begin(), datafile.begin() + std::ptrdiff_t(datafile.size() / 2));
    const Bytes broken_patches = with_object(patches, object_named(patches, "default_cfg"),
                                             {kind("DATA"), Bytes{'3', '0', '0', ' ', 'b', 'e', 'g', 'i', 'n', '_', 'm', 'u',
                                                                  'l', 't', 'i', 'p', 'a', 't', 'c', 'h', '\n', '0', ' ',
                                                                  'p', '\n'}, "default_cfg"});
    for (int start = 0; start < 10; start++) {
        const bool datafile_swapped = start % 2 == 0;
        SCOPED_TRACE(testing::Message() << "start " << start << (datafile_swapped ? ", zumbla.dat" : ", patches.dat"));
        const std::string dir = make_temp_dir("renamed");
        write_bytes(dir + "/zumbla.dat", datafile);
        write_bytes(dir + "/patches.dat", patches);
        write_bytes(dir + "/broken.dat", datafile_swapped ? broken_datafile : broken_patches);
        copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
        Launch how;
        how.wait_for_window = false;
        Game game = start_game(dir, how);
        rename((dir + "/broken.dat").c_str(), (dir + (datafile_swapped ? "/zumbla.dat" : "/patches.dat")).c_str());
        expect_plays_or_refuses(game, "brikovane: no music (" + dir + "/patches.dat: object ");
        remove_temp_dir(dir);
    }
}

// Files whose names, extra objects or properties the library's own reader would have taken in
// ways of its own: the library loads only the game's copy now, so each of them plays, music
// included, without a word.
TEST(accepted_files, what_the_librarys_reader_would_misread_plays)
{
    const Bytes datafile = read_bytes(BUILD_DIR "/zumbla.dat");
    const Bytes patches = read_bytes(BUILD_DIR "/patches.dat");
    const std::size_t index = object_named(patches, "default_cfg");
    const std::size_t first_patch = index == 0 ? 1 : 0;
    Bytes flood;
    for (int k = 0; k < 300000; k++) {
        put32(flood, kind("prop"));
        put32(flood, kind("XXXX"));
        put32(flood, 0);
    }
    Bytes flooded = datafile;
    flooded.insert(flooded.begin() + 12, flood.begin(), flood.end());
    const std::string drums = "1000 begin_multipatch\n0 p\n";
    auto decoy = [&](const std::string &name) {
        return with_inserted(patches, index, {kind("DATA"), Bytes(drums.begin(), drums.end()), name});
    };
    const struct { const char *what; Bytes datafile, patches; } CASES[] = {
        {"a picture's name of 20000 bytes",
         with_object(datafile, BLOCK_O, {kind("BMP "), contents_of(datafile, BLOCK_O), std::string(20000, 'n')}), patches},
        {"an object of kind ff ff ff ff after the 25",
         with_inserted(datafile, RESOURCE_COUNT, {0xffffffffu, Bytes(16, 0), "x"}), patches},
        {"300000 empty properties", flooded, patches},
        {"an index decoy named default_cfg and 0x80", datafile, decoy("default_cfg\x80")},
        {"an index decoy with an overlong d", datafile, decoy("\xc1\xa4" "efault_cfg")},
        {"an index decoy cut by an overlong zero", datafile, decoy(std::string("DEFAULT_CFG\xc0\x80junk"))},
        {"a patch's name of 20000 bytes", datafile,
         with_object(patches, first_patch, {kind("PAT "), contents_of(patches, first_patch), std::string(20000, 'p')})},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(t.what);
        const std::string dir = make_temp_dir("misread");
        write_bytes(dir + "/zumbla.dat", t.datafile);
        write_bytes(dir + "/patches.dat", t.patches);
        const Ending result = play_until_closed(dir);
        EXPECT_TRUE(result.exited && result.status == 0) << result.status;
        EXPECT_EQ(result.err, "");
        remove_temp_dir(dir);
    }
}

// zumbla.dat or patches.dat truncated or rewritten in place at a moment of start-up, each
// moment caught as the game opens or closes the file: the game reads each file once, so it
// refuses what it read in one line, or plays with it; it never crashes or hangs, whatever the
// file holds later.
TEST(accepted_files, files_changed_in_place_at_start_change_nothing)
{
    const Bytes datafile = read_bytes(BUILD_DIR "/zumbla.dat");
    const Bytes patches = read_bytes(BUILD_DIR "/patches.dat");
    const struct { const char *file; std::uint32_t moment; bool truncate; } CASES[] = {
        {"zumbla.dat", IN_OPEN, true},  {"zumbla.dat", IN_OPEN, false},
        {"zumbla.dat", IN_CLOSE_NOWRITE, true}, {"zumbla.dat", IN_CLOSE_NOWRITE, false},
        {"patches.dat", IN_OPEN, true}, {"patches.dat", IN_OPEN, false},
        {"patches.dat", IN_CLOSE_NOWRITE, true}, {"patches.dat", IN_CLOSE_NOWRITE, false},
    };
    for (const auto &t : CASES) {
        SCOPED_TRACE(testing::Message() << t.file << (t.moment == IN_OPEN ? " at its opening" : " at its closing")
                                        << (t.truncate ? ", truncated" : ", rewritten"));
        const std::string dir = make_temp_dir("in-place");
        write_bytes(dir + "/zumbla.dat", datafile);
        write_bytes(dir + "/patches.dat", patches);
        copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
        const std::string path = dir + "/" + t.file;
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, path.c_str(), t.moment), 0);
        Launch how;
        how.wait_for_window = false;
        Game game = start_game(dir, how);
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 30000) == 1) {
            if (t.truncate) {
                EXPECT_EQ(truncate(path.c_str(), 100), 0);
            } else {   // the same size, every byte changed, through the same inode
                const int fd = open(path.c_str(), O_WRONLY);
                const Bytes noise(std::strcmp(t.file, "zumbla.dat") == 0 ? datafile.size() : patches.size(), 0xa5);
                EXPECT_EQ(pwrite(fd, noise.data(), noise.size(), 0), ssize_t(noise.size()));
                close(fd);
            }
        }
        close(watch);
        expect_plays_or_refuses(game, "brikovane: no music (" + dir + "/patches.dat: ");
        remove_temp_dir(dir);
    }
}

// A read that a write in place tore, as the race above leaves it when the game's read is held
// up and the writer passes it: the old bytes, a stretch of the writer's 0xa5 within the title
// picture's pixels, then the old bytes again. Every object is whole, so the game plays it,
// whatever its title picture shows.
TEST(accepted_files, a_read_torn_within_the_title_picture_plays)
{
    const Bytes datafile = read_bytes(BUILD_DIR "/zumbla.dat");
    Bytes title = contents_of(datafile, TITLE_BMP);
    ASSERT_GT(title.size(), 6u + 4096u + 65536u);
    std::fill(title.begin() + 6 + 4096, title.begin() + 6 + 4096 + 65536, 0xa5);
    const std::string dir = make_temp_dir("torn");
    write_bytes(dir + "/zumbla.dat", with_object(datafile, TITLE_BMP, {kind("BMP "), title, "TITLE_BMP"}));
    copy_file(BUILD_DIR "/patches.dat", dir + "/patches.dat", 0644);
    copy_file(BUILD_DIR "/brikovane", dir + "/brikovane", 0755);
    Launch how;
    how.wait_for_window = false;
    Game game = start_game(dir, how);
    EXPECT_TRUE(expect_plays_or_refuses(game, "brikovane: no music (" + dir + "/patches.dat: ")) << "refused";
    remove_temp_dir(dir);
}

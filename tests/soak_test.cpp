// soak_test.cpp -- hundreds of whole games in one process, played by a script.
// The script runs inside vsync, which every redraw of the well and every preview calls on the
// game's own thread: there it checks the well and sets the keys and pending ticks for what
// comes next, and it never waits for the retrace, so the games run as fast as they can.
// The fall timer is held: only the script puts ticks into tick_counter, so a seed replays.
// Sound and music run through the game's own start-up, into a sound device that discards it.
// Built with the sanitizers, the run also shows that the games leak nothing.
#include <gtest/gtest.h>
#include <allegro.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "board_cells.h"
#include "game_window.h"
#include "state/game_state.h"
#include "playfield/playfield.h"
#include "resources/resources.h"
#include "shell/game.h"
#include "shell/sound.h"

namespace {

DATAFILE *resources = nullptr;
std::int32_t board[CELLS];
std::mt19937 script;
bool playing = false;
int failures = 0;
long frames = 0;
// Frames into the current game, and the one from which Escape is held (-1: never).
long game_frames = 0;
long escape_from = -1;

void expect(bool holds, const char *what)
{
    if (!holds && failures++ < 10)
        ADD_FAILURE() << what << " (frame " << frames << ")";
}

// Every cell is free or a block, and the blocks are those the pieces brought in, less ten for
// each row removed, plus the four of a piece still falling.
void check_well()
{
    int blocks = 0;
    for (int k = 0; k < CELLS; k++) {
        expect(board[k] == FREE || is_block_code(board[k]), "a cell holds neither a block nor a free cell");
        blocks += board[k] != FREE;
    }
    const int surplus = blocks - (blocks_played - 10 * lines_completed);
    expect(surplus == 0 || surplus == 4, "the blocks in the well do not add up to the pieces and the rows removed");
    expect(score % 20 == 0 && score >= 20 * lines_completed, "the score does not match the rows removed");
}

// The next moves of the player: arrows and the space bar now and then, a burst of ticks,
// and Escape held from a set frame on in the games that end by it.
void script_step()
{
    const unsigned roll = script();
    key[KEY_RIGHT] = (roll & 7) == 1;
    key[KEY_LEFT] = (roll & 7) == 2;
    key[KEY_SPACE] = (roll >> 3 & 3) == 0;
    key[KEY_ESC] = escape_from >= 0 && game_frames >= escape_from;
    tick_counter.store(static_cast<std::int32_t>(roll >> 14 & 3));
}

int open_descriptors()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace

extern "C" {
// The real fall timer stays off: the script's ticks are the only ones.
int __wrap_install_int_ex(void (*)(void), long)
{
    return 0;
}

void __wrap_vsync(void)
{
    if (!playing)
        return;
    frames++;
    game_frames++;
    check_well();
    script_step();
}
}

TEST(soak, two_hundred_games_keep_the_well_and_counters_consistent)
{
    // The music is real: each game starts two tunes, and the synthesiser must not take a file
    // or memory for each of them.
    ASSERT_NE(midi_card, MIDI_NONE) << "no music synthesiser: is patches.dat built?";
    // A held click on Continue ends each game-over screen at once.
    mouse_x = 300;
    mouse_y = 390;
    mouse_b = 1;
    int games_over = 0, games_escaped = 0;
    int descriptors_before = 0;
    long resident_before = 0;
    for (int game = 0; game < 200 && failures == 0; game++) {
        if (game == 10) {
            descriptors_before = open_descriptors();
            resident_before = resident_kb();
        }
        script.seed(1000 + game);
        std::srand(static_cast<unsigned>(game));
        for (int k = 0; k < CELLS; k++)
            board[k] = FREE;
        // Every tenth game ends by Escape, held from a frame early enough that the well cannot
        // have filled; the others end with a full well.
        game_frames = 0;
        escape_from = game % 10 == 9 ? 20 + game % 37 : -1;
        key[KEY_ESC] = 0;
        playing = true;
        play_game(board, resources);
        playing = false;
        bool top_row_blocked = false;
        for (int c = 0; c < 10; c++)
            top_row_blocked |= board[cell(c, 0)] != FREE;
        (key[KEY_ESC] && !top_row_blocked ? games_escaped : games_over)++;
        check_well();
        int blocks = 0;
        for (int k = 0; k < CELLS; k++)
            blocks += board[k] != FREE;
        EXPECT_EQ(blocks, blocks_played - 10 * lines_completed) << "game " << game;
    }
    const int descriptors_after = open_descriptors();
    const long resident_after = resident_kb();
    std::printf("soak: %ld frames, %d games over, %d ended by Escape; descriptors %d -> %d, RSS %ld -> %ld kB\n",
                frames, games_over, games_escaped, descriptors_before, descriptors_after, resident_before,
                resident_after);
    EXPECT_EQ(games_over, 180);
    EXPECT_EQ(games_escaped, 20);
    EXPECT_EQ(descriptors_after, descriptors_before);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer holds freed memory back for a while, so only the plain build measures it.
    EXPECT_LT(resident_after - resident_before, 512) << "kB gained over 190 games";
#endif
    key[KEY_ESC] = 0;
    mouse_b = 0;
}

#if defined(__SANITIZE_ADDRESS__)
// Leaks of the library's own that happen once per run, whatever the game does: the synthesiser
// drops the handle of the instruments file it reads at start-up, the sound driver its message
// channel, and the ALSA driver (alleg-alsadigi.so, loaded without symbols) its poll descriptors
// each time it is removed, as start-up does once after learning that there is a device. A leak
// for every tune would still show in the descriptor count above.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:_pack_fdopen\nleak:snd_output_stdio_attach\nleak:alleg-alsadigi.so\n";
}
#endif

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Sound goes to a device that discards it (HOME's .asoundrc), and the synthesiser finds the
    // built patches.dat through $ALLEGRO, as it would beside the program.
    char home[] = "/tmp/brikovane-test-soak-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    if (std::FILE *rc = std::fopen((std::string(home) + "/.asoundrc").c_str(), "w")) {
        std::fputs("pcm.!default { type plug; slave { format S16_LE; pcm { type file; slave.pcm \"null\"; "
                   "file \"/dev/null\"; format \"raw\" } } }\n", rc);
        std::fclose(rc);
    }
    setenv("HOME", home, 1);
    setenv("ALLEGRO", BUILD_DIR, 1);
    resources = open_game_window("soak_tests");
    if (!resources)
        return 1;
    remove_sound();
    start_sound(0);
    const int status = RUN_ALL_TESTS();
    unload_datafile(resources);
    // HOME goes first: a leak found below ends the process there.
    std::remove((std::string(home) + "/.asoundrc").c_str());
    rmdir(home);
#if defined(__SANITIZE_ADDRESS__)
    // Checked while the library's sound modules are still loaded: the library frees some of
    // their memory only by unloading them, after which nothing is left to trace it to.
    __lsan_do_leak_check();
#endif
    allegro_exit();
    return status;
}

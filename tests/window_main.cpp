// window_main.cpp -- opens the real window once for all window tests and loads zumbla.dat.
#include <gtest/gtest.h>
#include <allegro.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "state/game_state.h"
#include "resources/resources.h"
#include "game_window.h"
#include "window.h"

DATAFILE *test_resources = nullptr;

static const char CODES[] = "OISZTLJ";   // each piece's letter
static const std::int32_t CODE_OF[] = {0, 18, 16, 9, 5, 23, 11};   // each block picture's object number

void board_from_rows(std::int32_t *board, const std::vector<const char *> &rows)
{
    for (int k = 0; k < CELLS; k++)
        board[k] = FREE;
    int r = 24 - static_cast<int>(rows.size());
    for (const char *row : rows) {
        for (int c = 0; c < 10 && row[c]; c++) {
            const char *at = std::strchr(CODES, row[c]);
            board[cell(c, r)] = at ? CODE_OF[at - CODES] : FREE;
        }
        r++;
    }
}

std::vector<std::string> rows_of(const std::int32_t *board)
{
    std::vector<std::string> rows;
    for (int r = 0; r < 24; r++) {
        std::string row;
        for (int c = 0; c < 10; c++) {
            const std::int32_t code = board[cell(c, r)];
            char ch = code == FREE ? '.' : '?';
            for (int k = 0; k < 7; k++)
                if (CODE_OF[k] == code)
                    ch = CODES[k];
            row += ch;
        }
        rows.push_back(row);
    }
    return rows;
}

bool shows_text(int x, int y, const char *text)
{
    const int w = text_length(font, text), h = text_height(font);
    BITMAP *want = create_bitmap(w, h);
    textprintf_ex(want, font, 0, 0, makecol(255, 0, 0), 0, "%s", text);
    bool same = true;
    for (int j = 0; j < h && same; j++)
        for (int i = 0; i < w && same; i++)
            same = getpixel(screen, x + i, y + j) == getpixel(want, i, j);
    destroy_bitmap(want);
    return same;
}

void release_keys()
{
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
}

// Frames drawn since the last landing. A piece that never lands would keep a test drawing
// until ctest's timeout: past this many frames the test fails at once, saying so, and the
// game's own close request unwinds it. Every test lands its pieces within a few hundred.
constexpr int FRAMES_WITHOUT_LANDING = 3000;
static int frames_since_landing = 0;

// A title or game-over screen left waiting for a click draws no frames: a test still running
// after this long has hung, and fails the same way. Only a guard against a hang: every test
// here ends within seconds.
constexpr auto HANG_LIMIT = std::chrono::seconds(120);
static std::atomic<std::chrono::steady_clock::rep> test_started{0};   // 0 between tests

namespace {
struct FreshStart : testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override
    {
        frames_since_landing = 0;
        close_requested = false;
        test_started = std::chrono::steady_clock::now().time_since_epoch().count();
    }
    void OnTestEnd(const testing::TestInfo &) override { test_started = 0; }
};

void watch_for_hangs()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto started = test_started.load();
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        if (started != 0 && now - std::chrono::steady_clock::duration(started) > HANG_LIMIT && !close_requested) {
            ADD_FAILURE() << "still running after " << HANG_LIMIT.count() << " s: hung";
            close_requested = true;
        }
    }
}
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshStart);
    std::thread(watch_for_hangs).detach();

    test_resources = open_game_window("window_tests");
    if (!test_resources)
        return 1;

    const int status = RUN_ALL_TESTS();
    unload_datafile(test_resources);
    allegro_exit();
    return status;
}

// The real vsync, play_sample and install_int_ex, counted: one vsync per redraw of the well
// or preview, one play_sample per landing, one install_int_ex per controller pass.
int vsync_calls = 0;
int play_sample_calls = 0;
SampleCall last_sample = {nullptr, 0, 0, 0, 0};
bool skip_retrace = false;
int timer_installs = 0;
long last_timer_speed = 0;
void (*last_timer_proc)() = nullptr;
bool hold_timer = false;
void (*vsync_hook)() = nullptr;
extern "C" {
void __real_vsync(void);
int __real_play_sample(const SAMPLE *sample, int vol, int pan, int freq, int loop);
int __real_install_int_ex(void (*proc)(void), long speed);

int __wrap_install_int_ex(void (*proc)(void), long speed)
{
    timer_installs++;
    last_timer_proc = proc;
    last_timer_speed = speed;
    return hold_timer ? 0 : __real_install_int_ex(proc, speed);
}

void __wrap_vsync(void)
{
    vsync_calls++;
    if (++frames_since_landing == FRAMES_WITHOUT_LANDING) {
        ADD_FAILURE() << "no piece landed in " << frames_since_landing << " frames";
        close_requested = true;
    }
    if (vsync_hook)
        vsync_hook();
    if (!skip_retrace)
        __real_vsync();
}

int __wrap_play_sample(const SAMPLE *sample, int vol, int pan, int freq, int loop)
{
    play_sample_calls++;
    frames_since_landing = 0;
    last_sample = {sample, vol, pan, freq, loop};
    return __real_play_sample(sample, vol, pan, freq, loop);
}
}

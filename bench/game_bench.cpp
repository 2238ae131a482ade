// game_bench.cpp -- how long the game's hot calls take on the real library, in a real window.
// Every redraw waits for the retrace; the "/no_retrace" variants skip that wait to show the
// work itself, the others show the pace a player gets.
#include <benchmark/benchmark.h>
#include <allegro.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "game_window.h"
#include "state/game_state.h"
#include "pieces/controller.h"
#include "pieces/piece_tables.h"
#include "playfield/playfield.h"
#include "resources/resources.h"

static DATAFILE *resources = nullptr;
static bool skip_retrace = false;

extern "C" {
void __real_vsync(void);
void __wrap_vsync(void)
{
    if (!skip_retrace)
        __real_vsync();
}
}

static void fill_board(std::int32_t *board, bool full)
{
    const std::int32_t codes[] = {BLOCK_O, BLOCK_T, BLOCK_Z, BLOCK_J, BLOCK_S, BLOCK_I, BLOCK_L};
    for (int k = 0; k < BOARD_CELLS; k++)
        board[k] = full ? codes[k % 7] : EMPTY_CELL;
}

static void BM_draw_board(benchmark::State &state)
{
    skip_retrace = state.range(1) == 0;
    std::int32_t board[BOARD_CELLS];
    fill_board(board, state.range(0) != 0);
    for (auto _ : state)
        draw_board(board, resources);
    state.SetLabel(std::string(state.range(0) ? "full well" : "empty well") +
                   (skip_retrace ? ", no retrace" : ", with retrace"));
}
BENCHMARK(BM_draw_board)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

static void BM_stamp(benchmark::State &state)
{
    std::int32_t board[BOARD_CELLS];
    fill_board(board, false);
    FallingPiece falling;
    skip_retrace = true;
    spawn_piece(board, resources, falling, PIECES[PIECE_T], 1);
    for (auto _ : state) {
        stamp(board, falling.erase, 3, 10, 1);
        stamp(board, falling.colour, 3, 10, 1);
        benchmark::ClobberMemory();
    }
    state.SetLabel("erase and colour stamp");
}
BENCHMARK(BM_stamp);

static void BM_clear_full_rows(benchmark::State &state)
{
    skip_retrace = true;
    const int full_rows = static_cast<int>(state.range(0));
    std::int32_t board[BOARD_CELLS];
    for (auto _ : state) {
        state.PauseTiming();
        fill_board(board, false);
        for (int r = BOARD_ROWS - full_rows; r < BOARD_ROWS; r++)
            for (int c = 0; c < BOARD_COLUMNS; c++)
                board[c * BOARD_ROWS + r] = 18;
        board[0 * BOARD_ROWS + 10] = 5;
        state.ResumeTiming();
        clear_full_rows(board, resources);
    }
    state.SetLabel(std::to_string(full_rows) + " full rows, no retrace");
}
BENCHMARK(BM_clear_full_rows)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

// One controller pass of a T piece sliding right and falling one row, without the retrace.
static void BM_controller_pass(benchmark::State &state)
{
    skip_retrace = true;
    std::int32_t board[BOARD_CELLS];
    fill_board(board, false);
    FallingPiece falling;
    spawn_piece(board, resources, falling, PIECES[PIECE_T], 0);
    key[KEY_RIGHT] = 1;
    for (auto _ : state) {
        if (falling.landed || falling.y > 15 || falling.x >= 7) {
            state.PauseTiming();
            fill_board(board, false);
            spawn_piece(board, resources, falling, PIECES[PIECE_T], 0);
            state.ResumeTiming();
        }
        tick_counter.store(1);
        run_pass(board, resources, falling);
    }
    key[KEY_RIGHT] = 0;
    state.SetLabel("slide and one tick, no retrace");
}
BENCHMARK(BM_controller_pass)->Unit(benchmark::kMicrosecond);

// The pace a player gets: controller passes with the real retrace wait, against the
// library's retrace counter over the same time.
static void BM_pass_pace(benchmark::State &state)
{
    skip_retrace = false;
    std::int32_t board[BOARD_CELLS];
    fill_board(board, false);
    FallingPiece falling;
    spawn_piece(board, resources, falling, PIECES[PIECE_O], 0);
    const int retraces_before = retrace_count;
    for (auto _ : state) {
        tick_counter.store(0);
        run_pass(board, resources, falling);
    }
    state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["retraces_per_s"] = benchmark::Counter(retrace_count - retraces_before, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_pass_pace)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

static std::atomic<int> timer_ticks{0};
static std::atomic<long long> first_tick_ns{0}, last_tick_ns{0};

static long long now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

static void count_tick()
{
    const long long t = now_ns();
    if (timer_ticks.fetch_add(1) == 0)
        first_tick_ns.store(t);
    last_tick_ns.store(t);
}

// The fall timer's real rate at each level's fall_speed: the time between its first and
// last tick over three seconds, so the figure is exact to well under 1%.
static void BM_fall_ticks(benchmark::State &state)
{
    const int speed = static_cast<int>(state.range(0));
    double rate = 0;
    for (auto _ : state) {
        timer_ticks.store(0);
        install_int_ex(count_tick, BPS_TO_TIMER(speed));
        rest(3000);
        remove_int(count_tick);
        const int ticks = timer_ticks.load();
        rate = (ticks - 1) / ((last_tick_ns.load() - first_tick_ns.load()) / 1e9);
    }
    state.counters["ticks_per_s"] = rate;
    state.counters["fall_speed"] = speed;
    state.counters["error_pct"] = 100.0 * (rate - speed) / speed;
}
BENCHMARK(BM_fall_ticks)->DenseRange(4, 8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    resources = open_game_window("game_bench");
    if (!resources)
        return 1;
    // The devices the game adds, so the library's own timers run as in a game.
    install_keyboard();
    install_mouse();
    set_mouse_sprite(static_cast<BITMAP *>(resources[MOUSE_BMP].dat));
    show_mouse(screen);
    fall_speed = 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// game.cpp -- one game: the counters reset, the side panel and its HUD, the level, the random
// pieces with their preview, and the end of the game by Escape or by a full well.
#include <allegro.h>

#include <cstdlib>

#include "state/game_state.h"
#include "hud/hud.h"
#include "pieces/controller.h"
#include "playfield/playfield.h"
#include "resources/resources.h"
#include "shell/game.h"
#include "shell/screens.h"
#include "shell/sound.h"

// Levels 2 to 5: reached from the speed before them once the completed rows pass a threshold.
struct LevelStep { std::int32_t from_speed, rows_more_than, to_speed; };
constexpr LevelStep LEVEL_STEPS[] = {
    // speed   rows >   new speed
    {  4,       10,     5 },
    {  5,       50,     6 },
    {  6,      110,     7 },
    {  7,      190,     8 },
};

std::int32_t next_fall_speed(std::int32_t speed, std::int32_t rows)
{
    for (const LevelStep &step : LEVEL_STEPS) {
        if (speed == step.from_speed && rows > step.rows_more_than)
            speed = step.to_speed;
    }
    return speed;
}

static void draw_side_panel(DATAFILE *resources)
{
    BITMAP *panel = create_bitmap(PANEL_W, WINDOW_H);
    if (!panel)
        return;
    blit(static_cast<BITMAP *>(resources[PANEL_LEFT].dat), panel, 0, 0, 0, 0, PANEL_TOP_W, PANEL_TOP_H);
    blit(static_cast<BITMAP *>(resources[PANEL_RIGHT].dat), panel, 0, 0, PANEL_TOP_W, 0, PANEL_TOP_W, PANEL_TOP_H);
    blit(static_cast<BITMAP *>(resources[PANEL_BOTTOM].dat), panel, 0, 0, 0, PANEL_TOP_H, PANEL_W, PANEL_BOTTOM_H);
    blit(panel, screen, 0, 0, PANEL_X, 0, PANEL_W, WINDOW_H);
    destroy_bitmap(panel);
}

void play_game(std::int32_t *board, DATAFILE *resources)
{
    score = 0;
    lines_completed = 0;
    blocks_played = 0;
    fall_speed = 4;
    // Ticks counted while no game ran would drop the first piece straight to the floor.
    tick_counter.store(0);

    // The pointer has no use during a game and would sit over the well; the title and
    // game-over screens show it again.
    show_mouse(nullptr);
    load_every_instrument();
    play_midi(static_cast<MIDI *>(resources[MUSIC_GAME].dat), TRUE);
    draw_side_panel(resources);
    print_score();
    print_level();
    print_blocks();
    print_lines();

    std::int32_t next_draw = std::rand();
    for (;;) {
        // Escape counts only when held as a piece comes up.
        if (key[KEY_ESC] || close_requested)
            return;

        const std::int32_t raised = next_fall_speed(fall_speed, lines_completed);
        if (raised != fall_speed) {
            fall_speed = raised;
            print_level();
        }

        const std::int32_t draw = next_draw;
        next_draw = std::rand();

        if (row_has_block(board, 0)) {
            game_over_screen(resources);
            return;
        }

        vsync();
        blit(static_cast<BITMAP *>(resources[PIECE_CHOICES[next_draw % 7].preview].dat), screen, 0, 0,
             PREVIEW_X, PREVIEW_Y, PREVIEW_SIZE, PREVIEW_SIZE);

        if (!PIECE_CHOICES[draw % 7].controller(board, resources)) {
            game_over_screen(resources);
            return;
        }
        clear_full_rows(board, resources);
    }
}

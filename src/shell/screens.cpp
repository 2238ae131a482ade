// screens.cpp -- the title and game-over pictures and their click zones.
// Both wait by polling the mouse; a zone fires while the left button is held inside it,
// so dragging into a zone with the button down works as well as a click.
#include <allegro.h>

#include "state/game_state.h"
#include "playfield/playfield.h"
#include "resources/resources.h"
#include "shell/game.h"
#include "shell/screens.h"
#include "shell/zones.h"

static bool clicked(const Zone &zone)
{
    return zone_clicked(zone, mouse_x, mouse_y, mouse_b);
}

void title_screen(std::int32_t *board, DATAFILE *resources)
{
    for (int k = 0; k < BOARD_CELLS; k++)
        board[k] = EMPTY_CELL;
    play_midi(static_cast<MIDI *>(resources[MUSIC_TITLE].dat), TRUE);
    blit(static_cast<BITMAP *>(resources[TITLE_BMP].dat), screen, 0, 0, 0, 0, WINDOW_W, WINDOW_H);
    position_mouse(SCREEN_W / 2, SCREEN_H / 2);
    show_mouse(screen);

    while (!close_requested) {
        if (clicked(PLAY_ZONE)) {
            clear_bitmap(screen);
            play_game(board, resources);
            return;
        }
        if (clicked(EXIT_ZONE))
            return;
    }
}

void game_over_screen(DATAFILE *resources)
{
    play_midi(static_cast<MIDI *>(resources[MUSIC_GAMEOVER].dat), TRUE);
    clear_bitmap(screen);
    blit(static_cast<BITMAP *>(resources[GAMEOVER_BMP].dat), screen, 0, 0, 0, 0, WINDOW_W, WINDOW_H);
    show_mouse(screen);
    while (!close_requested && !clicked(CONTINUE_ZONE)) {
    }
}

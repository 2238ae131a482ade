// controller.cpp -- carries one falling piece from its entry to its landing.
// All seven pieces run this loop; what differs between them is data (piece_tables.cpp).
// tick_counter is the only value it shares with another thread, the library's timer.
#include <allegro.h>

#include "state/game_state.h"
#include "hud/hud.h"
#include "pieces/controller.h"

void tick_callback()
{
    tick_counter.fetch_add(1);
}

static bool limit_holds(const Limit &limit, std::int32_t x, std::int32_t y)
{
    switch (limit.kind) {
    case Limit::NONE:  return true;
    case Limit::NEVER: return false;
    case Limit::X_LE:  return x <= limit.value;
    case Limit::X_GE:  return x >= limit.value;
    case Limit::Y_LE:  return y <= limit.value;
    }
    return false;
}

bool rule_allows(const std::int32_t *board, const Rule &rule, std::int32_t x, std::int32_t y)
{
    if (!limit_holds(rule.limit, x, y))
        return false;
    for (int k = 0; k < rule.count; k++) {
        const std::int32_t c = x + rule.cells[k].c;
        const std::int32_t r = y + rule.cells[k].r;
        // A cell beyond the well's walls is never free.
        if (c < 0 || c >= BOARD_COLUMNS || r < 0 || r >= BOARD_ROWS)
            return false;
        if (board[c * BOARD_ROWS + r] != EMPTY_CELL)
            return false;
    }
    return true;
}

static void build_templates(FallingPiece &falling)
{
    falling.colour.fill(SKIP_CELL);
    falling.erase.fill(SKIP_CELL);
    for (int s = 0; s < 4; s++) {
        for (const Cell &block : falling.piece->shapes[s]) {
            falling.colour[template_index(block.c, block.r, s)] = falling.piece->block_code;
            falling.erase[template_index(block.c, block.r, s)] = EMPTY_CELL;
        }
    }
}

bool spawn_piece(std::int32_t *board, DATAFILE *resources, FallingPiece &falling, const Piece &piece,
                 std::int32_t rotation)
{
    falling.piece = &piece;
    build_templates(falling);
    falling.x = 0;
    falling.y = 0;
    // The counter from rand() is kept as its state alone: counting turns up from a value
    // near RAND_MAX would overflow.
    falling.state = rotation % 4;
    falling.landed = false;
    // Stamping over a block would wipe it out on the first erase: a well filled up to the
    // entry is the end of the game instead.
    for (const Cell &block : piece.shapes[falling.state]) {
        if (board[block.c * BOARD_ROWS + block.r] != EMPTY_CELL)
            return false;
    }
    stamp(board, falling.colour, 0, 0, falling.state);
    draw_board(board, resources);
    return true;
}

static void land(FallingPiece &falling)
{
    play_sample(landing_sample, 255, 128, 1000, 0);
    blocks_played += 4;
    print_blocks();
    falling.landed = true;
}

void run_pass(std::int32_t *board, DATAFILE *resources, FallingPiece &falling)
{
    const PieceRules &rules = *falling.piece->rules;
    stamp(board, falling.erase, falling.x, falling.y, falling.state);

    const StateRules &moves = rules[falling.state];
    if (key[KEY_RIGHT] && rule_allows(board, moves.right, falling.x, falling.y))
        falling.x += 1;
    if (key[KEY_LEFT] && rule_allows(board, moves.left, falling.x, falling.y))
        falling.x -= 1;

    install_int_ex(tick_callback, BPS_TO_TIMER(fall_speed));

    while (tick_counter.load() > 0) {
        // Each tick is tested in the state in force at that tick, so a turn followed by a fall
        // in the same pass never moves a shape whose new cells went untested.
        const StateRules &now = rules[falling.state];
        if (rule_allows(board, now.fall, falling.x, falling.y)) {
            // A turn takes the place of that tick's fall.
            if (key[KEY_SPACE] && rule_allows(board, now.turn, falling.x, falling.y))
                falling.state = now.next;
            else
                falling.y += 1;
        } else if (!falling.landed) {
            land(falling);
        }
        tick_counter.fetch_sub(1);
    }

    stamp(board, falling.colour, falling.x, falling.y, falling.state);
    draw_board(board, resources);
}

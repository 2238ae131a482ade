// controller.h -- the piece controller that carries a piece from its entry to its landing, the
// fall timer's callback, and the table a random draw picks the next piece from.
#pragma once

#include <cstdint>

#include "pieces/piece_tables.h"
#include "playfield/playfield.h"

struct DATAFILE;

// The fall timer: adds one to tick_counter, fall_speed times a second, on the library's timer thread.
void tick_callback();

// Tests one rule against the board at origin (x, y): the limit first, then the cells in order.
bool rule_allows(const std::int32_t *board, const Rule &rule, std::int32_t x, std::int32_t y);

// A piece on its way down: the locals of one controller call.
struct FallingPiece {
    const Piece *piece;
    PieceTemplate colour, erase;
    std::int32_t x, y;
    std::int32_t state;      // rotation state in force, 0 to 3
    bool landed;
};

// Builds the templates and puts the piece at the top left corner in state rotation % 4.
// Returns false, leaving the board untouched, when a cell it would cover is not free.
bool spawn_piece(std::int32_t *board, DATAFILE *resources, FallingPiece &falling, const Piece &piece,
                 std::int32_t rotation);
// One pass: erase, slide, consume the pending fall ticks, stamp back and redraw.
void run_pass(std::int32_t *board, DATAFILE *resources, FallingPiece &falling);

// The seven controllers. Each returns once its piece has landed; false when the piece could
// not enter the well, which ends the game.
bool play_piece_O(std::int32_t *board, DATAFILE *resources);
bool play_piece_I(std::int32_t *board, DATAFILE *resources);
bool play_piece_S(std::int32_t *board, DATAFILE *resources);
bool play_piece_Z(std::int32_t *board, DATAFILE *resources);
bool play_piece_T(std::int32_t *board, DATAFILE *resources);
bool play_piece_L(std::int32_t *board, DATAFILE *resources);
bool play_piece_J(std::int32_t *board, DATAFILE *resources);

// What a random draw brings, by its remainder modulo 7: J T Z I O S L.
struct PieceChoice {
    bool (*controller)(std::int32_t *board, DATAFILE *resources);
    int preview;   // object number of the preview picture
};
extern const PieceChoice PIECE_CHOICES[7];

// play_piece.cpp -- the seven piece controllers, one loop for seven pieces of data, and the table
// a random draw picks them from.
#include <cstdlib>

#include "state/game_state.h"
#include "pieces/controller.h"
#include "resources/resources.h"

static bool play_piece(std::int32_t *board, DATAFILE *resources, PieceId id, std::int32_t rotation)
{
    FallingPiece falling;
    if (!spawn_piece(board, resources, falling, PIECES[id], rotation))
        return false;
    while (!falling.landed && !close_requested)
        run_pass(board, resources, falling);
    return true;
}

// The O piece never turns and draws no random number; the others enter in a random state.
bool play_piece_O(std::int32_t *board, DATAFILE *resources) { return play_piece(board, resources, PIECE_O, 0); }
bool play_piece_I(std::int32_t *board, DATAFILE *resources) { return play_piece(board, resources, PIECE_I, std::rand()); }
bool play_piece_S(std::int32_t *board, DATAFILE *resources) { return play_piece(board, resources, PIECE_S, std::rand()); }
bool play_piece_Z(std::int32_t *board, DATAFILE *resources) { return play_piece(board, resources, PIECE_Z, std::rand()); }
bool play_piece_T(std::int32_t *board, DATAFILE *resources) { return play_piece(board, resources, PIECE_T, std::rand()); }
bool play_piece_L(std::int32_t *board, DATAFILE *resources) { return play_piece(board, resources, PIECE_L, std::rand()); }
bool play_piece_J(std::int32_t *board, DATAFILE *resources) { return play_piece(board, resources, PIECE_J, std::rand()); }

// A random draw picks a piece by its remainder modulo 7; the preview and the controller come
// from the same row, so the preview always shows the piece that comes next.
const PieceChoice PIECE_CHOICES[7] = {
    // controller    preview
    { play_piece_J,  NEXT_J },
    { play_piece_T,  NEXT_T },
    { play_piece_Z,  NEXT_Z },
    { play_piece_I,  NEXT_I },
    { play_piece_O,  NEXT_O },
    { play_piece_S,  NEXT_S },
    { play_piece_L,  NEXT_L },
};

// pieces.h -- the seven pieces: their shapes, their movement rules and the controller that runs them.
// Each piece's rules are written out per rotation state (piece_tables.cpp): a limit on the origin
// and the board cells that must be free, never worked out from the shapes while the game runs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "playfield/playfield.h"

struct DATAFILE;
struct SAMPLE;

// Pending fall ticks: tick_callback adds one on the library's timer thread, fall_speed times a
// second; a controller takes one off for every tick it consumes.
extern std::atomic<std::int32_t> tick_counter;
extern SAMPLE *landing_sample;   // SND_LAND, set once by main

// Set from the library's thread when the window's close button is pressed, and by the closing
// signals; every waiting loop reads it and unwinds to main, which shuts down.
extern std::atomic<bool> close_requested;

void tick_callback();

// An offset (c, r) from a piece's origin: board cell (x + c, y + r).
struct Cell { std::int8_t c, r; };

// A limit on the origin, tested before any cell is read.
struct Limit {
    enum Kind : std::int8_t { NONE, NEVER, X_LE, X_GE, Y_LE } kind;
    std::int8_t value;
};
constexpr Limit x_le(int v) { return {Limit::X_LE, static_cast<std::int8_t>(v)}; }   // x <= v
constexpr Limit x_ge(int v) { return {Limit::X_GE, static_cast<std::int8_t>(v)}; }   // x >= v
constexpr Limit y_le(int v) { return {Limit::Y_LE, static_cast<std::int8_t>(v)}; }   // y <= v
constexpr Limit NO_LIMIT = {Limit::NONE, 0};
constexpr Limit NEVER    = {Limit::NEVER, 0};

// One step's rule: the limit, then up to four cells that must hold EMPTY_CELL, tested in order.
struct Rule {
    Limit limit;
    std::int8_t count;
    std::array<Cell, 4> cells;

    constexpr Rule(Limit limit_, std::initializer_list<Cell> list) : limit(limit_), count(0), cells{}
    {
        for (const Cell &cell : list)
            cells[count++] = cell;
    }
    constexpr Rule(Limit limit_) : limit(limit_), count(0), cells{} {}
};

struct StateRules {
    Rule right, left, fall, turn;
    std::int32_t next;   // the state a turn leads to
};
using PieceRules = std::array<StateRules, 4>;

// The four blocks of one rotation state, as offsets from the origin.
using Shape = std::array<Cell, 4>;

struct Piece {
    char name;                       // 'O', 'I', 'S', 'Z', 'T', 'L', 'J'
    std::int32_t block_code;         // also the object number of its block picture
    std::int32_t preview;            // the object number of its preview picture
    bool turns;                      // all but O, whose turn rule is NEVER
    std::array<Shape, 4> shapes;     // by rotation state
    const PieceRules *rules;
};

enum PieceId { PIECE_O, PIECE_I, PIECE_S, PIECE_Z, PIECE_T, PIECE_L, PIECE_J, PIECE_COUNT };
extern const std::array<Piece, PIECE_COUNT> PIECES;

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

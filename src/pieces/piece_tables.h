// piece_tables.h -- the seven pieces as data: their shapes, block codes, letters and the rules
// of every step. Each piece's rules are written out per rotation state (piece_tables.cpp): a limit
// on the origin and the board cells that must be free, never worked out from the shapes while the
// game runs. Plain data that needs no library: the asset generator links it too.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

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
    char letter;                     // 'O', 'I', 'S', 'Z', 'T', 'L', 'J'
    std::int32_t block_code;         // also the object number of its block picture
    std::int32_t preview;            // the object number of its preview picture
    std::array<Shape, 4> shapes;     // by rotation state
    const PieceRules *rules;
};

enum PieceId { PIECE_O, PIECE_I, PIECE_S, PIECE_Z, PIECE_T, PIECE_L, PIECE_J, PIECE_COUNT };
extern const std::array<Piece, PIECE_COUNT> PIECES;

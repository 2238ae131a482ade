// test_pieces.h -- the seven pieces as the player sees them, written out for the tests apart from
// the game's tables: each one's letter, the object numbers of its block and preview pictures (a
// block's number is also the code its blocks leave in the well), and its shape in one of its
// rotations, drawn as rows of text with '#' for a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TestPiece { char letter; std::int32_t block, preview; std::vector<std::string> shape; };

inline const TestPiece TEST_PIECES[] = {
    {'O',  0,  1, {"##", "##"}},    {'I', 18, 19, {"####"}},
    {'S', 16, 17, {".##", "##."}},  {'Z',  9, 10, {"##.", ".##"}},
    {'T',  5,  6, {".#.", "###"}},  {'L', 23, 24, {"#.", "#.", "##"}},
    {'J', 11, 12, {".#", ".#", "##"}},
};

// A shape turned a quarter clockwise.
inline std::vector<std::string> turned(const std::vector<std::string> &shape)
{
    std::vector<std::string> out(shape[0].size(), std::string(shape.size(), '.'));
    for (std::size_t r = 0; r < shape.size(); r++)
        for (std::size_t c = 0; c < shape[r].size(); c++)
            out[c][shape.size() - 1 - r] = shape[r][c];
    return out;
}

// Whether `seen` is `shape` in one of its four rotations.
inline bool same_piece_shape(std::vector<std::string> shape, const std::vector<std::string> &seen)
{
    for (int k = 0; k < 4; k++, shape = turned(shape))
        if (shape == seen)
            return true;
    return false;
}

// board_test.cpp -- draw_board paints the well from the board, block pictures as sprites.
#include <gtest/gtest.h>

#include "resources/resources.h"
#include "window.h"

// Compares the well on screen with the block picture at (x, y): sprite pixels where the
// picture has them, black where the picture holds the mask colour.
static void expect_block_at(int block, int x, int y)
{
    BITMAP *picture = static_cast<BITMAP *>(test_resources[block].dat);
    for (int j = 0; j < 20; j++) {
        for (int i = 0; i < 20; i++) {
            const int p = getpixel(picture, i, j);
            const int expected = p == bitmap_mask_color(picture) ? 0 : p;
            ASSERT_EQ(getpixel(screen, x + i, y + j), expected) << "pixel " << i << "," << j;
        }
    }
}

static int non_black_pixels(int x1, int y1, int x2, int y2)
{
    int count = 0;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            count += getpixel(screen, x, y) != 0;
    return count;
}

TEST(draw_board, an_empty_board_is_a_black_well)
{
    clear_to_color(screen, makecol(255, 255, 255));
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    draw_board(board, test_resources);
    EXPECT_EQ(non_black_pixels(0, 0, 199, 479), 0);
    EXPECT_EQ(getpixel(screen, 200, 0), makecol(255, 255, 255));   // nothing right of the well
}

TEST(draw_board, blocks_are_drawn_at_twenty_pixels_a_cell)
{
    std::int32_t board[CELLS];
    board_from_rows(board, {});
    board[cell(0, 0)] = BLOCK_T;
    board[cell(9, 23)] = BLOCK_L;
    board[cell(4, 7)] = BLOCK_I;
    draw_board(board, test_resources);
    expect_block_at(BLOCK_T, 0, 0);
    expect_block_at(BLOCK_L, 180, 460);
    expect_block_at(BLOCK_I, 80, 140);
    EXPECT_EQ(non_black_pixels(20, 0, 79, 479) + non_black_pixels(100, 0, 179, 479), 0);
}

TEST(draw_board, codes_that_are_not_blocks_draw_black)
{
    // NEXT_O, SND_LAND and TITLE_BMP are object numbers too, but no block's.
    const std::int32_t codes[] = {SKIP, FREE, NEXT_O, SND_LAND, TITLE_BMP, 24, 99, -1, 100000};
    std::int32_t board[CELLS];
    for (int k = 0; k < CELLS; k++)
        board[k] = codes[k % (sizeof codes / sizeof codes[0])];
    draw_board(board, test_resources);
    EXPECT_EQ(non_black_pixels(0, 0, 199, 479), 0);
}
